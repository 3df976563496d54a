// The device steps of a command as the box received them. A variant of the device's script puts
// a small routine in front of each of the functions that bracket a device step (power-on,
// power-off, a pass's set-up and reset, the identification): it sends two short delays, 4E A5
// and 4E n (the set-up a third one, 4E <mode>, with the operation the pass runs), and then calls
// the function. The group is pointed at these routines, so only the group's own calls of the
// functions are marked, not a call of one from inside another of the script's functions. A
// set-up that went through sends a last delay, 4E A6, after it. The end of a step that the
// kernel sends (a 10 ms wait, 4F 64 00, then the pin-driver reset, 54 54) is a step of its own.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "devicedb/script_records.h"
#include "engine/groups/dev_group.h"
#include "streams/object_stream.h"
#include "streams/resource_file.h"
#include "tests/groups/code_devices.h"
#include "tests/support/drv_sim.h"

namespace zx::test::codes {

struct MarkedFunction {
  TScriptFunction function;
  const char* name;     // the script's name of the function
  const char* step;     // how a test names the step
  const char* routine;  // the routine put in front of it
  bool bracket;         // it brackets a device step (marked in every marked source)
};

// The functions the group calls through its function-index cache: the brackets of a device
// step first, then every other (the data block _FUN_XC3030Data is no function).
inline constexpr MarkedFunction kMarkedFunctions[] = {
    {kFunPowerOn, "_FUN_POWERON", "power-on", "MarkPowerOn", true},
    {kFunPowerOff, "_FUN_POWEROFF", "power-off", "MarkPowerOff", true},
    {kFunDevInit, "_FUN_DEVINIT", "set-up", "MarkSetUp", true},
    {kFunDevReset, "_FUN_DEVRESET", "reset", "MarkReset", true},
    {kFunGetId, "_FUN_GETID", "identification", "MarkIdentification", true},
    {kFunLoad, "_FUN_LOAD", "load", "MarkLoad", false},
    {kFunProgram, "_FUN_PROGRAM", "program", "MarkProgram", false},
    {kFunProg, "_FUN_PROG", "prog", "MarkProg", false},
    {kFunRead, "_FUN_READ", "read", "MarkRead", false},
    {kFunReadCfg, "_FUN_READCFG", "read-config", "MarkReadConfig", false},
    {kFunBlkChk, "_FUN_BLKCHK", "blank-check", "MarkBlankCheck", false},
    {kFunVerify, "_FUN_VERIFY", "verify", "MarkVerify", false},
    {kFunErase, "_FUN_ERASE", "erase", "MarkErase", false},
    {kFunProtect, "_FUN_PROTECT", "protect", "MarkProtect", false},
    {kFunUnprotect, "_FUN_UNPROTECT", "unprotect", "MarkUnprotect", false},
    {kFunUnlock, "_FUN_UNLOCK", "unlock", "MarkUnlock", false},
    {kFunSecu, "_FUN_SECU", "secure", "MarkSecure", false},
    {kFunPostProg, "_FUN_POSTPROG", "post-program", "MarkPostProgram", false},
    {kFunPreUnprotect, "_FUN_PREUNPROTECT", "pre-unprotect", "MarkPreUnprotect", false},
    {kFunFileToCfg, "_FUN_FileToCfg", "file-to-config", "MarkFileToConfig", false},
    {kFunPostOption, "_FUN_PostOption", "post-option", "MarkPostOption", false},
    {kFunPreConfig, "_FUN_PreConfig", "pre-config", "MarkPreConfig", false},
    {kFunPostConfig, "_FUN_PostConfig", "post-config", "MarkPostConfig", false},
    {kFunPostLoadProject, "_FUN_PostLoadProject", "post-load-project", "MarkPostLoadProject",
     false},
    {kFunPostEditBuf, "_FUN_PostEditBuf", "post-edit", "MarkPostEdit", false},
};
// The first delay of a mark; the second is 1 + the function's place in the table.
inline constexpr uint8_t kMarkDelay = 0xA5;
// The delay after a set-up that went through.
inline constexpr uint8_t kSetUpDoneDelay = 0xA6;

// The script name of the routine's own function block.
inline std::string MarkBlockName(const MarkedFunction& m) {
  return std::string("_MRK") + (m.name + 4);
}

// The end of the line that holds `at` (past its line break).
inline size_t LineEnd(const std::string& text, size_t at) {
  const size_t end = text.find('\n', at);
  return end == std::string::npos ? text.size() : end + 1;
}

// The position one past the brace that closes the block whose opening brace is at `open`
// (comments, from ';' to the line's end, and strings skipped).
inline size_t BlockEnd(const std::string& text, size_t open) {
  int depth = 0;
  bool quoted = false;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\') ++i;
      if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == ';') {
      i = LineEnd(text, i) - 1;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return i + 1;
    }
  }
  return text.size();
}

