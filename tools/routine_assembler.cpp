/*
 * Turns the source lines of one routine into its code bytes. Statement blocks are read one
 * instruction per line, with operands encoded behind the opcode and the nesting of constructs
 * tracked on a stack; other blocks are read as data lines and may get an address and length
 * header. A line that fails is reported and the next one is still read, so one pass can show
 * several errors. Along the way the routine collects the pin variables, pin lists and settings it
 * names, and the offset of each statement, which LineAt later uses to lead from a code offset back
 * to a source line.
 */
#include "tools/routine_assembler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "engine/kernel/wave_opcodes.h"
#include "streams/le_bytes.h"
#include "tools/script_cursor.h"

namespace zx::tools {

namespace {

// A routine's length is a 16-bit byte count.
constexpr size_t kMaxRoutineBytes = 0xFFFF;
// The compiler keeps at most this many open construct records (open constructs and the
// BREAK and CONTINUE jumps still waiting for their loop's end).
constexpr int kMaxOpenRecords = 30;
// Pin states by name; OFF (also Z) releases the pin, KEEP leaves it.
constexpr std::pair<const char*, int> kPinStates[] = {
    {"LOW", 0}, {"HIGH", 1}, {"OFF", 2}, {"Z", 2}, {"KEEP", 3}};
// The position in this table is the code written for the comparison, "==" being 0 and "%" 8, so
// the order must not change. The numeric form in Operand has the same range written out as 0 to 8.
constexpr const char* kCompares[] = {"==", "!=", "<", "<=", ">", ">=", "&", "|", "%"};
// Highest index of the notice texts and of the message levels.
constexpr int kMaxNoticeText = 8;
constexpr int kMaxMessageLevel = 5;
constexpr int kMaxOptionPage = 19;
constexpr int kMaxBuiltinImage = 1;

// Appends the low `bytes` (1, 2 or 4) bytes of the value, little-endian.
void AppendLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  // All four bytes are encoded and only the first ones kept, which also serves negative values: -2
  // as a word is 0xFFFFFFFE and gives FE FF.
  uint8_t encoded[4];
  le::Put32(encoded, value);
  out.insert(out.end(), encoded, encoded + bytes);
}

// One open construct while a routine is assembled.
struct Open {
  // An ELSE turns kIf into kElse in the same entry, while `line` stays that of the IF.
  TWaveConstruct kind;
  int line;
  int pendingJumps = 0;  // BREAK and CONTINUE records of this loop not yet resolved
};

// Assembles one routine per object. The group, routine, diagnostics and base folder are held by
// reference and must outlive it, and the stack starts empty only because a new writer is made for
// each routine.
class RoutineWriter {
 public:
  RoutineWriter(const GroupScript& group, Routine& routine, Diagnostics& diagnostics,
                const std::string& baseDir)
      : g_(group), r_(routine), diagnostics_(diagnostics), baseDir_(baseDir) {}

  void Run() {
    r_.code.clear();
    r_.statementLines.clear();
    if (r_.blockType == 0) {
      for (const SourceLine& line : r_.body)
        Guard(line, [&] { Statement(line); });
      // A line that could not be read may have been a construct's end.
      for (const Open& open : stack_) {
        if (r_.incomplete) break;
        Error(open.line, std::string(ConstructWord(open.kind)) + " is not closed (expected " +
                             Closer(open.kind) + ")");
      }
    } else {
      // The data are gathered apart from the code because the header in front of them needs their
      // final length.
      std::vector<uint8_t> data;
      for (const SourceLine& line : r_.body)
        Guard(line, [&] { DataLine(line, data); });
      if (r_.address) {
        if (data.empty() && !r_.incomplete)
          Error(r_.line, "a routine for the programmer needs at least one byte");
        // The header is the address and the byte count, two bytes each. It counts towards the
        // limit checked below, so an addressed routine can hold at most 65535 - 4 = 65531 data
        // bytes.
        AppendLe(r_.code, *r_.address, 2);
        AppendLe(r_.code, static_cast<uint32_t>(data.size()), 2);
      }
      r_.code.insert(r_.code.end(), data.begin(), data.end());
    }
    if (r_.code.size() > kMaxRoutineBytes) {
      Error(r_.line, "routine '" + r_.name + "' is " + std::to_string(r_.code.size()) +
                         " bytes long, more than " + std::to_string(kMaxRoutineBytes));
    }
  }

