/*
 * Turns the text of one group source into a GroupScript, in two stages. The parser first walks the
 * tokenized lines block by block and collects symbols, routines, families, pin sets, address
 * tables, fuse codes, POF templates and devices in source order. After the last line it gives ids
 * to the items without one, assembles the routine bodies and checks the references between items.
 * An error inside a line is thrown as a LineError and reported by Guard, so parsing goes on with
 * the next line. Success means that the error count did not grow.
 */
#include "tools/script_parser.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "buffers/fuse_code.h"
#include "buffers/pof_core.h"
#include "devicedb/script_records.h"
#include "devicedb/vendor_list.h"
#include "engine/kernel/group_table.h"
#include "tools/logic_sources.h"
#include "tools/routine_assembler.h"
#include "tools/script_cursor.h"

namespace zx::tools {

const char* SymbolKindName(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::kBuffer:
      return "buffer variable";
    case SymbolKind::kSetting:
      return "setting";
    case SymbolKind::kFunction:
      return "function";
    case SymbolKind::kBuiltin:
      return "built-in function";
    case SymbolKind::kPinList:
      return "pin list";
    case SymbolKind::kPinVar:
      return "pin variable";
    case SymbolKind::kConstant:
      return "constant";
  }
  return "name";
}

const Symbol* GroupScript::Find(const std::string& name) const {
  const auto it = symbolIndex.find(name);
  // The pointer leads into the symbols vector, so it holds only until the next symbol is added.
  return it == symbolIndex.end() ? nullptr : &symbols[it->second];
}

namespace {
template <class T>
const T* FindNamed(const std::vector<T>& items, const std::string& name) {
  // A linear search that gives the first match. The result points into the vector and is lost when
  // the vector grows.
  const auto it =
      std::find_if(items.begin(), items.end(), [&](const T& item) { return item.name == name; });
  return it == items.end() ? nullptr : &*it;
}
}  // namespace

const Routine* GroupScript::FindRoutine(const std::string& name) const {
  return FindNamed(routines, name);
}
const Family* GroupScript::FindFamily(const std::string& name) const {
  return FindNamed(families, name);
}
const PinSet* GroupScript::FindPins(const std::string& name) const {
  return FindNamed(pinSets, name);
}
const AddressTable* GroupScript::FindAddressTable(const std::string& name) const {
  return FindNamed(addressTables, name);
}

uint32_t AddressTable::Count() const {
  uint32_t n = 0;
  for (const AddressUnit& u : units)
    n += static_cast<uint32_t>(u.addresses.size());
  return n;
}

const FuseCodeSource* GroupScript::FindFuseCode(const std::string& name) const {
  return FindNamed(fuseCodes, name);
}
const PofTemplateSource* GroupScript::FindPofTemplate(const std::string& name) const {
  return FindNamed(pofTemplates, name);
}

// An index needs a table one entry larger than itself: a buffer declared with index 7 raises the
// buffer count to at least 8. A larger minimum from the kernel block stays. Constants take no
// table space.
KernelSizes GroupScript::Sizes() const {
  KernelSizes sizes = kernelMinimum;
  for (const Symbol& s : symbols) {
    const int needed = static_cast<int>(s.value) + 1;
    switch (s.kind) {
      case SymbolKind::kBuffer:
        sizes.buffers = std::max(sizes.buffers, needed);
        break;
      case SymbolKind::kSetting:
        sizes.settings = std::max(sizes.settings, needed);
        break;
      case SymbolKind::kFunction:
        sizes.blocks = std::max(sizes.blocks, needed);
        break;
      case SymbolKind::kBuiltin:
        sizes.builtins = std::max(sizes.builtins, needed);
        break;
      case SymbolKind::kPinList:
        sizes.pinLists = std::max(sizes.pinLists, needed);
        break;
      case SymbolKind::kPinVar:
        sizes.pinVars = std::max(sizes.pinVars, needed);
        break;
      case SymbolKind::kConstant:
        break;
    }
  }
  return sizes;
}

std::string GroupStem(int groupCode) {
  const TDevGroupRow* row = FindDevGroupRow(groupCode);
  // An empty stem is the sign for "no such group"; GroupLine and IsGroupScriptName both test for
  // it.
  return row ? row->stem : std::string();
}

bool IsGroupScriptName(const std::string& name) {
  for (int code = kFirstGroupCode; code <= kLastGroupCode; ++code) {
    const std::string stem = GroupStem(code);
    // Codes without a stem are passed over, since otherwise the bare name ".rez" would match. Case
    // is ignored on both sides.
    if (!stem.empty() && Upper(name) == Upper(stem + ".rez")) return true;
  }
  return false;
}

namespace {

// Indices of kernel tables: their sizes are 16-bit signed counts in the kernel header.
constexpr int64_t kMaxKernelIndex = 0x7FFE;
// A constant is a 32-bit value, signed or unsigned.
constexpr int64_t kMinConstant = -0x80000000LL;
// Together the two limits let -1 and 0xFFFFFFFF both be written, though they are the same 32 bits
// once stored.
constexpr int64_t kMaxConstant = 0xFFFFFFFFLL;

// The last token alone decides, so a line with an unreadable token in the middle still opens its
// block. A comment after the '{' does no harm, since comments are not kept as tokens.
bool IsOpening(const SourceLine& line) {
  return !line.tokens.empty() && line.tokens.back().IsPunct("{");
}
// The '}' must stand alone on its line; with anything beside it, it closes nothing.
bool IsClosing(const SourceLine& line) {
  return line.tokens.size() == 1 && line.tokens[0].IsPunct("}");
}

// Parses one source; an object is meant for a single Run. Blocks are handled by line index: a
// block method takes the index of its opening line and returns the index where its caller goes on.
// After Run has stored lines_, the vector is not changed again, so references and pointers to its
// lines stay valid through the whole parse.
class GroupParser {
 public:
  GroupParser(const std::string& file, GroupScript& out, Diagnostics& diagnostics,
              const std::string& baseDir)
      : file_(file), g_(out), diagnostics_(diagnostics), baseDir_(baseDir) {}

  void Run(std::vector<SourceLine> lines) {
    lines_ = std::move(lines);
    g_.file = file_;
    bool groupLineFailed = false;
    // Names on unreadable lines are gathered before any parsing, so that uses above the bad line
    // are covered too. Such a name may have been declared there, and an "unknown name" error would
    // only follow from the one already reported.
    for (const SourceLine& line : lines_) {
      if (!line.failed) continue;
      groupLineFailed = groupLineFailed || line.tokens[0].IsKeyword("group");
      for (const Token& t : line.tokens) {
        if (t.kind == TokenKind::kIdent) g_.doubtfulNames.insert(t.text);
      }
    }
    size_t i = 0;
    // Each handler returns an index beyond the one it was given, so the loop ends. An unclosed
    // block can return a value past lines_.size(), which the comparison allows for.
    while (i < lines_.size())
      i = TopLevel(i);
    // g_.line stays 0 until a group line is accepted. An unreadable group line has its own error
    // already, so its absence is not reported as well.
    if (g_.line == 0 && !groupLineFailed)
      Error(0, "the source has no 'group' line naming its group code");
    // References are settled only after the last line, which lets a family, a pin set or a routine
    // be named above the block that defines it.
    Resolve();
  }

 private:
  void Error(int line, const std::string& message) { diagnostics_.Error(file_, line, message); }

  // Runs `body` on one line, reporting a LineError at the line.
  void Guard(const SourceLine& line, const std::function<void()>& body) {
    // Whatever the body stored before the throw stays stored. That is why the block heads set `ok`
    // as their last step: it is true only when the entire head was read.
    try {
      body();
    } catch (const LineError& e) {
      if (!e.quiet) Error(line.line, e.message);
    }
  }

  // True when a line from `open` to `close` (inclusive) could not be read.
  bool AnyFailed(size_t open, size_t close) const {
    // `close` may be lines_.size() when a block has no end, hence the second bound.
    for (size_t j = open; j <= close && j < lines_.size(); ++j) {
      if (lines_[j].failed) return true;
    }
    return false;
  }

  // The index of the '}' that closes the block opened at `open`; lines.size() (after an
  // error) when there is none.
  size_t BlockEnd(size_t open) {
    // The opening line counts as depth 1 without being looked at. For the lines family {, function
    // {, }, } the depth goes 1, 2, 1, 0, and the last line is returned.
    int depth = 1;
    for (size_t j = open + 1; j < lines_.size(); ++j) {
      if (IsClosing(lines_[j])) {
        if (--depth == 0) return j;
      } else if (IsOpening(lines_[j])) {
        ++depth;
      }
    }
    // Each level that lacks its '}' gets its own error when its end is looked for.
    Error(lines_[open].line, "the block opened here is not closed with '}'");
    return lines_.size();
  }

