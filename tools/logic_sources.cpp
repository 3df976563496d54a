/*
 * Turns the source lines of fuse codes and POF templates into the objects that go into a script.
 * This takes two stages: the line functions parse one line through a Cursor and append to a source
 * structure, and the Make functions later build the object from that structure and let it check
 * itself. Mistakes within a line go to FailLine, while the Make functions return false and put the
 * reason in *problem.
 */
#include "tools/logic_sources.h"

#include <cstdio>

#include "buffers/fuse_code.h"
#include "buffers/pof_core.h"
#include "services/headless_shell.h"
#include "streams/le_bytes.h"

namespace zx::tools {

namespace {

// Each instruction takes three bytes: the operation, then the operand with its low byte first. An
// operand of 300 is stored as 2C 01. Only 16 bits are kept, so -1 and 65535 both become FF FF.
void Put(std::vector<uint8_t>& out, char op, int64_t operand) {
  out.push_back(static_cast<uint8_t>(op));
  const auto v = static_cast<uint16_t>(static_cast<int16_t>(operand));
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// The fuse-code language's operand: a signed 16-bit word (counts and rows up to 65535 are
// written as their bit pattern).
int64_t Operand(const GroupScript& g, Cursor& c, const char* what) {
  return c.Integer(g, what, -0x8000, 0xFFFF);
}

}  // namespace

// One line may hold several words separated by commas, and its instructions are added after those
// already in out. "section T, start 5, up 1" appends four instructions, 12 bytes: '@' 0, 'T' 0,
// '#' 5 and '+' 1.
void FuseCodeLine(const GroupScript& g, Cursor& c, std::vector<uint8_t>& out) {
  do {
    const Token& word = c.Next("a fuse-code word");
    if (word.IsKeyword("section")) {
      const Token& letter = c.Next("a section letter");
      static const char kSections[] = "TPIOR";
      char section = 0;
      for (const char* s = kSections; *s; ++s) {
        if (letter.IsKeyword(std::string(1, *s))) section = *s;
      }
      if (section == 0) FailLine("expected a section T, P, I, O or R, found " + Describe(letter));
      Put(out, '@', 0);
      Put(out, section, 0);
    } else if (word.IsKeyword("largest")) {
      Put(out, 'x', Operand(g, c, "a largest value"));
    } else if (word.IsKeyword("start")) {
      Put(out, '#', Operand(g, c, "a start value"));
    } else if (word.IsKeyword("up")) {
      Put(out, '+', Operand(g, c, "a step"));
    } else if (word.IsKeyword("down")) {
      Put(out, '-', Operand(g, c, "a step"));
    } else if (word.IsKeyword("repeat")) {
      Put(out, '^', Operand(g, c, "a repeat"));
    } else if (word.IsKeyword("count")) {
      // A count, like the number of times below, must be 1 to 65535, so zero and negative numbers
      // are refused here though Operand would take them.
      Put(out, '>', c.Integer(g, "a count", 1, 0xFFFF));
    } else if (word.IsKeyword("group")) {
      Put(out, ':', 0);
    } else if (word.IsKeyword("times")) {
      Put(out, '!', c.Integer(g, "a number of times", 1, 0xFFFF));
    } else {
      FailLine("unknown fuse-code word " + Describe(word) +
               " (expected section, largest, start, up, down, repeat, count, group or times)");
    }
  } while (c.Accept(","));
  c.ExpectEnd();
  // Three bytes make one instruction, so this allows at most 65534 of them. MakeFuseCode adds a
  // closing one, and the resulting 65535 is the most its 16-bit count can hold.
  if (out.size() / 3 >= 0xFFFF) FailLine("the fuse code has too many instructions");
}

// Each line yields one unit. Its stored bytes are what the template keeps, while its length also
// counts data bytes that are not stored: "linear 0, 100" stores a head of 12 bytes and has a
// length of 112.
void PofTemplateLine(const GroupScript& g, Cursor& c, PofTemplateSource& pof) {
  const Token& key = c.Next("a POF packet");
  PofUnitSource unit;
  const auto u16 = [&](const char* what) {
    return static_cast<uint16_t>(c.Integer(g, what, 0, 0xFFFF));
  };
  const auto u32 = [&](const char* what) {
    return static_cast<uint32_t>(c.Integer(g, what, 0, 0xFFFFFFFF));
  };
  // "[, flags] [bytes n]" after a linear packet's count: the data bytes it carries.
  const auto linearTail = [&](uint32_t count, uint8_t* flags) -> uint32_t {
    *flags = 0;
    if (c.Accept(",")) *flags = static_cast<uint8_t>(c.Integer(g, "the flags", 0, 255));
    // With bit 0 of the flags set, the count is in bits and is rounded up to whole bytes: 100
    // gives 13. Otherwise it is the number of bytes. The sum is done in 64 bits, because adding 7
    // to a count near 0xFFFFFFFF would wrap in 32. An explicit "bytes n" replaces the result.
    uint64_t bytes = (*flags & 1) ? (uint64_t{count} + 7) / 8 : count;
    if (c.AcceptKeyword("bytes")) bytes = u32("a byte count");
    if (bytes > kPofMaxDataLength) FailLine("the packet carries too many data bytes");
    return static_cast<uint32_t>(bytes);
  };
  if (key.IsKeyword("name")) {
    const std::string text = c.String("the device name");
    unit.tag = kPofTagDeviceName;
    unit.stored.assign(text.begin(), text.end());
    // The closing zero is part of the packet and counts in its length: "AB" gives 3.
    unit.stored.push_back(0);
    unit.length = static_cast<uint32_t>(unit.stored.size());
  } else if (key.IsKeyword("linear") || key.IsKeyword("linear6")) {
    // Tag 17: u32 first, two bytes, u32 count, flags, one byte. Tag 6: u16 first, two bytes,
    // u16 count, flags, one byte.
    const bool wide = key.IsKeyword("linear");
    const int64_t top = wide ? 0xFFFFFFFF : 0xFFFF;
    const auto first = static_cast<uint32_t>(c.Integer(g, "a first address", 0, top));
    c.Expect(",");
    const auto count = static_cast<uint32_t>(c.Integer(g, "a count", 0, top));
    uint8_t flags = 0;
    const uint32_t bytes = linearTail(count, &flags);
    unit.tag = wide ? kPofTagLinear32 : kPofTagLinear;
    const int head = wide ? 12 : 8;
    // Starting from zeros settles the bytes that no field below writes: 4, 5 and 11 of the wide
    // head, 2, 3 and 7 of the narrow one. The flags go into the last byte but one.
    unit.stored.assign(static_cast<size_t>(head), 0);
    if (wide) {
      zx::le::Put32(unit.stored.data(), first);
      zx::le::Put32(unit.stored.data() + 6, count);
    } else {
      zx::le::Put16(unit.stored.data(), static_cast<uint16_t>(first));
      zx::le::Put16(unit.stored.data() + 4, static_cast<uint16_t>(count));
    }
    unit.stored[static_cast<size_t>(head - 2)] = flags;
    unit.length = static_cast<uint32_t>(head) + bytes;
  } else if (key.IsKeyword("rows")) {
    uint16_t head[6] = {};
    static const char* const kWhat[6] = {"a first column", "a first row", "a column count",
                                         "a row count",    "a mask",      "the flags"};
    for (int i = 0; i < 6; ++i) {
      // The first five values are required. The flags and their comma may be left out, and then
      // head[5] stays 0.
      if (i == 5 && !c.Accept(",")) break;
      if (i > 0 && i < 5) c.Expect(",");
      head[i] = u16(kWhat[i]);
    }
    unit.tag = kPofTagRows;
    unit.stored.assign(12, 0);
    for (int i = 0; i < 6; ++i)
      zx::le::Put16(unit.stored.data() + 2 * i, head[i]);
    // Columns times rows, doubled when bit 0 of the flags is set: 10 columns and 20 rows give 200
    // bytes, or 400. The largest product does not fit in 32 bits, so the limit is tested on the
    // 64-bit value before it is narrowed.
    const uint64_t cells = uint64_t{head[2]} * head[3] * ((head[5] & 1) ? 2 : 1);
    if (cells > kPofMaxDataLength) FailLine("the packet carries too many data bytes");
    unit.length = 12 + static_cast<uint32_t>(cells);
  } else if (key.IsKeyword("rowhead")) {
    unit.tag = kPofTagRowHead;
    // All 14 bytes must be given. The packet's length counts just these, and MakePofTemplate
    // leaves it out of the data length.
    for (int i = 0; i < 14; ++i) {
      if (i > 0) c.Expect(",");
      unit.stored.push_back(static_cast<uint8_t>(c.Integer(g, "a head byte", 0, 255)));
    }
    unit.length = 14;
  } else if (key.IsKeyword("end")) {
    unit.tag = kPofTagTerminator;
    unit.stored.assign(2, 0);
    unit.length = 2;
  } else {
    FailLine("unknown POF packet " + Describe(key) +
             " (expected name, linear, linear6, rows, rowhead or end)");
  }
  c.ExpectEnd();
  pof.units.push_back(std::move(unit));
}

bool MakeFuseCode(const FuseCodeSource& source, TFuseCode& code, std::string* problem) {
  std::vector<uint8_t> bytes = source.instructions;
  // The closing instruction goes onto a copy, so the source stays as parsed and can be built
  // again. The count handed over includes it.
  Put(bytes, '\xFF', 0);
  code.SetInstructions(bytes.data(), static_cast<uint16_t>(bytes.size() / 3));
  // The compiler logs why it refuses a code; here the reason goes into the assembler's message.
  HeadlessShell quiet;
  const ScopedShell quietScope(&quiet);
  if (!code.Compile()) {
    *problem = "fuse code '" + source.name + "': " + code.CompileError();
    return false;
  }
  const bool agree = code.CheckTotals();
  const TFuseTotals& t = code.Totals();
  if (!agree) {
    // The text has 86 fixed characters and five numbers of up to 20 digits, 186 in all, so it fits
    // with its closing zero.
    char text[200];
    std::snprintf(
        text, sizeof text,
        "its sections give %llu types, %llu rows, %llu columns, %llu bits and %llu "
        "fuses in rows; all must be equal",
        static_cast<unsigned long long>(t.values[0]), static_cast<unsigned long long>(t.values[1]),
        static_cast<unsigned long long>(t.values[2]), static_cast<unsigned long long>(t.values[3]),
        static_cast<unsigned long long>(t.rowFuses));
    *problem = "fuse code '" + source.name + "': " + text;
    return false;
  }
  // The row count is stored in 16 bits, so this must come before the cast below: 65536 rows would
  // be stored as 0.
  if (t.rows > 0xFFFF) {
    *problem = "fuse code '" + source.name + "': more than 65535 rows";
    return false;
  }
  code.widestRow = t.widestRow;
  code.rowCount = static_cast<uint16_t>(t.rows);
  return true;
}

bool MakePofTemplate(const PofTemplateSource& source, TPOFCoreCode& pof, std::string* problem) {
  pof.Dispose();
  pof.units = new TPOFCollection;
  uint64_t length = 0;
  uint16_t addressing = kPofAddressNone;
  for (const PofUnitSource& u : source.units) {
    pof.units->Insert(
        new TPOFUnit(u.tag, u.length, u.stored.data(), static_cast<uint16_t>(u.stored.size())));
    const int head = PofHeadBytes(u.tag);
    // The last packet of either kind decides the addressing; a template with neither keeps
    // kPofAddressNone.
    if (u.tag == kPofTagRows || u.tag == kPofTagRowHead) addressing = kPofAddressRows;
    if (u.tag == kPofTagLinear || u.tag == kPofTagLinear32) addressing = kPofAddressLinear;
    // Only bytes beyond a packet's head count as data: a length of 112 with a head of 12 adds 100.
    if (u.tag != kPofTagRowHead && head > 0) length += u.length - static_cast<uint32_t>(head);
  }
  // A sum over the limit is stored as the limit plus one, so it is still over the limit after
  // narrowing. A plain cast would turn 4294967396 into 100.
  pof.dataLength =
      length > kPofMaxDataLength ? kPofMaxDataLength + 1 : static_cast<uint32_t>(length);
  pof.addressing = addressing;
  pof.valid = 1;
  HeadlessShell quiet;
  const ScopedShell quietScope(&quiet);
  std::string why;
  // The check needs units, data length and addressing all filled in first. After a failure this
  // function does not empty the object again, so the caller must go by the return value.
  if (!pof.CheckTemplate(&why)) {
    *problem = "POF template '" + source.name + "': " + why;
    return false;
  }
  return true;
}

}  // namespace zx::tools