 private:
  void Error(int line, const std::string& message) { diagnostics_.Error(g_.file, line, message); }

  // Runs the reading of one line and turns its LineError into a diagnostic at that line; a quiet
  // one ends the line without a message. Other exceptions pass through.
  template <class F>
  void Guard(const SourceLine& line, F body) {
    try {
      body();
    } catch (const LineError& e) {
      if (!e.quiet) Error(line.line, e.message);
    }
  }

  static const char* ConstructWord(TWaveConstruct kind) {
    switch (kind) {
      case TWaveConstruct::kIf:
        return "IF";
      case TWaveConstruct::kElse:
        return "ELSE";
      case TWaveConstruct::kWhile:
        return "WHILE";
      case TWaveConstruct::kRepeat:
        return "REPEAT";
      case TWaveConstruct::kForEach:
        return "FOR_EACH";
      default:
        return "the construct";
    }
  }
  static const char* Closer(TWaveConstruct kind) {
    switch (kind) {
      case TWaveConstruct::kIf:
      case TWaveConstruct::kElse:
        return "ENDIF";
      case TWaveConstruct::kWhile:
        return "ENDWHILE";
      case TWaveConstruct::kRepeat:
        return "UNTIL";
      default:
        // Of the kinds put on the stack, only FOR_EACH gets here.
        return "NEXT";
    }
  }

  // ---- Statements ----

  void Statement(const SourceLine& line) {
    Cursor c(line);
    const Token& word = c.Next("an instruction");
    if (word.kind != TokenKind::kIdent)
      FailLine("expected an instruction, found " + Describe(word));
    int op = FindWaveOp(word.text);
    if (op < 0) FailLine("unknown instruction '" + word.text + "'");
    const TWaveOpInfo* info = WaveOpInfo(op);
    if (line.failed) {
      // Its error is reported; it still opens or closes its construct, so the lines after it
      // are read in the nesting they were written in.
      Structure(info->construct, line.line);
      return;
    }
    std::vector<uint8_t> bytes;
    if (IsCondition(info->construct)) {
      op = Condition(c, op, bytes);
    } else {
      for (int i = 0; i < info->operandCount; ++i) {
        if (i > 0) c.Expect(",");
        Operand(c, info->operands[i], bytes);
      }
    }
    c.ExpectEnd();
    // Looked up again because Condition may have replaced the opcode by its _IMM form.
    Structure(WaveOpInfo(op)->construct, line.line);
    // GROUND walks the ground pins, pin list 1.
    static const int kGround = FindWaveOp("GROUND");
    if (op == kGround) r_.pinLists.insert(1);
    // Recorded before the opcode is added, so the offset is that of the opcode itself. The offsets
    // therefore rise from entry to entry, and LineAt relies on that.
    r_.statementLines.emplace_back(r_.code.size(), line.line);
    r_.code.push_back(static_cast<uint8_t>(op));
    r_.code.insert(r_.code.end(), bytes.begin(), bytes.end());
  }

  static bool IsCondition(TWaveConstruct kind) {
    return kind == TWaveConstruct::kIf || kind == TWaveConstruct::kWhile ||
           kind == TWaveConstruct::kUntil;
  }

  // "IF a <cmp> b": b a buffer variable (IF, WHILE, UNTIL) or a 32-bit number (IF_IMM,
  // WHILE_IMM, UNTIL_IMM); the plain mnemonic takes either and picks its form. Commas between
  // the parts are allowed. Returns the opcode.
  int Condition(Cursor& c, int op, std::vector<uint8_t>& bytes) {
    const TWaveOpInfo* info = WaveOpInfo(op);
    // The third operand's type tells the two forms apart.
    const bool immediateForm = info->operands[2] == TWaveOperand::kDword;
    Operand(c, TWaveOperand::kBufVar, bytes);
    c.Accept(",");
    Operand(c, TWaveOperand::kCompare, bytes);
    c.Accept(",");
    const Token& right = c.Peek("a buffer variable or a number");
    const Symbol* s = right.kind == TokenKind::kIdent ? g_.Find(right.text) : nullptr;
    // A name that is not a buffer variable, such as a constant, counts as a number here and is
    // read by the kDword operand below.
    const bool variable = s && s->kind == SymbolKind::kBuffer;
    if (variable && immediateForm) {
      FailLine(std::string(info->name) + " compares with a number, found buffer variable '" +
               right.text + "'");
    }
    if (!variable && !immediateForm) {
      op = FindWaveOp(std::string(info->name) + "_IMM");
      if (op < 0) FailLine(std::string(info->name) + " has no form that compares with a number");
    }
    Operand(c, variable ? TWaveOperand::kBufVar : TWaveOperand::kDword, bytes);
    return op;
  }