  // Runs `each` on every line of the block opened at `open` whose depth is 1; a nested
  // block's opening line is given with its end. Returns the index after the closing '}'.
  size_t ForBlock(size_t open, const std::function<void(size_t line, size_t end)>& each) {
    const size_t end = BlockEnd(open);
    for (size_t j = open + 1; j < end; ++j) {
      size_t nestedEnd = j;
      if (IsOpening(lines_[j])) {
        nestedEnd = BlockEnd(j);
        // A nested block must not reach past its parent, so its end is capped there.
        if (nestedEnd > end) nestedEnd = end;
      }
      each(j, nestedEnd);
      // Continuing from the nested block's last line, with the loop's own increment, goes on
      // behind its '}'. The inner lines are thus left to the callback that received the range.
      j = nestedEnd;
    }
    // Without a closing line this is lines_.size() + 1. Callers that compute `next - 1` get the
    // block's end in both cases.
    return end + 1;
  }

  // ---- Top level ----

  size_t TopLevel(size_t i) {
    const SourceLine& line = lines_[i];
    const Token& first = line.tokens[0];
    if (IsClosing(line)) {
      Error(line.line, "'}' without a block to close");
      return i + 1;
    }
    // The keyword alone picks the handler. A head without its '{' still takes the lines up to the
    // matching '}', and the missing brace is reported when the head is read.
    if (first.IsKeyword("routine")) return RoutineBlock(i, nullptr);
    if (first.IsKeyword("family")) return FamilyBlock(i);
    if (first.IsKeyword("pins")) return PinsBlock(i);
    if (first.IsKeyword("device")) return DeviceBlock(i);
    if (first.IsKeyword("kernel")) return KernelBlock(i);
    if (first.IsKeyword("xaddress")) return AddressTableBlock(i);
    if (first.IsKeyword("fusecode")) return FuseCodeBlock(i);
    if (first.IsKeyword("pof")) return PofBlock(i);
    if (IsOpening(line)) {
      Error(line.line,
            "unknown block " + Describe(first) +
                " (expected routine, family, pins, device, kernel, xaddress, fusecode or pof)");
      // The unknown block is skipped as a whole; its lines would otherwise be read as top-level
      // statements and give an error each.
      return BlockEnd(i) + 1;
    }
    Guard(line, [&] { Statement(line); });
    return i + 1;
  }

  void Statement(const SourceLine& line) {
    Cursor c(line);
    const Token& first = c.Next("a statement");
    if (first.IsKeyword("group")) return GroupLine(c);
    if (first.IsKeyword("const")) return Constants(c);
    static const std::pair<const char*, SymbolKind> kDeclarations[] = {
        {"buffer", SymbolKind::kBuffer},     {"setting", SymbolKind::kSetting},
        {"function", SymbolKind::kFunction}, {"builtin", SymbolKind::kBuiltin},
        {"pinlist", SymbolKind::kPinList},   {"pinvar", SymbolKind::kPinVar}};
    // The six kinds with a kernel index share one syntax and differ only in the kind passed on.
    // Constants are handled before, because they need a value and have no running index.
    for (const auto& [keyword, kind] : kDeclarations) {
      if (first.IsKeyword(keyword)) return Declare(c, kind);
    }
    FailLine("unknown statement " + Describe(first));
  }

  void GroupLine(Cursor& c) {
    // `line` doubles as the mark that a group was given, so a second group line is refused even if
    // it repeats the same code.
    if (g_.line != 0) FailLine("the group is already given on line " + std::to_string(g_.line));
    const int64_t code = c.Integer(g_, "a group code", 0, 0xFFFF);
    c.ExpectEnd();
    g_.stem = GroupStem(static_cast<int>(code));
    if (g_.stem.empty()) FailLine("group code " + std::to_string(code) + " is not 1000 to 1048");
    g_.groupCode = static_cast<uint16_t>(code);
    // Set last, after every check has passed, since a nonzero line is what marks the group as
    // given.
    g_.line = c.Line();
  }

  void AddSymbol(Symbol symbol) {
    // Names are unique across all kinds, because Find looks them up without knowing which kind is
    // wanted.
    if (const Symbol* old = g_.Find(symbol.name)) {
      FailLine("'" + symbol.name + "' is already declared on line " + std::to_string(old->line));
    }
    // Indices are unique only within their kind: buffer 3 and setting 3 can both exist, two
    // buffers 3 cannot. Constants may share a value.
    if (symbol.kind != SymbolKind::kConstant) {
      for (const Symbol& s : g_.symbols) {
        if (s.kind == symbol.kind && s.value == symbol.value) {
          FailLine(std::string(SymbolKindName(symbol.kind)) + " " + std::to_string(symbol.value) +
                   " is already '" + s.name + "' (line " + std::to_string(s.line) + ")");
        }
      }
    }
    // The size before the push is the position the new symbol gets. Both checks come earlier, so a
    // refused symbol changes neither the map nor the vector.
    g_.symbolIndex[symbol.name] = g_.symbols.size();
    g_.symbols.push_back(std::move(symbol));
  }

  void Constants(Cursor& c) {
    do {
      Symbol s;
      s.kind = SymbolKind::kConstant;
      s.line = c.Line();
      s.name = c.Ident("a constant's name");
      c.Expect("=");
      s.value = c.Integer(g_, "a value", kMinConstant, kMaxConstant);
      // Each constant is added before the next is read, so one line may build on itself: const A =
      // 4, B = A gives B the value 4. If a later one fails, the earlier ones stay declared.
      AddSymbol(std::move(s));
    } while (c.Accept(","));
    c.ExpectEnd();
  }

  void Declare(Cursor& c, SymbolKind kind) {
    // The running index belongs to the kind and carries over from line to line. From a fresh
    // start, buffer A, B = 5, C gives the indices 0, 5 and 6.
    int64_t& next = nextIndex_[static_cast<int>(kind)];
    do {
      Symbol s;
      s.kind = kind;
      s.line = c.Line();
      s.name = c.Ident("a name");
      s.value = next;
      if (c.Accept("=")) s.value = c.Integer(g_, "an index", 0, kMaxKernelIndex);
      // An index written out was checked already; this catches the running one. After 0x7FFE the
      // next would be 0x7FFF, which is refused.
      CheckRange(s.value, "index", 0, kMaxKernelIndex);
      // Pin lists and pin variables are left out, so their names have no length limit here.
      const bool named = kind == SymbolKind::kBuffer || kind == SymbolKind::kSetting ||
                         kind == SymbolKind::kFunction || kind == SymbolKind::kBuiltin;
      if (named && s.name.size() > static_cast<size_t>(TDN::kMaxName)) {
        FailLine("name '" + s.name + "' is longer than " + std::to_string(TDN::kMaxName) +
                 " characters");
      }
      if (kind == SymbolKind::kSetting) {
        if (!c.AtEnd() && c.Peek("").kind == TokenKind::kString) {
          s.label = c.Next("").text;
        } else {
          // Without a label in quotes, the label comes from the name, less a leading "_VAR_":
          // _VAR_DELAY becomes DELAY. The length check below applies to either form.
          s.label = s.name.rfind("_VAR_", 0) == 0 ? s.name.substr(5) : s.name;
        }
        if (s.label.size() > static_cast<size_t>(TVarName::kMaxName)) {
          FailLine("the label of setting '" + s.name + "' is longer than " +
                   std::to_string(TVarName::kMaxName) +
                   " characters; give a shorter one in double quotes");
        }
      }
      // The index is used up before AddSymbol can refuse the name, so after a duplicate the
      // numbering goes on as written.
      next = s.value + 1;
      AddSymbol(std::move(s));
    } while (c.Accept(","));
    c.ExpectEnd();
  }

  // ---- Kernel ----

  size_t KernelBlock(size_t open) {
    Guard(lines_[open], [&] {
      Cursor c(lines_[open]);
      c.Next("");
      c.Expect("{");
      c.ExpectEnd();
    });
    return ForBlock(open, [&](size_t j, size_t end) {
      const SourceLine& line = lines_[j];
      if (line.tokens[0].IsKeyword("options") && IsOpening(line)) {
        if (g_.headerArea) Error(line.line, "the kernel's options are already given");
        // A second options block is still read after its error, so that mistakes in its lines are
        // reported as well.
        TOptionArea area;
        OptionsBlock(j, end, &area.devcap, area.block);
        g_.headerArea = area;
        return;
      }
      // A nested block other than options lands here too. Its '{' makes the entry fail, and
      // ForBlock steps over its contents.
      Guard(line, [&] {
        Cursor c(line);
        const Token& key = c.Next("a table size");
        static const std::pair<const char*, int KernelSizes::*> kSizes[] = {
            {"settings", &KernelSizes::settings}, {"buffers", &KernelSizes::buffers},
            {"pinlists", &KernelSizes::pinLists}, {"pinvars", &KernelSizes::pinVars},
            {"functions", &KernelSizes::blocks},  {"builtins", &KernelSizes::builtins}};
        for (const auto& [keyword, member] : kSizes) {
          if (key.IsKeyword(keyword)) {
            // A size may be one more than the highest index: 0x7FFF entries cover the indices 0 to
            // 0x7FFE. When an entry is repeated, the last one counts.
            g_.kernelMinimum.*member =
                static_cast<int>(c.Integer(g_, "a table size", 0, kMaxKernelIndex + 1));
            c.ExpectEnd();
            return;
          }
        }
        FailLine(
            "unknown kernel entry " + Describe(key) +
            " (expected settings, buffers, pinlists, pinvars, functions, builtins or options)");
      });
    });
  }