// Whether a family's text defines a function or binds it.
inline bool FamilyHas(const std::string& family, const std::string& name) {
  for (const std::string& form : {"function " + name + " ", "bind " + name + " "}) {
    if (family.find(form) != std::string::npos) return true;
  }
  return false;
}

// Whether a name stands as a whole word in a text.
inline bool HasWord(const std::string& text, const std::string& name) {
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const size_t end = at + name.size();
    if ((at == 0 || !word(text[at - 1])) && (end == text.size() || !word(text[end]))) return true;
  }
  return false;
}

// The function declarations of a source (its lines "function A, B"), and where the last
// one starts (npos: none).
inline std::string Declarations(const std::string& text, size_t* lastDeclaration) {
  *lastDeclaration = std::string::npos;
  std::string declared;
  for (size_t at = 0; at < text.size(); at = LineEnd(text, at)) {
    if (text.compare(at, 9, "function ") == 0 && text.find('{', at) > LineEnd(text, at)) {
      *lastDeclaration = at;
      declared += text.substr(at, LineEnd(text, at) - at);
    }
  }
  return declared;
}

// The script functions a group may run after a sheet, an editor, a load or a project.
inline constexpr const char* kHookFunctions[] = {"_FUN_FileToCfg",       "_FUN_PostOption",
                                                 "_FUN_PreConfig",       "_FUN_PostConfig",
                                                 "_FUN_PostLoadProject", "_FUN_PostEditBuf"};

// A source with every hook function: one it lacks is declared, and a family without it gets a
// body of one short delay, so that a group that binds it shows every call of it.
inline std::string WithHooks(std::string text) {
  size_t lastDeclaration = std::string::npos;
  const std::string declared = Declarations(text, &lastDeclaration);
  EXPECT_NE(lastDeclaration, std::string::npos) << "the source declares no function";
  if (lastDeclaration == std::string::npos) return text;
  std::string declaration;
  for (const char* hook : kHookFunctions) {
    if (!HasWord(declared, hook))
      declaration += (declaration.empty() ? "function " : ", ") + std::string(hook);
  }
  if (!declaration.empty()) text.insert(LineEnd(text, lastDeclaration), declaration + "\n");
  for (size_t family = text.find("\nfamily "); family != std::string::npos;
       family = text.find("\nfamily ", family + 1)) {
    const size_t open = text.find('{', family);
    const std::string body = text.substr(open, BlockEnd(text, open) - open);
    std::string bodies;
    for (const char* hook : kHookFunctions) {
      if (!FamilyHas(body, hook))
        bodies += std::string("  function ") + hook + " {\n    DELAY 1\n  }\n";
    }
    text.insert(LineEnd(text, open), bodies);
  }
  return text;
}