  // Keeps the nesting of the constructs as the compiler will see it and refuses what it could
  // not compile soundly.
  void Structure(TWaveConstruct kind, int line) {
    switch (kind) {
      case TWaveConstruct::kNone:
        return;
      case TWaveConstruct::kIf:
      case TWaveConstruct::kWhile:
      case TWaveConstruct::kRepeat:
        Push(kind, line);
        return;
      case TWaveConstruct::kForEach:
        // The whole stack is searched, not just its top, since an IF or a loop may stand between
        // the two FOR_EACHs.
        for (const Open& open : stack_) {
          if (open.kind == TWaveConstruct::kForEach) {
            FailLine("FOR_EACH inside the FOR_EACH of line " + std::to_string(open.line) +
                     ": the kernel walks one pin list at a time");
          }
        }
        Push(kind, line);
        return;
      case TWaveConstruct::kElse: {
        // Only the innermost construct can take the ELSE. Its entry then becomes kElse instead of
        // a new one being added, so a second ELSE is recognised and one ENDIF closes both parts.
        if (stack_.empty() || stack_.back().kind != TWaveConstruct::kIf) {
          FailLine(stack_.empty() || stack_.back().kind != TWaveConstruct::kElse
                       ? "ELSE without IF"
                       : "a second ELSE for the IF of line " + std::to_string(stack_.back().line));
        }
        stack_.back().kind = TWaveConstruct::kElse;
        return;
      }
      case TWaveConstruct::kEndIf:
        Close(TWaveConstruct::kIf, TWaveConstruct::kElse, "ENDIF without IF");
        return;
      case TWaveConstruct::kEndWhile:
        Close(TWaveConstruct::kWhile, TWaveConstruct::kWhile, "ENDWHILE without WHILE");
        return;
      case TWaveConstruct::kUntil:
        Close(TWaveConstruct::kRepeat, TWaveConstruct::kRepeat, "UNTIL without REPEAT");
        return;
      case TWaveConstruct::kNext:
        Close(TWaveConstruct::kForEach, TWaveConstruct::kForEach, "NEXT without FOR_EACH");
        return;
      case TWaveConstruct::kBreak:
      case TWaveConstruct::kContinue: {
        const char* what = kind == TWaveConstruct::kBreak ? "BREAK" : "CONTINUE";
        // Searches outwards, passing over IF and ELSE, and the first loop met decides. A BREAK in
        // a WHILE inside a FOR_EACH is therefore accepted, while one in a FOR_EACH inside a WHILE
        // is refused.
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
          if (it->kind == TWaveConstruct::kForEach) {
            FailLine(std::string(what) + " inside the FOR_EACH of line " +
                     std::to_string(it->line) + " would leave the pin walk running");
          }
          if (it->kind == TWaveConstruct::kWhile || it->kind == TWaveConstruct::kRepeat) {
            ++it->pendingJumps;
            CheckDepth();
            return;
          }
        }
        FailLine(std::string(what) + " outside a WHILE or REPEAT loop");
      }
    }
  }

  void Push(TWaveConstruct kind, int line) {
    // The entry goes in before the depth check and stays there if the check fails, so the
    // construct's own closing line still finds its match.
    stack_.push_back({kind, line});
    CheckDepth();
  }

  void CheckDepth() const {
    // Each open construct counts once, plus once per waiting jump: a WHILE with two BREAKs uses 3
    // of the 30 records. Closing the loop removes its entry and with it the jumps it counted.
    int records = 0;
    for (const Open& open : stack_)
      records += 1 + open.pendingJumps;
    if (records > kMaxOpenRecords) {
      FailLine("constructs nested too deep: more than " + std::to_string(kMaxOpenRecords) +
               " open constructs, BREAKs and CONTINUEs");
    }
  }