  // An options block (lines open+1 .. end-1) into `block`; `devcap` is null where a device
  // capability word does not belong (option pages).
  void OptionsBlock(size_t open, size_t end, uint32_t* devcap, TOptionBlock& block) {
    Guard(lines_[open], [&] {
      Cursor c(lines_[open]);
      c.Next("");
      c.Expect("{");
      c.ExpectEnd();
    });
    for (size_t j = open + 1; j < end; ++j) {
      const SourceLine& line = lines_[j];
      if (IsOpening(line)) {
        Error(line.line, "a block cannot stand inside options");
        // Going on from the nested block's end keeps its lines from being read as option entries;
        // the cap keeps the loop inside this block.
        j = std::min(BlockEnd(j), end);
        continue;
      }
      Guard(line, [&] { OptionLine(line, devcap, block); });
    }
  }

  void OptionLine(const SourceLine& line, uint32_t* devcap, TOptionBlock& block) {
    Cursor c(line);
    const Token& key = c.Next("an option entry");
    const auto word = [&] {
      return static_cast<uint32_t>(c.Integer(g_, "a 32-bit value", 0, 0xFFFFFFFF));
    };
    if (key.IsKeyword("devcap")) {
      // A null `devcap` is how the caller says that it is reading a page.
      if (!devcap) FailLine("'devcap' belongs to an options block, not to a page");
      *devcap = word();
    } else if (key.IsKeyword("checkmask")) {
      block.checkMask = word();
    } else if (key.IsKeyword("radiomask")) {
      block.radioMask = word();
    } else if (key.IsKeyword("numbermask")) {
      block.numberMask = word();
    } else if (key.IsKeyword("flags")) {
      block.optionFlags = word();
    } else if (key.IsKeyword("number")) {
      // The range check comes before the index is used as a subscript below.
      const int64_t i = c.Integer(g_, "a number index", 0, kOptionNumbers - 1);
      c.Expect("=");
      // Signed and unsigned spellings are both accepted and stored as the same 32 bits: 0xFFFFFFFF
      // ends up as -1.
      block.numbers[i] = static_cast<int32_t>(c.Integer(g_, "a number", INT32_MIN, 0xFFFFFFFF));
    } else if (key.IsKeyword("radio")) {
      const int64_t i = c.Integer(g_, "a radio index", 0, kOptionRadios - 1);
      c.Expect("=");
      block.radioValues[i] = static_cast<uint16_t>(c.Integer(g_, "a radio value", 0, 0xFFFF));
    } else {
      FailLine("unknown option entry " + Describe(key) +
               " (expected devcap, checkmask, radiomask, numbermask, flags, number or radio)");
    }
    c.ExpectEnd();
  }

  // ---- Routines ----

  // "routine NAME [= id] [type N] [address A] {" at the top level, or "function FUNC [type N]
  // [address A] {" inside a family (which then binds it). The body lines are kept for the
  // assembler.
  size_t RoutineBlock(size_t open, Family* family) {
    const size_t end = BlockEnd(open);
    Routine routine;
    routine.line = lines_[open].line;
    // The span includes the head and the closing line, so an unreadable token anywhere in the
    // block marks the routine.
    routine.incomplete = AnyFailed(open, end);
    bool ok = false;
    Guard(lines_[open], [&] {
      Cursor c(lines_[open]);
      c.Next("");
      if (family) {
        const Token& name = c.Next("a function name");
        const Symbol* fn = SymbolOf(name, SymbolKind::kFunction, "a function");
        // The dot cannot occur in an identifier, so a routine made from a family's function cannot
        // clash with a top-level one. The same function in two families gives two names.
        routine.name = family->name + "." + fn->name;
        AddBinding(*family, c.Line(), *fn, routine.name);
      } else {
        routine.name = c.Ident("a routine name");
        if (c.Accept("=")) {
          routine.id = static_cast<uint16_t>(c.Integer(g_, "a routine id", 1, 0xFFFF));
        }
      }
      if (c.AcceptKeyword("type")) {
        routine.blockType = static_cast<int32_t>(c.Integer(g_, "a block type", 0, INT32_MAX));
      }
      // `type` has to come before `address`, because the type is tested here. With the type left
      // out it is 0, and the address is refused.
      if (c.AcceptKeyword("address")) {
        if (routine.blockType != 6) FailLine("'address' belongs to a routine of type 6");
        routine.address = static_cast<uint16_t>(c.Integer(g_, "an address", 0, 0xFFFF));
      }
      c.Expect("{");
      c.ExpectEnd();
      if (g_.FindRoutine(routine.name))
        FailLine("routine '" + routine.name + "' is already defined");
      ok = true;
    });
    // After a bad head the body is passed over without further messages, and no routine is stored.
    if (ok) {
      for (size_t j = open + 1; j < end; ++j) {
        if (IsOpening(lines_[j])) {
          Error(lines_[j].line, "a block cannot stand inside a routine");
          j = std::min(BlockEnd(j), end);
          continue;
        }
        // The line is only copied here. Resolve assembles it after the whole source is read, when
        // symbols declared further down are known too; the copy keeps its line number for
        // messages.
        routine.body.push_back(lines_[j]);
      }
      g_.routines.push_back(std::move(routine));
    }
    return end + 1;
  }

  // Never returns null: a token that is no name, an unknown name and a symbol of another kind each
  // throw. The pointer is meant for use within the line at hand, before another symbol is added.
  const Symbol* SymbolOf(const Token& token, SymbolKind kind, std::string_view what) {
    if (token.kind != TokenKind::kIdent)
      FailLine("expected " + std::string(what) + ", found " + Describe(token));
    const Symbol* s = g_.Find(token.text);
    if (!s) {
      FailUnknown(g_, token.text,
                  "unknown " + std::string(SymbolKindName(kind)) + " '" + token.text + "'");
    }
    if (s->kind != kind) {
      FailLine("expected " + std::string(what) + ", found " + SymbolKindName(s->kind) + " '" +
               token.text + "'");
    }
    return s;
  }

  void AddBinding(Family& family, int line, const Symbol& fn, const std::string& routine) {
    // A function can be bound once in a family, whether by a `bind` line or by a `function` block,
    // since both come through here.
    for (const FamilyBinding& b : family.bindings) {
      if (b.function == fn.name) {
        FailLine("function '" + fn.name + "' is already bound on line " + std::to_string(b.line));
      }
    }
    // The routine is kept by name and need not exist yet; Resolve looks it up once everything is
    // parsed.
    family.bindings.push_back({line, fn.name, static_cast<int>(fn.value), routine});
  }

  // ---- Families ----

  size_t FamilyBlock(size_t open) {
    Family family;
    family.line = lines_[open].line;
    bool ok = false;
    Guard(lines_[open], [&] {
      Cursor c(lines_[open]);
      c.Next("");
      family.name = c.Ident("a family name");
      if (c.Accept("=")) family.id = static_cast<uint16_t>(c.Integer(g_, "a family id", 1, 0xFFFF));
      c.Expect("{");
      c.ExpectEnd();
      if (g_.FindFamily(family.name)) FailLine("family '" + family.name + "' is already defined");
      ok = true;
    });
    // The body is read even after a bad head, so that its own errors show up in the same run. The
    // family itself is kept only when the head was good.
    const size_t next = ForBlock(open, [&](size_t j, size_t end) {
      const SourceLine& line = lines_[j];
      const Token& first = line.tokens[0];
      if (IsOpening(line)) {
        if (first.IsKeyword("function")) {
          // The returned index is not needed, because ForBlock has already worked out where the
          // nested block ends.
          RoutineBlock(j, &family);
        } else if (first.IsKeyword("options")) {
          if (family.area) Error(line.line, "the family's options are already given");
          TOptionArea area;
          OptionsBlock(j, end, &area.devcap, area.block);
          family.area = area;
        } else if (first.IsKeyword("page")) {
          if (family.pages.size() == static_cast<size_t>(kMaxOptionPages)) {
            Error(line.line,
                  "a family has at most " + std::to_string(kMaxOptionPages) + " option pages");
          }
          TOptionBlock page;
          OptionsBlock(j, end, nullptr, page);
          family.pages.push_back(page);
        } else {
          Error(line.line, "unknown block " + Describe(first) +
                               " in a family (expected function, options or page)");
        }
        return;
      }
      Guard(line, [&] { FamilyLine(family, line); });
    });
    // `next - 1` is the closing line, so the check covers the head and nested blocks as well.
    // CheckDevice relies on this mark to hold back errors that an unreadable line may have caused.
    family.incomplete = AnyFailed(open, next - 1);
    if (ok) g_.families.push_back(std::move(family));
    return next;
  }