// A group source with the marking routines of the functions it declares (the brackets of a
// device step, or with `every` all of kMarkedFunctions): their blocks declared after the
// script's last function declaration, the routines before its first family, each bound in every
// family that has the function it marks.
inline std::string MarkedSource(std::string text, bool every = false) {
  size_t lastDeclaration = std::string::npos;
  const std::string declared = Declarations(text, &lastDeclaration);
  EXPECT_NE(lastDeclaration, std::string::npos) << "the source declares no function";
  EXPECT_TRUE(HasWord(text, "_BUF_Mode")) << "the source has no _BUF_Mode";
  if (lastDeclaration == std::string::npos) return text;
  std::string declaration;
  std::string routines;
  for (size_t i = 0; i < std::size(kMarkedFunctions); ++i) {
    const MarkedFunction& m = kMarkedFunctions[i];
    if (!HasWord(declared, m.name) || !(m.bracket || every)) continue;
    declaration += (declaration.empty() ? "function " : ", ") + MarkBlockName(m);
    routines += std::string("routine ") + m.routine + " {\n  DELAY " + std::to_string(kMarkDelay) +
                "\n  DELAY " + std::to_string(i + 1) + "\n";
    if (m.function == kFunDevInit) routines += "  DELAY_V _BUF_Mode\n";
    routines += std::string("  CALL ") + m.name + "\n";
    if (m.function == kFunDevInit) routines += "  DELAY " + std::to_string(kSetUpDoneDelay) + "\n";
    routines += "}\n\n";
  }
  text.insert(LineEnd(text, lastDeclaration), declaration + "\n");

  size_t family = text.find("\nfamily ");
  EXPECT_NE(family, std::string::npos) << "the source has no family";
  if (family == std::string::npos) return text;
  text.insert(family + 1, routines);
  for (family = text.find("\nfamily "); family != std::string::npos;
       family = text.find("\nfamily ", family + 1)) {
    const size_t open = text.find('{', family);
    const size_t end = BlockEnd(text, open);
    const std::string body = text.substr(open, end - open);
    std::string binds;
    for (const MarkedFunction& m : kMarkedFunctions) {
      if (HasWord(declared, m.name) && FamilyHas(body, m.name) && (m.bracket || every))
        binds += "  bind " + MarkBlockName(m) + " = " + m.routine + "\n";
    }
    text.insert(LineEnd(text, open), binds);
  }
  return text;
}

// The text with `lines` at the start of every body of a script function: each `function NAME {`,
// and each routine that a family binds to it (`bind NAME = ROUTINE`).
inline std::string AtBodyStart(std::string text, const std::string& name,
                               const std::string& lines) {
  std::vector<std::string> openings = {"function " + name + " {\n"};
  const std::string bind = "bind " + name + " ";
  for (size_t at = text.find(bind); at != std::string::npos; at = text.find(bind, at + 1)) {
    const size_t equals = text.find('=', at);
    const size_t end = LineEnd(text, at);
    if (equals >= end) continue;
    std::string routine = text.substr(equals + 1, end - equals - 1);
    routine = routine.substr(0, routine.find(';'));
    routine.erase(0, routine.find_first_not_of(" "));
    routine.erase(routine.find_last_not_of(" \n") + 1);
    openings.push_back("routine " + routine + " {\n");
  }
  bool found = false;
  for (const std::string& opening : openings) {
    for (size_t at = text.find(opening); at != std::string::npos;
         at = text.find(opening, at + opening.size() + lines.size())) {
      text.insert(at + opening.size(), lines);
      found = true;
    }
  }
  EXPECT_TRUE(found) << "no body of " << name;
  return text;
}

// Points the group's calls of the marked functions at their routines (where the device's
// family has them); once the group has bound its names.
inline void CallThroughMarks() {
  ASSERT_NE(gCurrentGroup, nullptr);
  TDNCol* names = gCurrentGroup->scriptFile->Get<TDNCol>("DefineName");
  ASSERT_NE(names, nullptr);
  for (const MarkedFunction& m : kMarkedFunctions) {
    uint16_t block = 0;
    if (gFunctionIndex[m.function] < 0) continue;
    if (!names->Lookup(MarkBlockName(m).c_str(), &block)) continue;
    if (IsFunctionDefined(static_cast<int16_t>(block)))
      gFunctionIndex[m.function] = static_cast<int16_t>(block);
  }
  zx::DestroyStreamable(names);
}

// A marked step and the packet it starts at.
struct MarkedStep {
  size_t packet;
  std::string step;
};