  // Closes the innermost construct if it is of kind a or b; only ENDIF needs two different kinds.
  // On a mismatch nothing is popped, so the right closer can still follow.
  void Close(TWaveConstruct a, TWaveConstruct b, const char* without) {
    if (stack_.empty()) FailLine(without);
    const Open& open = stack_.back();
    if (open.kind != a && open.kind != b) {
      FailLine(std::string(without) + ": the innermost open construct is the " +
               ConstructWord(open.kind) + " of line " + std::to_string(open.line) + " (expected " +
               Closer(open.kind) + ")");
    }
    stack_.pop_back();
  }

  // ---- Operands ----

  const Symbol* Named(const Token& t, SymbolKind kind, const char* what) {
    if (t.kind != TokenKind::kIdent) return nullptr;
    const Symbol* s = g_.Find(t.text);
    if (!s) FailUnknown(g_, t.text, "unknown " + std::string(what) + " '" + t.text + "'");
    if (s->kind == SymbolKind::kConstant) return nullptr;
    if (s->kind != kind) {
      FailLine("expected " + std::string(SymbolKindName(kind)) + ", found " +
               SymbolKindName(s->kind) + " '" + t.text + "'");
    }
    return s;
  }

  // A kernel index: a symbol of the kind, or a number.
  int Index(Cursor& c, SymbolKind kind) {
    const char* what = SymbolKindName(kind);
    const Token& t = c.Peek(std::string("a ") + what);
    if (const Symbol* s = Named(t, kind, what)) {
      // Named only looked at the token, so it is consumed here.
      c.Next("");
      // A symbol's value may be larger than the one byte an instruction has for it. Plain numbers
      // get the same upper limit from the range given to Integer.
      if (s->value > 255) {
        FailLine(std::string(what) + " '" + s->name + "' has index " + std::to_string(s->value) +
                 ", beyond the 255 an instruction can name");
      }
      return static_cast<int>(s->value);
    }
    return static_cast<int>(c.Integer(g_, std::string("a ") + what, 0, 255));
  }

  // A name from a list (case ignored) or a number in min..max.
  int Choice(Cursor& c, const char* what, std::initializer_list<std::pair<const char*, int>> names,
             int min, int max) {
    const Token& t = c.Peek(what);
    // Names are tried before numbers; a word that matches none of them is left to Integer.
    for (const auto& [name, value] : names) {
      if (t.IsKeyword(name)) {
        c.Next("");
        return value;
      }
    }
    return static_cast<int>(c.Integer(g_, what, min, max));
  }