  void FamilyLine(Family& family, const SourceLine& line) {
    Cursor c(line);
    const Token& key = c.Next("a family entry");
    if (key.IsKeyword("config")) {
      family.configSetId =
          static_cast<uint16_t>(c.Integer(g_, "a configuration-set id", 0, 0xFFFF));
    } else if (key.IsKeyword("setting")) {
      FamilySettingLine(family, c);
    } else if (key.IsKeyword("bind")) {
      const Symbol* fn = SymbolOf(c.Next("a function"), SymbolKind::kFunction, "a function");
      c.Expect("=");
      // `builtin` acts as a keyword at this place, so a routine of that name cannot be bound with
      // a plain `bind`.
      if (c.AcceptKeyword("builtin")) {
        const Symbol* b =
            SymbolOf(c.Next("a built-in function"), SymbolKind::kBuiltin, "a built-in function");
        AddBinding(family, c.Line(), *fn, BuiltinRoutine(*b, c.Line()));
      } else {
        // This name may belong to a routine defined further down, so only its form is checked
        // here.
        AddBinding(family, c.Line(), *fn, c.Ident("a routine name"));
      }
    } else {
      FailLine("unknown family entry " + Describe(key) +
               " (expected config, setting, bind, function, options or page)");
    }
    c.ExpectEnd();
  }

  // The routine that calls built-in function `b` (a block of type 3 holding its index), made
  // once for all families.
  std::string BuiltinRoutine(const Symbol& b, int line) {
    // The space keeps this name apart from anything an identifier in the source can spell. It is
    // also the key by which a second binding of the same built-in finds the routine already made.
    const std::string name = "builtin " + b.name;
    if (g_.FindRoutine(name)) return name;
    Routine routine;
    routine.name = name;
    routine.line = line;
    routine.blockType = 3;
    // The body is built as if it had been read from the source, so the assembler treats it like
    // other data lines. For a built-in with index 5 the tokens are those of "word 5", under the
    // line number of the first binding.
    SourceLine data;
    data.line = line;
    Token word;
    word.kind = TokenKind::kIdent;
    word.text = "word";
    Token index;
    index.kind = TokenKind::kNumber;
    index.text = std::to_string(b.value);
    index.value = static_cast<uint64_t>(b.value);
    data.tokens = {word, index};
    routine.body.push_back(std::move(data));
    g_.routines.push_back(std::move(routine));
    return name;
  }

  // The channel names are used as an index into the converter's channels, so a change in the
  // channel count has to stop the build until the names match.
  static_assert(std::size(kChannelNames) == kDacChannels);
  static int ChannelOf(const Token& token) {
    for (int i = 0; i < static_cast<int>(std::size(kChannelNames)); ++i) {
      if (token.IsKeyword(kChannelNames[i])) return i;
    }
    // -1 tells the caller that the token is no channel name and has to be read as a number or a
    // constant.
    return -1;
  }

  // "setting NAME = 5.00V channel VCC [trim N] [shown|hidden|flag N]", "= 100us", "= 2.5ms",
  // "= 0.3s", or "= <integer>" (a constant). "flag N" stores the sheet's flag as it is (only
  // 1 shows the setting).
  void FamilySettingLine(Family& family, Cursor& c) {
    const Symbol* s = SymbolOf(c.Next("a setting"), SymbolKind::kSetting, "a setting");
    // One value per setting and family; a repeat is refused instead of replacing the first.
    for (const FamilySetting& f : family.settings) {
      if (f.name == s->name) {
        FailLine("setting '" + s->name + "' is already given on line " + std::to_string(f.line));
      }
    }
    c.Expect("=");
    TFamSetting setting;
    setting.slot = static_cast<int16_t>(s->value);
    // The sign is a token of its own, so it is read before the value's unit is known. Voltages and
    // times then refuse it, and only a constant applies it.
    const bool negative = c.Accept("-");
    const Token& v = c.Next("a value");
    // Units are compared in upper case, so 5v and 5V mean the same.
    const std::string unit = Upper(v.unit);
    if (v.kind == TokenKind::kNumber && unit == "V") {
      if (negative) FailLine("a voltage cannot be negative");
      setting.kind = kSettingVoltage;
      // Voltages are held in hundredths of a volt: 12.75V becomes 1275. The limit 0x7FFF is 32767,
      // so 327.67V is the highest value accepted.
      setting.value = static_cast<int32_t>(Scaled(v, 2, 0x7FFF, "voltage", "0.01V"));
      // -1 means that no channel was named; it is tested once the options have been read.
      setting.channel = -1;
    } else if (v.kind == TokenKind::kNumber && (unit == "US" || unit == "MS" || unit == "S")) {
      if (negative) FailLine("a time cannot be negative");
      setting.kind = kSettingTime;
      // Microseconds are counted whole, while ms and s are counted in tenths: 100us is 100, 2.5ms
      // is 25 and 0.3s is 3. The unit is stored beside the value, which means nothing without it.
      setting.unit = unit == "US" ? kUnitMicroseconds
                                  : (unit == "MS" ? kUnitTenthMillisecond : kUnitTenthSecond);
      setting.value = static_cast<int32_t>(Scaled(v, unit == "US" ? 0 : 1, 0xFFFF, "time",
                                                  unit == "US" ? "1us" : "a tenth of its unit"));
    } else if (v.kind == TokenKind::kNumber && !v.unit.empty()) {
      FailLine("unknown unit '" + v.unit + "' (a setting takes V, us, ms, s or none)");
    } else {
      // A number with a fraction but no unit, such as 2.5, also gets here and is refused by
      // TokenInteger.
      setting.kind = kSettingConstant;
      int64_t value = TokenInteger(g_, v, "a value");
      if (negative) value = -value;
      CheckRange(value, "constant", kMinConstant, kMaxConstant);
      // Going through uint32_t keeps the 32-bit pattern, so 0xFFFFFFFF is stored as -1.
      setting.value = static_cast<int32_t>(static_cast<uint32_t>(value));
    }
    // The options may come in any order, and when one is repeated the last counts. `channel` and
    // `trim` are recognised only for a voltage; for other settings they fall through to the error,
    // whose text lists what is allowed.
    while (!c.AtEnd()) {
      const Token& option = c.Next("");
      if (option.IsKeyword("shown")) {
        setting.shown = 1;
      } else if (option.IsKeyword("hidden")) {
        setting.shown = 0;
      } else if (option.IsKeyword("flag")) {
        setting.shown = static_cast<int32_t>(c.Integer(g_, "a flag", -32768, 32767));
      } else if (option.IsKeyword("channel") && setting.kind == kSettingVoltage) {
        const Token& ch = c.Next("a converter channel");
        int channel = ChannelOf(ch);
        if (channel < 0) channel = static_cast<int>(TokenInteger(g_, ch, "a converter channel"));
        CheckRange(channel, "converter channel", 0, kDacChannels - 1);
        setting.channel = static_cast<int16_t>(channel);
      } else if (option.IsKeyword("trim") && setting.kind == kSettingVoltage) {
        setting.trim = static_cast<int16_t>(c.Integer(g_, "a trim", -128, 127));
      } else {
        FailLine("unexpected " + Describe(option) +
                 (setting.kind == kSettingVoltage
                      ? " (expected channel, trim, shown, hidden or flag)"
                      : " (expected shown, hidden or flag)"));
      }
    }
    if (setting.kind == kSettingVoltage) {
      if (setting.channel < 0) FailLine("a voltage setting needs 'channel VCC|VHH1A|VHH1B|VHH2'");
      // This waits until the options are read, because channel and trim stand behind the value on
      // the line. Encode follows only after it has succeeded.
      if (!setting.Compute()) {
        FailLine(v.text + " on channel " + kChannelNames[setting.channel] +
                 " gives no converter code from 0 to 255");
      }
    }
    family.settings.push_back({c.Line(), s->name, static_cast<int>(s->value), setting.Encode()});
  }