// The marked steps in the packets the box carried out, in order: "power-on", "set-up 4" (with
// the pass's operation), "reset", "power-off", "identification" (the other functions of
// kMarkedFunctions by their step names), and "end" for the kernel's end of a step; each with
// the packet it starts at.
inline std::vector<MarkedStep> MarkedStepsAt(const std::vector<std::vector<uint8_t>>& packets) {
  std::vector<MarkedStep> steps;
  const auto delay = [&](size_t i) -> int {
    if (i >= packets.size() || packets[i].size() != 2 || packets[i][0] != 0x4E) return -1;
    return packets[i][1];
  };
  const std::vector<uint8_t> wait = {0x4F, 0x64, 0x00}, driversReset = {0x54, 0x54};
  for (size_t i = 0; i + 1 < packets.size(); ++i) {
    if (packets[i] == wait && packets[i + 1] == driversReset) {
      steps.push_back({i, "end"});
      ++i;
      continue;
    }
    if (delay(i) != kMarkDelay) continue;
    const int n = delay(i + 1);
    if (n < 1 || n > static_cast<int>(std::size(kMarkedFunctions))) continue;
    const MarkedFunction& m = kMarkedFunctions[n - 1];
    const size_t at = i;
    std::string step = m.step;
    ++i;
    if (m.function == kFunDevInit) step += " " + std::to_string(delay(++i));
    steps.push_back({at, step});
  }
  return steps;
}

// The same, the steps alone.
inline std::vector<std::string> MarkedSteps(const std::vector<std::vector<uint8_t>>& packets) {
  std::vector<std::string> steps;
  for (const MarkedStep& s : MarkedStepsAt(packets))
    steps.push_back(s.step);
  return steps;
}

using Steps = std::vector<std::string>;

// The steps of a device step that starts: the power-on and the kernel's three ends of it (the
// end, the same inline when that went through, the end once more).
inline const Steps kStarted = {"power-on", "end", "end", "end"};
// The end of a device step: the kernel's end, the power-off.
inline const Steps kEnded = {"end", "power-off"};