  // Reads one operand and appends its encoded bytes to `out`. Operands that name a pin variable,
  // pin list or setting also enter its index in the routine's sets.
  void Operand(Cursor& c, TWaveOperand kind, std::vector<uint8_t>& out) {
    switch (kind) {
      case TWaveOperand::kByte:
      case TWaveOperand::kIgnored:
        // The range covers both signed and unsigned spelling: -1 and 255 both give FF.
        out.push_back(static_cast<uint8_t>(c.Integer(g_, "a byte", -128, 255)));
        return;
      case TWaveOperand::kWord:
        AppendLe(out, static_cast<uint32_t>(c.Integer(g_, "a 16-bit number", -0x8000, 0xFFFF)), 2);
        return;
      case TWaveOperand::kDword:
        AppendLe(out,
                 static_cast<uint32_t>(c.Integer(g_, "a 32-bit number", INT32_MIN, 0xFFFFFFFF)), 4);
        return;
      case TWaveOperand::kPinVar: {
        const int v = Index(c, SymbolKind::kPinVar);
        r_.pinVars.insert(v);
        out.push_back(static_cast<uint8_t>(v));
        return;
      }
      case TWaveOperand::kPinList: {
        const int l = Index(c, SymbolKind::kPinList);
        r_.pinLists.insert(l);
        out.push_back(static_cast<uint8_t>(l));
        return;
      }
      case TWaveOperand::kListIndex:
        out.push_back(static_cast<uint8_t>(c.Integer(g_, "a position in a pin list", 0, 46)));
        return;
      case TWaveOperand::kSetting: {
        const int slot = Index(c, SymbolKind::kSetting);
        r_.settings.insert(slot);
        out.push_back(static_cast<uint8_t>(slot));
        return;
      }
      case TWaveOperand::kBufVar:
        out.push_back(static_cast<uint8_t>(Index(c, SymbolKind::kBuffer)));
        return;
      case TWaveOperand::kBlock:
        out.push_back(static_cast<uint8_t>(Index(c, SymbolKind::kFunction)));
        return;
      case TWaveOperand::kChannel:
        out.push_back(static_cast<uint8_t>(Choice(c, "a supply channel",
                                                  {{kChannelNames[0], 0},
                                                   {kChannelNames[1], 1},
                                                   {kChannelNames[2], 2},
                                                   {kChannelNames[3], 3}},
                                                  0, 3)));
        return;
      case TWaveOperand::kPinState:
        out.push_back(static_cast<uint8_t>(Choice(
            c, "a pin state",
            {kPinStates[0], kPinStates[1], kPinStates[2], kPinStates[3], kPinStates[4]}, 0, 3)));
        return;
      case TWaveOperand::kCompare: {
        const Token& t = c.Peek("a comparison");
        for (int i = 0; i < static_cast<int>(std::size(kCompares)); ++i) {
          if (t.IsPunct(kCompares[i])) {
            c.Next("");
            out.push_back(static_cast<uint8_t>(i));
            return;
          }
        }
        // The comparison may also be given by its code, as a number or a name.
        if (t.kind != TokenKind::kNumber && t.kind != TokenKind::kIdent)
          FailLine("expected a comparison (== != < <= > >= & | %), found " + Describe(t));
        out.push_back(static_cast<uint8_t>(c.Integer(g_, "a comparison code", 0, 8)));
        return;
      }
      case TWaveOperand::kOptionPage:
        out.push_back(static_cast<uint8_t>(c.Integer(g_, "an option page", 0, kMaxOptionPage)));
        return;
      case TWaveOperand::kText:
        out.push_back(static_cast<uint8_t>(c.Integer(g_, "a notice text", 0, kMaxNoticeText)));
        return;
      case TWaveOperand::kLevel:
        out.push_back(static_cast<uint8_t>(c.Integer(g_, "a message level", 0, kMaxMessageLevel)));
        return;
      case TWaveOperand::kImage:
        AppendLe(out,
                 static_cast<uint32_t>(c.Integer(g_, "a pin-driver image", 0, kMaxBuiltinImage)),
                 2);
        return;
      case TWaveOperand::kBytes8:
      case TWaveOperand::kBytes16: {
        std::vector<uint8_t> bytes;
        // The bytes are collected first because their count goes in front. Three bytes 1, 2, 3
        // become 03 01 02 03 with kBytes8 and 03 00 01 02 03 with kBytes16.
        ByteList(c, bytes);
        // The limit is the largest count the one-byte or two-byte prefix can hold.
        const size_t max = kind == TWaveOperand::kBytes8 ? 0xFF : 0xFFFF;
        if (bytes.size() > max) {
          FailLine(std::to_string(bytes.size()) + " bytes are more than the " +
                   std::to_string(max) + " this instruction carries");
        }
        AppendLe(out, static_cast<uint32_t>(bytes.size()), kind == TWaveOperand::kBytes8 ? 1 : 2);
        out.insert(out.end(), bytes.begin(), bytes.end());
        return;
      }
    }
    FailLine("an operand this assembler does not know");
  }

  // The rest of the line as bytes: numbers 0..255 (or -128..-1) and strings, separated by
  // commas.
  void ByteList(Cursor& c, std::vector<uint8_t>& out) {
    while (!c.AtEnd()) {
      if (!out.empty() || c.PeekPunct(",")) c.Expect(",");
      const Token& t = c.Peek("a byte or a string");
      if (t.kind == TokenKind::kString) {
        c.Next("");
        out.insert(out.end(), t.text.begin(), t.text.end());
        if (t.text.empty()) FailLine("an empty string adds no bytes");
      } else {
        out.push_back(static_cast<uint8_t>(c.Integer(g_, "a byte", -128, 255)));
      }
    }
  }

  // ---- Data lines ----