  // A quantity's value in units of 10^-digits of its written unit (12.75 with 2 digits is
  // 1275, 2.5 with 1 digit is 25); a LineError when it is finer than that (`finest` says how
  // fine it may be) or larger than max.
  static int64_t Scaled(const Token& v, int digits, int64_t max, const char* what,
                        const char* finest) {
    int64_t value = static_cast<int64_t>(v.value);
    int fraction = v.fractionDigits;
    // Extra fraction digits are dropped as long as they are zeros. With two digits allowed, 5.000V
    // goes from 5000 to 500, while 5.005V stops at its final 5 and is refused, so that no
    // precision is lost silently.
    while (fraction > digits) {
      if (value % 10 != 0) {
        FailLine(std::string("the ") + what + " " + v.text + " is finer than " + finest);
      }
      value /= 10;
      --fraction;
    }
    // Missing fraction digits are filled with zeros: 5V with two digits goes 5, 50, 500. Leaving
    // the loop once the limit is passed keeps the product small, and the test below reports it.
    for (; fraction < digits; ++fraction) {
      value *= 10;
      if (value > max) break;
    }
    if (value > max) FailLine(std::string("the ") + what + " " + v.text + " is too large");
    return value;
  }

  // ---- Pins ----

  size_t PinsBlock(size_t open) {
    PinSet pins;
    pins.line = lines_[open].line;
    bool ok = false;
    Guard(lines_[open], [&] {
      Cursor c(lines_[open]);
      c.Next("");
      pins.name = c.Ident("a pin-set name");
      if (c.Accept("=")) pins.id = static_cast<uint16_t>(c.Integer(g_, "a pin-set id", 1, 0xFFFF));
      c.Expect("{");
      c.ExpectEnd();
      if (g_.FindPins(pins.name)) FailLine("pin set '" + pins.name + "' is already defined");
      ok = true;
    });
    // Two passes: the count and the names first, so that lists and variables may name pins
    // declared below them.
    std::vector<const SourceLine*> later;
    const size_t next = ForBlock(open, [&](size_t j, size_t) {
      const SourceLine& line = lines_[j];
      if (IsOpening(line)) {
        Error(line.line, "a block cannot stand inside a pin set");
        return;
      }
      Guard(line, [&] {
        Cursor c(line);
        const Token& key = c.Next("a pin-set entry");
        if (key.IsKeyword("count")) {
          // A count of 0 cannot be written, so 0 serves as "not given yet".
          if (pins.desc.pinCount) FailLine("the pin count is already given");
          pins.desc.pinCount =
              static_cast<uint8_t>(c.Integer(g_, "a pin count", 1, kSocketPositions));
        } else if (key.IsKeyword("pin")) {
          do {
            const int64_t n = c.Integer(g_, "a pin number", 1, kSocketPositions);
            const std::string name = c.Ident("a pin name");
            if (pins.pinNames.count(name)) FailLine("pin name '" + name + "' is already given");
            // Names and numbers must pair off one to one: a name stands for one pin, and a pin has
            // one name.
            for (const auto& [other, number] : pins.pinNames) {
              if (number == n) FailLine("pin " + std::to_string(n) + " is already '" + other + "'");
            }
            pins.pinNames[name] = static_cast<int>(n);
          } while (c.Accept(","));
        } else if (key.IsKeyword("adapter")) {
          pins.desc.adapter = static_cast<uint8_t>(c.Integer(g_, "an adapter flag", 0, 255));
        } else if (key.IsKeyword("list") || key.IsKeyword("var")) {
          // Only the pointer is kept for the second pass. The return skips ExpectEnd, which would
          // object to the tokens that have not been read yet.
          later.push_back(&line);
          return;
        } else {
          FailLine("unknown pin-set entry " + Describe(key) +
                   " (expected count, pin, list, var or adapter)");
        }
        c.ExpectEnd();
      });
    });
    // After a bad head the second pass is left out, so lists and variables are not looked at.
    if (!ok) return next;
    pins.incomplete = AnyFailed(open, next - 1);
    // A missing count is replaced by the full socket, so that the lists and variables can still be
    // checked without a range error for every pin. If a line of the block was unreadable, the
    // count may have stood there and no error is given.
    if (pins.desc.pinCount == 0) {
      if (!pins.incomplete) Error(pins.line, "pin set '" + pins.name + "' has no 'count'");
      pins.desc.pinCount = kSocketPositions;
    }
    // This has to wait for the end of the first pass, because `count` may stand below the pins.
    for (const auto& [name, number] : pins.pinNames) {
      if (number > pins.desc.pinCount) {
        Error(pins.line, "pin '" + name + "' is number " + std::to_string(number) + " of a " +
                             std::to_string(pins.desc.pinCount) + "-pin device");
      }
    }
    for (const SourceLine* line : later)
      Guard(*line, [&] { PinsLine(pins, *line); });
    std::string problem;
    // The description as a whole is checked after the second pass, when lists and variables are
    // in. An incomplete set is left out, since what it lacks may stand on the unreadable line.
    if (!pins.incomplete && !zx::CheckPinDesc(pins.desc, &problem)) Error(pins.line, problem);
    g_.pinSets.push_back(std::move(pins));
    return next;
  }

  // A device pin by number (1 to the count) or by name: counted from 0.
  uint8_t PinRef(const PinSet& pins, Cursor& c) {
    const Token& t = c.Next("a pin");
    int64_t n = 0;
    // A pin name of this set comes before a constant of the same name.
    if (t.kind == TokenKind::kIdent && pins.pinNames.count(t.text)) {
      n = pins.pinNames.at(t.text);
    } else if (t.kind == TokenKind::kIdent && !g_.Find(t.text)) {
      FailUnknown(g_, t.text, "unknown pin '" + t.text + "'");
    } else {
      n = TokenInteger(g_, t, "a pin");
    }
    CheckRange(n, "pin", 1, pins.desc.pinCount);
    // The source counts pins from 1, the description from 0, so pin 1 is stored as 0. The range
    // check above excludes 0, which keeps the subtraction from wrapping.
    return static_cast<uint8_t>(n - 1);
  }

  void PinsLine(PinSet& pins, const SourceLine& line) {
    Cursor c(line);
    const Token& key = c.Next("");
    if (key.IsKeyword("list")) {
      const Symbol* list = SymbolOf(c.Next("a pin list"), SymbolKind::kPinList, "a pin list");
      // Each list is filled by one line of the pin set; a second line is refused rather than
      // appended.
      for (const TPinGroup& g : pins.desc.groups) {
        if (g.listIndex == list->value) FailLine("pin list '" + list->name + "' is already filled");
      }
      c.Expect("=");
      TPinGroup group;
      group.listIndex = static_cast<uint16_t>(list->value);
      // The list runs to the end of the line with optional commas, so "1, 2 3" gives three pins.
      // Nothing can be left over, and therefore this branch needs no ExpectEnd.
      while (!c.AtEnd()) {
        group.pins.push_back(PinRef(pins, c));
        c.Accept(",");
      }
      if (group.pins.empty()) FailLine("pin list '" + list->name + "' needs at least one pin");
      pins.desc.groups.push_back(std::move(group));
    } else {
      const Symbol* var = SymbolOf(c.Next("a pin variable"), SymbolKind::kPinVar, "a pin variable");
      for (const TPinAssign& a : pins.desc.assigns) {
        if (a.pinVar == var->value)
          FailLine("pin variable '" + var->name + "' is already assigned");
      }
      c.Expect("=");
      TPinAssign assign;
      assign.pinVar = static_cast<uint16_t>(var->value);
      assign.pin = PinRef(pins, c);
      pins.desc.assigns.push_back(assign);
      c.ExpectEnd();
    }
  }

  // ---- Address tables ----

  // xaddress NAME [= id] {
  //   total N                          ; the address total (default: the addresses listed)
  //   unit TAG, MASK : A, B to C, ...  ; a unit: its tag, data mask and cell addresses
  // }
  size_t AddressTableBlock(size_t open) {
    AddressTable table;
    table.line = lines_[open].line;
    bool ok = false;
    Guard(lines_[open], [&] {
      Cursor c(lines_[open]);
      c.Next("");
      table.name = c.Ident("an address-table name");
      if (c.Accept("=")) {
        table.id = static_cast<uint16_t>(c.Integer(g_, "an address-table id", 1, 0xFFFF));
      }
      c.Expect("{");
      c.ExpectEnd();
      if (g_.FindAddressTable(table.name)) {
        FailLine("address table '" + table.name + "' is already defined");
      }
      ok = true;
    });
    const size_t next = ForBlock(open, [&](size_t j, size_t) {
      const SourceLine& line = lines_[j];
      if (IsOpening(line)) {
        Error(line.line, "a block cannot stand inside an address table");
        return;
      }
      Guard(line, [&] { AddressTableLine(table, line); });
    });
    // A table with a bad head is not stored, although its lines were read for their errors.
    if (ok) g_.addressTables.push_back(std::move(table));
    return next;
  }