inline Steps Joined(std::initializer_list<Steps> parts) {
  Steps out;
  for (const Steps& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The device of every code that has a chip.
inline std::vector<Device> EveryCodeDevice() {
  std::vector<Device> out;
  for (int code = 1000; code <= 1048; ++code) {
    const Device d = code >= 1030                     ? FlashDevice(code)
                     : (code >= 1019 && code <= 1028) ? LogicDevice(code)
                                                      : MemoryDevice(code);
    if (d.chip != nullptr) out.push_back(d);
  }
  return out;
}

// A table's row that is a device: its code and name.
inline std::string DeviceRowName(const ::testing::TestParamInfo<Device>& row) {
  return TestName(row.param.code, row.param.name);
}

// The transport of the simulated box with a fault: with `afterSetUp`, the first transfer after a
// pass's set-up went through (its mark 4E A6 sent) fails as a time-out does (gLinkError 1), and
// the box never sees it; the transfers after it go through.
class OneTimeOut : public CDrvSim {
 public:
  using CDrvSim::CDrvSim;
  bool afterSetUp = false;
  int timedOut = 0;

  // Each transfer passes to the box unless the fault is armed.
  template <class Call>
  int Pass(const Call& call) {
    if (!armed_) return call();
    armed_ = false;
    ++timedOut;
    gLinkError = kLinkTimeout;
    return 0;
  }
  int WriteCommand(uint8_t b) override {
    return Pass([&] { return CDrvSim::WriteCommand(b); });
  }
  int WriteCommandRead(uint8_t* out, uint8_t b) override {
    return Pass([&] { return CDrvSim::WriteCommandRead(out, b); });
  }
  int CommandZeroRead(uint8_t* out) override {
    return Pass([&] { return CDrvSim::CommandZeroRead(out); });
  }
  int WriteData(uint8_t b) override {
    return Pass([&] { return CDrvSim::WriteData(b); });
  }
  int WriteDataRead(uint8_t* out, uint8_t b) override {
    return Pass([&] { return CDrvSim::WriteDataRead(out, b); });
  }
  int DataZeroRead(uint8_t* out) override {
    return Pass([&] { return CDrvSim::DataZeroRead(out); });
  }
  int ReadData(uint8_t* out) override {
    return Pass([&] { return CDrvSim::ReadData(out); });
  }
  int WriteBlock(const uint8_t* data, uint16_t n) override {
    return Pass([&] { return CDrvSim::WriteBlock(data, n); });
  }
  int ReadBlock(uint8_t* buf, uint16_t n) override {
    return Pass([&] { return CDrvSim::ReadBlock(buf, n); });
  }
  int ReadThenWriteData(uint8_t* out, uint8_t b) override {
    return Pass([&] { return CDrvSim::ReadThenWriteData(out, b); });
  }
  int ReadThenAck(uint8_t* out) override {
    return Pass([&] { return CDrvSim::ReadThenAck(out); });
  }
  int WriteCommandTestBit(int* bit, uint8_t b) override {
    return Pass([&] { return CDrvSim::WriteCommandTestBit(bit, b); });
  }
  int WriteDataTestBit(int* bit, uint8_t b) override {
    return Pass([&] { return CDrvSim::WriteDataTestBit(bit, b); });
  }
  int WriteStreamEcho(const uint8_t* data, uint16_t size, int16_t* count, int* stopped) override {
    return Pass([&] { return CDrvSim::WriteStreamEcho(data, size, count, stopped); });
  }
  int ReadBlockAck(uint8_t* buf, uint16_t n) override {
    return Pass([&] { return CDrvSim::ReadBlockAck(buf, n); });
  }
  int SendPacket(const uint8_t* bytes, uint16_t n) override {
    // (The set-up's last mark arms the fault; the next transfer fails.)
    if (afterSetUp && timedOut == 0 && n == 2 && bytes[0] == 0x4E && bytes[1] == kSetUpDoneDelay) {
      armed_ = true;
      return CDrvSim::SendPacket(bytes, n);
    }
    return Pass([&] { return CDrvSim::SendPacket(bytes, n); });
  }
  int ReadReply(uint8_t* buf, uint16_t n) override {
    return Pass([&] { return CDrvSim::ReadReply(buf, n); });
  }
  int WriteReadStatus(uint8_t* out, uint8_t b) override {
    return Pass([&] { return CDrvSim::WriteReadStatus(out, b); });
  }
  int ReadStatus(uint8_t* out) override {
    return Pass([&] { return CDrvSim::ReadStatus(out); });
  }
  int WriteStream(const uint8_t* data, uint16_t size, int16_t* count, int* stopped) override {
    return Pass([&] { return CDrvSim::WriteStream(data, size, count, stopped); });
  }
  int WriteCommandStatusBit(uint8_t b, int* bit) override {
    return Pass([&] { return CDrvSim::WriteCommandStatusBit(b, bit); });
  }
  int WriteDataStatusBit(uint8_t b, int* bit) override {
    return Pass([&] { return CDrvSim::WriteDataStatusBit(b, bit); });
  }
  int StatusBit(int* bit) override {
    return Pass([&] { return CDrvSim::StatusBit(bit); });
  }

 private:
  bool armed_ = false;
};

// A code test whose device's script has the marks: the group's device steps show in the
// packets the box carried out (MarkedSteps).
class MarkedTest : public CodeTest {
 protected:
  // Puts the device's chip into the socket and selects the device from its marked source, after
  // `change` made what it makes of the source.
  void StartMarked(const Device& d,
                   const std::function<std::string(std::string)>& change = nullptr) {
    ASSERT_NE(d.chip, nullptr) << "no chip for " << d.code << " " << d.name;
    chip = d.chip(box());
    ASSERT_NE(chip, nullptr);
    SelectMarked(d, change);
  }
  // The same with the chip in the socket as it is.
  void SelectMarked(const Device& d,
                    const std::function<std::string(std::string)>& change = nullptr) {
    Edits edits = d.edits;
    edits.insert(edits.begin(),
                 {"group " + std::to_string(d.sampleCode), "group " + std::to_string(d.code)});
    std::string source = Edited(SampleSource(d.sampleCode), edits);
    if (change) source = change(source);
    SelectVariant(MarkedSource(source, markEveryFunction), d.name);
    ASSERT_NE(gCurrentGroup, nullptr);
    ASSERT_EQ(typeid(*gCurrentGroup), *d.type);
    CallThroughMarks();
  }

  // Marks every function of kMarkedFunctions, not only the brackets of a device step.
  bool markEveryFunction = false;
};

}  // namespace zx::test::codes