  void DataLine(const SourceLine& line, std::vector<uint8_t>& out) {
    Cursor c(line);
    const Token& key = c.Next("a data line");
    // Reads one or more values separated by commas, each stored in the same width: "word 1,
    // 0x1234" adds 01 00 34 12.
    const auto values = [&](const char* what, int64_t min, int64_t max, int bytes) {
      do {
        AppendLe(out, static_cast<uint32_t>(c.Integer(g_, what, min, max)), bytes);
      } while (c.Accept(","));
    };
    if (key.IsKeyword("byte")) {
      values("a byte", -128, 0xFF, 1);
    } else if (key.IsKeyword("word")) {
      values("a 16-bit number", -0x8000, 0xFFFF, 2);
    } else if (key.IsKeyword("dword")) {
      values("a 32-bit number", INT32_MIN, 0xFFFFFFFF, 4);
    } else if (key.IsKeyword("string")) {
      const std::string text = c.String("a string");
      out.insert(out.end(), text.begin(), text.end());
    } else if (key.IsKeyword("fill")) {
      // The count is limited before any bytes are added; "fill 3, -1" adds FF FF FF and a count of
      // 0 adds nothing.
      const int64_t n = c.Integer(g_, "a byte count", 0, kMaxRoutineBytes);
      c.Expect(",");
      const auto v = static_cast<uint8_t>(c.Integer(g_, "a byte", -128, 0xFF));
      out.insert(out.end(), static_cast<size_t>(n), v);
    } else if (key.IsKeyword("file")) {
      IncludeFile(c.String("a file name"), out);
    } else {
      FailLine("unknown data line " + Describe(key) +
               " (expected byte, word, dword, string, fill or file)");
    }
    c.ExpectEnd();
    // Tests the total of all data lines so far, not just this one. The bytes are already in `out`
    // when it fails.
    if (out.size() > kMaxRoutineBytes) FailLine("the routine's data exceed 65535 bytes");
  }

  // The bytes of a data file beside the source. The file must be a regular file that fits
  // what is left of the routine; both are checked before anything is read, so a device, a pipe
  // or a huge file is refused instead of read.
  void IncludeFile(const std::string& name, std::vector<uint8_t>& out) {
    // Two dots are refused anywhere in the name, so "a..b" is rejected as well.
    if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos) {
      FailLine("a data file is named relative to the source's folder, without '..'");
    }
    // Nothing is put between the two parts, so the base folder must end with a slash or be empty.
    const std::string path = baseDir_ + name;
    // Without O_NONBLOCK, opening a pipe that has no writer would hang here, before the type check
    // could refuse it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) FailLine("cannot open data file \"" + path + "\"");
    struct stat st {};
    // The open descriptor is examined rather than the path, so the checks apply to the very file
    // that is read.
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // An earlier line that went over the limit leaves its bytes in `out`, and without the min the
    // subtraction would wrap around. With 65000 bytes present there is room for 535, with 70000
    // for none.
    const size_t room = kMaxRoutineBytes - std::min(out.size(), kMaxRoutineBytes);
    if (!regular || static_cast<uint64_t>(st.st_size) > room) {
      // FailLine leaves by an exception and nothing else owns the descriptor, so each failing path
      // closes it first.
      close(fd);
      if (!regular) FailLine("data file \"" + path + "\" is not a regular file");
      FailLine("data file \"" + path + "\" does not fit a routine (at most 65535 bytes)");
    }
    const size_t size = static_cast<size_t>(st.st_size);
    std::vector<uint8_t> bytes(size + 1);
    // One byte more than the size: a file that grew since is noticed.
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      // A read interrupted by a signal is simply tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        close(fd);
        FailLine("cannot read data file \"" + path + "\"");
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    close(fd);
    // A file that grew gives size + 1 bytes and one that shrank gives fewer than size, so one
    // comparison catches both.
    if (got != size) FailLine("data file \"" + path + "\" changed while it was read");
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
  }

  const GroupScript& g_;
  Routine& r_;
  Diagnostics& diagnostics_;
  const std::string& baseDir_;
  // Open constructs, the innermost last.
  std::vector<Open> stack_;
};

}  // namespace

int Routine::LineAt(size_t offset) const {
  int found = line;
  for (const auto& [at, statementLine] : statementLines) {
    if (at > offset) break;
    found = statementLine;
  }
  return found;
}

bool AssembleRoutine(const GroupScript& group, Routine& routine, Diagnostics& diagnostics,
                     const std::string& baseDir) {
  // Success means that this call added no diagnostics, so those already present from other
  // routines do not count. After a failure the routine still holds whatever was assembled.
  const size_t before = diagnostics.Count();
  RoutineWriter(group, routine, diagnostics, baseDir).Run();
  return diagnostics.Count() == before;
}

}  // namespace zx::tools