  void AddressTableLine(AddressTable& table, const SourceLine& line) {
    Cursor c(line);
    const Token& key = c.Next("an address-table entry");
    if (key.IsKeyword("total")) {
      table.total = static_cast<uint16_t>(c.Integer(g_, "an address total", 0, 0xFFFF));
    } else if (key.IsKeyword("unit")) {
      AddressUnit unit;
      unit.tag = static_cast<uint16_t>(c.Integer(g_, "a unit tag", 0, 0xFFFF));
      c.Expect(",");
      unit.mask = static_cast<uint32_t>(c.Integer(g_, "a data mask", 0, 0xFFFFFFFF));
      c.Expect(":");
      do {
        const int64_t from = c.Integer(g_, "a cell address", 0, 0xFFFF);
        int64_t to = from;
        // The start is the lower limit for the end, so a range that runs backwards is refused. "16
        // to 19" adds the four cells 16, 17, 18 and 19.
        if (c.AcceptKeyword("to")) to = c.Integer(g_, "a cell address", from, 0xFFFF);
        // The 64-bit counter matters: a 16-bit one would wrap from 0xFFFF to 0 and never pass an
        // upper end of 0xFFFF.
        for (int64_t a = from; a <= to; ++a)
          unit.addresses.push_back(static_cast<uint16_t>(a));
      } while (c.Accept(","));
      // The limit applies to the expanded list, across all ranges of the unit.
      if (unit.addresses.size() > 0xFFFF) FailLine("a unit holds at most 65535 addresses");
      table.units.push_back(std::move(unit));
    } else {
      FailLine("unknown address-table entry " + Describe(key) + " (expected total or unit)");
    }
    c.ExpectEnd();
  }

  // ---- Fuse codes and POF templates ----

  // "fusecode NAME [= id] {" or "pof NAME [= id] {": the name, the id and the '{'; false
  // after an error.
  template <class T>
  bool NamedBlockHead(size_t open, T& item, const char* what,
                      const std::function<bool(const std::string&)>& exists) {
    bool ok = false;
    Guard(lines_[open], [&] {
      Cursor c(lines_[open]);
      c.Next("");
      item.name = c.Ident((std::string("a ") + what + " name").c_str());
      // The highest id here is 0x7FFF, lower than the 0xFFFF allowed for routines, families, pin
      // sets and devices. An id left at 0 is filled in by AssignIds.
      if (c.Accept("=")) {
        item.id = static_cast<uint16_t>(
            c.Integer(g_, (std::string("a ") + what + " id").c_str(), 1, 0x7FFF));
      }
      c.Expect("{");
      c.ExpectEnd();
      ok = true;
    });
    item.line = lines_[open].line;
    // `exists` searches the list that belongs to the item's type. The test stands outside Guard,
    // so it reports through Error instead of throwing.
    if (ok && exists(item.name)) {
      Error(item.line, std::string(what) + " '" + item.name + "' is already defined");
      ok = false;
    }
    return ok;
  }

  size_t FuseCodeBlock(size_t open) {
    FuseCodeSource code;
    const bool ok = NamedBlockHead(open, code, "fuse code", [&](const std::string& name) {
      return g_.FindFuseCode(name) != nullptr;
    });
    const size_t next = ForBlock(open, [&](size_t j, size_t) {
      const SourceLine& line = lines_[j];
      if (IsOpening(line)) {
        Error(line.line, "a block cannot stand inside a fuse code");
        return;
      }
      Guard(line, [&] {
        Cursor c(line);
        // Each line appends to the same instruction list, so the order of the lines is the order
        // of the program. Whether the whole makes a valid fuse code is checked in Resolve.
        FuseCodeLine(g_, c, code.instructions);
      });
    });
    if (ok) g_.fuseCodes.push_back(std::move(code));
    return next;
  }

  size_t PofBlock(size_t open) {
    PofTemplateSource pof;
    const bool ok = NamedBlockHead(open, pof, "POF template", [&](const std::string& name) {
      return g_.FindPofTemplate(name) != nullptr;
    });
    const size_t next = ForBlock(open, [&](size_t j, size_t) {
      const SourceLine& line = lines_[j];
      if (IsOpening(line)) {
        Error(line.line, "a block cannot stand inside a POF template");
        return;
      }
      Guard(line, [&] {
        Cursor c(line);
        // The template takes shape line by line; Resolve checks it as a whole later.
        PofTemplateLine(g_, c, pof);
      });
    });
    if (ok) g_.pofTemplates.push_back(std::move(pof));
    return next;
  }

  // ---- Devices ----

  size_t DeviceBlock(size_t open) {
    Device device;
    device.line = lines_[open].line;
    bool ok = false;
    Guard(lines_[open], [&] {
      Cursor c(lines_[open]);
      c.Next("");
      device.name = c.String("a device name");
      if (c.Accept("="))
        device.id = static_cast<uint16_t>(c.Integer(g_, "a device-record id", 1, 0xFFFF));
      c.Expect("{");
      c.ExpectEnd();
      // Device names are quoted strings and compared exactly, so two names that differ only in
      // case are two devices.
      for (const Device& d : g_.devices) {
        if (d.name == device.name) FailLine("device \"" + device.name + "\" is already defined");
      }
      ok = true;
    });
    const size_t next = ForBlock(open, [&](size_t j, size_t) {
      const SourceLine& line = lines_[j];
      if (IsOpening(line)) {
        Error(line.line, "a block cannot stand inside a device");
        return;
      }
      Guard(line, [&] { DeviceLine(device, line); });
    });
    device.incomplete = AnyFailed(open, next - 1);
    if (ok) g_.devices.push_back(std::move(device));
    return next;
  }

  // Checks entries one at a time and stores them. Whether they fit together is left to
  // CheckDevice, because the record kind and the items named may still follow.
  void DeviceLine(Device& device, const SourceLine& line) {
    Cursor c(line);
    const Token& key = c.Next("a device entry");
    const auto u32 = [&](const char* what) {
      return static_cast<uint32_t>(c.Integer(g_, what, 0, 0xFFFFFFFF));
    };
    if (key.IsKeyword("record")) {
      static const std::pair<const char*, RecordKind> kKinds[] = {
          {"dev", RecordKind::kDev},
          {"memory", RecordKind::kMemory},
          {"qxmemory", RecordKind::kQxMemory},
          {"addtab", RecordKind::kAddTab},
          {"dblbuf", RecordKind::kDoubleBuffer},
          {"xilinx", RecordKind::kXilinx},
          {"logic", RecordKind::kLogic},
          {"pof", RecordKind::kPof},
          {"poffuse", RecordKind::kPofFuse}};
      const Token& kind = c.Next("a record kind");
      // Searches the table above for the kind's keyword, without regard to case. A new record kind
      // needs a row there and its name in the message below.
      const auto it = std::find_if(std::begin(kKinds), std::end(kKinds),
                                   [&](const auto& k) { return kind.IsKeyword(k.first); });
      if (it == std::end(kKinds)) {
        FailLine(
            "unknown record kind " + Describe(kind) +
            " (expected dev, memory, qxmemory, addtab, dblbuf, xilinx, logic, pof or poffuse)");
      }
      device.kind = it->second;
    } else if (key.IsKeyword("family")) {
      device.family = c.Ident("a family name");
    } else if (key.IsKeyword("pins")) {
      device.pins = c.Ident("a pin-set name");
    } else if (key.IsKeyword("blank")) {
      device.blank = static_cast<uint8_t>(c.Integer(g_, "a blank byte", 0, 255));
    } else if (key.IsKeyword("size")) {
      device.sizeWords = u32("a size in words");
    } else if (key.IsKeyword("width")) {
      device.widthBits = static_cast<uint16_t>(c.Integer(g_, "a word width in bits", 1, 32));
    } else if (key.IsKeyword("buffer")) {
      device.bufferBytes = u32("a buffer size in bytes");
    } else if (key.IsKeyword("sectors")) {
      device.normalItem = u32("a sector item");
      // The comma between the two values is optional, but both values are required.
      c.Accept(",");
      device.configItem = u32("a sector item");
    } else if (key.IsKeyword("addresstable")) {
      device.addressTable =
          static_cast<uint16_t>(c.Integer(g_, "an address-table index", 0, 0xFFFF));
    } else if (key.IsKeyword("second")) {
      device.secondSize = u32("a second-buffer size in words");
      c.Accept(",");
      device.secondWidth = static_cast<uint16_t>(c.Integer(g_, "a word width in bits", 1, 32));
    } else if (key.IsKeyword("xaddress")) {
      device.xaddress = c.Ident("an address-table name");
    } else if (key.IsKeyword("ncmap")) {
      std::array<uint8_t, 24> map{};
      // All 24 bytes must be on the line, with or without commas; a shorter map fails when the
      // next byte is missing. The map is stored only once it is complete.
      for (size_t i = 0; i < map.size(); ++i) {
        if (i > 0) c.Accept(",");
        map[i] = static_cast<uint8_t>(
            c.Integer(g_, "a byte of the 24-byte unconnected-pin map", 0, 255));
      }
      device.ncMap = map;
    } else if (key.IsKeyword("fuses")) {
      device.fuseCount = u32("a fuse count");
    } else if (key.IsKeyword("fusecode")) {
      // The names may be listed on one line only. A second `fusecode` line is an error and does
      // not extend the list.
      if (!device.fuseCodes.empty()) FailLine("the fuse codes are already given");
      do {
        device.fuseCodes.push_back(c.Ident("a fuse-code name"));
      } while (c.Accept(","));
    } else if (key.IsKeyword("efield") || key.IsKeyword("ufield")) {
      // Both fields have the same form, a count and then the name of a fuse code, so one branch
      // fills either pair.
      const bool e = key.IsKeyword("efield");
      (e ? device.eFieldCount : device.uFieldCount) = u32("a fuse count");
      c.Expect(",");
      (e ? device.eFieldCode : device.uFieldCode) = c.Ident("a fuse-code name");
    } else if (key.IsKeyword("template")) {
      device.pofTemplate = c.Ident("a POF template name");
    } else if (key.IsKeyword("list")) {
      // `list` may be repeated, and each one adds another database entry for the same device.
      device.listings.push_back(ListingLine(device, c));
    } else {
      FailLine("unknown device entry " + Describe(key) +
               " (expected record, family, pins, blank, size, width, buffer, sectors, "
               "addresstable, second, xaddress, ncmap, fuses, fusecode, efield, ufield, template "
               "or list)");
    }
    c.ExpectEnd();
  }

  // list "Vendor" ["Name"] [maker N] [code N] [idtable N] [category EPROM|PROM|PLD|MPU|N]
  //      [adapter N] [note N] [level N] [tenth N] [further N, N]
  Listing ListingLine(const Device& device, Cursor& c) {
    Listing l;
    l.line = c.Line();
    l.vendor = c.String("a vendor name");
    std::string name = device.name;
    // A second string replaces the device's own name for this listing, so that one record can be
    // listed under several names.
    if (!c.AtEnd() && c.Peek("").kind == TokenKind::kString) name = c.Next("").text;
    if (l.vendor.empty() || l.vendor.size() >= TVendor::kNameSize - 1) {
      FailLine("a vendor name has 1 to " + std::to_string(TVendor::kNameSize - 2) + " characters");
    }
    // The length is checked here rather than at the device's head, because only the name that goes
    // into the database has this limit.
    if (name.empty() || name.size() >= TDevice::kNameSize - 1) {
      FailLine("a device name in the database has 1 to " + std::to_string(TDevice::kNameSize - 2) +
               " characters");
    }
    TDevice& e = l.entry;
    e.SetName(name.c_str());
    const auto u16 = [&](const char* what) {
      return static_cast<uint16_t>(c.Integer(g_, what, 0, 0xFFFF));
    };
    const auto s16 = [&](const char* what) {
      return static_cast<int32_t>(c.Integer(g_, what, -0x8000, 0x7FFF));
    };
    while (!c.AtEnd()) {
      const Token& key = c.Next("");
      if (key.IsKeyword("maker")) {
        e.makerCode = u16("a maker code");
      } else if (key.IsKeyword("code")) {
        e.deviceCode = u16("a device code");
      } else if (key.IsKeyword("idtable")) {
        e.idTableIndex = u16("an identification-table index");
      } else if (key.IsKeyword("category")) {
        static const char* const kCategories[] = {"EPROM", "PROM", "PLD", "MPU"};
        // The token is only peeked at, so that one which is no category name is still there for
        // the numeric form below. The name's position in the table is its code: EPROM 0, PROM 1,
        // PLD 2, MPU 3.
        const Token& t = c.Peek("a category");
        const auto it = std::find_if(std::begin(kCategories), std::end(kCategories),
                                     [&](const char* k) { return t.IsKeyword(k); });
        if (it != std::end(kCategories)) {
          c.Next("");
          e.category = static_cast<int32_t>(it - std::begin(kCategories));
        } else {
          e.category = s16("a category");
        }
      } else if (key.IsKeyword("adapter")) {
        e.adapterIndex = s16("an adapter index");
      } else if (key.IsKeyword("note")) {
        e.noteIndex = s16("a note index");
      } else if (key.IsKeyword("level")) {
        e.levelMask = u16("a required-level mask");
      } else if (key.IsKeyword("tenth")) {
        e.tenthWord = s16("a value");
      } else if (key.IsKeyword("further")) {
        e.further1 = static_cast<uint32_t>(c.Integer(g_, "a value", 0, 0xFFFFFFFF));
        c.Accept(",");
        e.further2 = static_cast<uint32_t>(c.Integer(g_, "a value", 0, 0xFFFFFFFF));
      } else {
        FailLine("unknown database entry " + Describe(key) +
                 " (expected maker, code, idtable, category, adapter, note, level, tenth or "
                 "further)");
      }
    }
    return l;
  }

  // ---- After parsing: ids, references, routines ----

  template <class T>
  void AssignIds(std::vector<T>& items, uint16_t T::*id, const char* what) {
    // Ids written in the source are collected and checked first, so that the second pass can avoid
    // all of them, including those of items further down.
    std::set<uint16_t> used;
    for (const T& item : items) {
      // 0 means that none was given; an id in the source starts at 1.
      if (item.*id == 0) continue;
      if (!used.insert(item.*id).second) {
        Error(item.line, std::string(what) + " id " + std::to_string(item.*id) + " is used twice");
      }
    }
    uint16_t next = 1;
    for (T& item : items) {
      if (item.*id != 0) continue;
      // The lowest free ids are handed out in source order: the ids 0, 2, 0 become 1, 2, 3.
      while (used.count(next))
        ++next;
      item.*id = next;
      used.insert(next);
    }
  }

  // The order matters: ids come first, then assembly, then the device checks, which read the pin
  // variables, pin lists and settings that assembly collected. Running CheckDevice before the
  // routines are assembled would find those sets empty and miss what is lacking.
  void Resolve() {
    AssignIds(g_.routines, &Routine::id, "routine");
    AssignIds(g_.families, &Family::id, "family");
    AssignIds(g_.pinSets, &PinSet::id, "pin-set");
    AssignIds(g_.devices, &Device::id, "device-record");
    AssignIds(g_.addressTables, &AddressTable::id, "address-table");
    AssignIds(g_.fuseCodes, &FuseCodeSource::id, "fuse-code");
    AssignIds(g_.pofTemplates, &PofTemplateSource::id, "POF template");
    // The fuse code is built only to see whether it can be; the result is dropped and just the
    // problem is reported.
    for (const FuseCodeSource& f : g_.fuseCodes) {
      TFuseCode code;
      std::string problem;
      if (!MakeFuseCode(f, code, &problem)) Error(f.line, problem);
    }
    for (const PofTemplateSource& p : g_.pofTemplates) {
      TPOFCoreCode pof;
      std::string problem;
      if (!MakePofTemplate(p, pof, &problem)) Error(p.line, problem);
    }
    uint16_t nextNc = 1;
    // Unconnected-pin maps are numbered from 1, counting only the devices that have one.
    for (Device& d : g_.devices) {
      if (d.ncMap) d.ncId = nextNc++;
    }

    // The result is not tested, since a failure is already recorded in the diagnostics, whose
    // count decides the outcome.
    for (Routine& r : g_.routines)
      AssembleRoutine(g_, r, diagnostics_, baseDir_);

    // The sizes are taken after parsing, when every symbol has been declared.
    const KernelSizes sizes = g_.Sizes();
    const TKernelLimits limits{sizes.settings, sizes.buffers, sizes.pinLists, sizes.pinVars,
                               sizes.blocks};
    for (const PinSet& p : g_.pinSets) {
      std::string problem;
      if (!p.incomplete && !zx::CheckPinDescForKernel(p.desc, limits, &problem))
        Error(p.line, "pin set '" + p.name + "': " + problem);
    }
    for (const Family& f : g_.families) {
      for (const FamilyBinding& b : f.bindings) {
        const Routine* r = g_.FindRoutine(b.routine);
        // A name that stood on an unreadable line is passed over, because the routine may have
        // been defined there.
        if (!r && !g_.doubtfulNames.count(b.routine))
          Error(b.line, "unknown routine '" + b.routine + "'");
      }
    }
    for (Device& d : g_.devices)
      CheckDevice(d);
  }

  void CheckDevice(Device& d) {
    // A line of the device, its family or its pin set that could not be read may have given
    // what would be missing here: its error stands for all of them.
    if (d.incomplete) return;
    // The pointer is null both when no family was named and when the name is unknown; the tests
    // below tell the two apart. Pins are treated the same way.
    const Family* family = d.family.empty() ? nullptr : g_.FindFamily(d.family);
    const PinSet* pins = d.pins.empty() ? nullptr : g_.FindPins(d.pins);
    const std::string where = "device \"" + d.name + "\": ";
    if (d.family.empty())
      Error(d.line, where + "no 'family'");
    else if (!family && !g_.doubtfulNames.count(d.family))
      Error(d.line, where + "unknown family '" + d.family + "'");
    if (d.pins.empty())
      Error(d.line, where + "no 'pins'");
    else if (!pins && !g_.doubtfulNames.count(d.pins))
      Error(d.line, where + "unknown pin set '" + d.pins + "'");

    CheckLogicRecord(d, where);
    const bool memory = IsMemoryRecord(d.kind);
    if (memory) {
      // Widths are rounded up to whole bytes: 8 bits take 1 byte, 9 bits take 2.
      const uint64_t cellBytes = (d.widthBits + 7u) / 8u;
      if (d.sizeWords == 0) Error(d.line, where + "a memory device needs its 'size' in words");
      // The product is formed in 64 bits, because 0x80000000 words of 32 bits already need
      // 0x200000000 bytes, which is more than 32 bits hold.
      const uint64_t needed = static_cast<uint64_t>(d.sizeWords) * cellBytes;
      // A buffer size of 0 means "as large as the data", and the computed size is written back
      // into the device. A size given in the source may be larger than the data but not smaller.
      if (d.bufferBytes == 0) {
        if (needed > 0xFFFFFFFFull) Error(d.line, where + "the device's data do not fit 32 bits");
        d.bufferBytes = static_cast<uint32_t>(needed);
      } else if (d.bufferBytes < needed) {
        Error(d.line, where + "a buffer of " + std::to_string(d.bufferBytes) +
                          " bytes cannot hold " + std::to_string(needed) + " bytes of data");
      }
    }
    if (d.kind == RecordKind::kDoubleBuffer && d.secondSize == 0)
      Error(d.line, where + "a dblbuf record needs 'second <size>, <width>'");
    if (d.kind == RecordKind::kXilinx) {
      const AddressTable* table = d.xaddress.empty() ? nullptr : g_.FindAddressTable(d.xaddress);
      if (d.xaddress.empty()) {
        Error(d.line, where + "a xilinx record needs 'xaddress <table>'");
      } else if (!table) {
        Error(d.line, where + "unknown address table '" + d.xaddress + "'");
      } else {
        for (const AddressUnit& u : table->units) {
          for (uint16_t a : u.addresses) {
            // Cells count from 0, so the highest valid one is sizeWords - 1.
            if (a >= d.sizeWords) {
              Error(d.line, where + "address table '" + d.xaddress + "' names cell " +
                                std::to_string(a) + ", past the device's last cell");
              // This leaves only the loop over one unit's addresses, so each unit reports at most
              // its first bad cell.
              break;
            }
          }
        }
      }
    } else if (!d.xaddress.empty()) {
      Error(d.line, where + "'xaddress' belongs to a xilinx record");
    }
    if (d.listings.empty()) Error(d.line, where + "no database entry ('list \"Vendor\"')");

    // The checks below compare the family with the pin set and need both in full. With a part
    // missing they would report gaps that follow from an earlier error.
    if (!family || !pins || family->incomplete || pins->incomplete) return;
    // Every pin variable and pin list the family's routines name must be laid by the pins.
    for (const FamilyBinding& b : family->bindings) {
      const Routine* r = g_.FindRoutine(b.routine);
      // Resolve has dealt with unknown routines already.
      if (!r) continue;
      for (int v : r->pinVars) {
        const bool laid = std::any_of(pins->desc.assigns.begin(), pins->desc.assigns.end(),
                                      [&](const TPinAssign& a) { return a.pinVar == v; });
        if (!laid) {
          Error(d.line, where + "routine '" + r->name + "' uses pin variable '" +
                            SymbolName(SymbolKind::kPinVar, v) + "', which pin set '" + pins->name +
                            "' does not assign");
        }
      }
      // A setting has to be given by the family itself, while pin variables and pin lists have to
      // come from the pin set.
      for (int slot : r->settings) {
        const bool given = std::any_of(family->settings.begin(), family->settings.end(),
                                       [&](const FamilySetting& f) { return f.slot == slot; });
        if (!given) {
          Error(d.line, where + "routine '" + r->name + "' uses setting '" +
                            SymbolName(SymbolKind::kSetting, slot) + "', which family '" +
                            family->name + "' does not set");
        }
      }
      for (int l : r->pinLists) {
        // Pin list 0 also counts as filled when list 1 is; for other lists only the list itself
        // counts.
        const bool laid = pins->desc.LastGroup(static_cast<uint16_t>(l)) != nullptr ||
                          (l == 0 && pins->desc.LastGroup(1) != nullptr);
        if (!laid) {
          Error(d.line, where + "routine '" + r->name + "' uses pin list '" +
                            SymbolName(SymbolKind::kPinList, l) + "', which pin set '" +
                            pins->name + "' does not fill");
        }
      }
    }
  }

  // The fuse codes and POF template a logic record names.
  void CheckLogicRecord(const Device& d, const std::string& where) {
    const bool logic = d.kind == RecordKind::kLogic;
    const bool pof = d.kind == RecordKind::kPof || d.kind == RecordKind::kPofFuse;
    // Records outside the logic and POF kinds may carry none of these entries, and nothing further
    // applies to them.
    if (!logic && !pof) {
      if (!d.fuseCodes.empty() || d.fuseCount || d.eFieldCount || d.uFieldCount ||
          !d.pofTemplate.empty()) {
        Error(d.line, where + "fuses, fuse codes and POF templates belong to logic records");
      }
      return;
    }
    const auto fuseCode = [&](const std::string& name) {
      if (!g_.FindFuseCode(name)) Error(d.line, where + "unknown fuse code '" + name + "'");
    };
    if (logic) {
      if (d.fuseCount == 0) Error(d.line, where + "a logic record needs its 'fuses' count");
      if (d.fuseCodes.empty() || d.fuseCodes.size() > static_cast<size_t>(10))
        Error(d.line, where + "a logic record names 1 to 10 fuse codes");
      if (!d.pofTemplate.empty()) Error(d.line, where + "a logic record has no POF template");
      // The field's fuse code is looked up only when its count is nonzero; with a count of 0 the
      // name is not checked.
      if (d.eFieldCount) fuseCode(d.eFieldCode);
      if (d.uFieldCount) fuseCode(d.uFieldCode);
    } else {
      if (d.pofTemplate.empty())
        Error(d.line, where + "a POF record needs its 'template'");
      else if (!g_.FindPofTemplate(d.pofTemplate))
        Error(d.line, where + "unknown POF template '" + d.pofTemplate + "'");
      // A poffuse record names exactly one fuse code, a pof record none; other numbers are an
      // error in both directions.
      const size_t codes = d.kind == RecordKind::kPofFuse ? 1 : 0;
      if (d.fuseCodes.size() != codes) {
        Error(d.line, where + (codes ? "a poffuse record names one fuse code"
                                     : "a pof record names no fuse code"));
      }
      if (d.fuseCount || d.eFieldCount || d.uFieldCount)
        Error(d.line, where + "a POF record has no fuse counts");
    }
    // Reached for logic and POF records alike, so unknown names are reported even when their
    // number is wrong.
    for (const std::string& name : d.fuseCodes)
      fuseCode(name);
  }

  std::string SymbolName(SymbolKind kind, int64_t value) const {
    // The reverse of Find, for messages. AddSymbol keeps an index unique within its kind, so the
    // first match is the only one; an index without a symbol is shown as a number.
    for (const Symbol& s : g_.symbols) {
      if (s.kind == kind && s.value == value) return s.name;
    }
    return std::to_string(value);
  }

  // The file name, output, diagnostics and base directory are held by reference and have to
  // outlive the parser.
  const std::string& file_;
  GroupScript& g_;
  Diagnostics& diagnostics_;
  const std::string& baseDir_;
  std::vector<SourceLine> lines_;
  // One running index per SymbolKind, addressed by the enum's value and starting at 0. The array
  // must grow when a kind is added.
  int64_t nextIndex_[7] = {};
};

}  // namespace

bool ParseGroupSource(const std::string& file, std::string_view text, GroupScript& out,
                      Diagnostics& diagnostics, const std::string& baseDir) {
  // Comparing counts instead of asking HasErrors lets several sources share one Diagnostics:
  // earlier errors do not make this one fail. Errors beyond the message limit still count, and so
  // do those from Tokenize. `out` is filled as far as possible even on failure.
  const size_t before = diagnostics.Count();
  GroupParser(file, out, diagnostics, baseDir).Run(Tokenize(file, text, diagnostics));
  return diagnostics.Count() == before;
}

bool LoadGroupSource(const std::string& path, GroupScript& out, Diagnostics& diagnostics) {
  // Read in binary, so carriage returns may arrive in the text; the lexer skips them as blanks.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    diagnostics.Error(path, 0, "cannot open the file");
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // The slash stays at the end of the directory, so that a name can be appended directly:
  // "src/x.rez" gives "src/". A path without a slash gives an empty directory.
  const size_t slash = path.rfind('/');
  const std::string baseDir =
      slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return ParseGroupSource(path, text.str(), out, diagnostics, baseDir);
}

}  // namespace zx::tools
