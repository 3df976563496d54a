#!/usr/bin/env python3
"""Checks of the fault runner itself: the rules, the list of equivalent faults, its reading of
test output, the confirmation of a failure as ctest runs the test, and the verdicts. ctest runs
it under the label `tools`; it needs nothing but Python and, for the code-reach check, a C
compiler (skipped without one)."""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fault_runner as fr  # noqa: E402


class SourceTree(unittest.TestCase):
    """A scratch source tree that the rules read (fr.REPO_SRC)."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="fault-runner-test-")
        self.saved = fr.REPO_SRC
        fr.REPO_SRC = self.root

    def tearDown(self):
        fr.REPO_SRC = self.saved
        shutil.rmtree(self.root, ignore_errors=True)

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))


class Rules(SourceTree):
    def test_only_code_is_changed_and_each_fault_has_its_own_id(self):
        self.write("lib/a.cpp", """\
            // if (a < b) return 1;
            const char* kText = "x < y && z";
            int F(int a, int b) {
              if (a < b) return 1;
              flag = flag || a;
              flag = flag || a;
              return 0;
            }
            """)
        faults = fr.faults_in_file("lib/a.cpp")
        self.assertTrue(faults)
        self.assertEqual({f["line"] for f in faults}, {4, 5, 6, 7})
        self.assertEqual(len({f["id"] for f in faults}), len(faults))
        changed = [(f["rule"], f["mutated"].strip()) for f in faults if f["line"] == 4]
        for expected in [("relop-bound", "if (a <= b) return 1;"), ("relop-flip", "if (a >= b) return 1;"),
                         ("negate", "if (!(a < b)) return 1;"), ("cond-false", "if (false) return 1;"),
                         ("const-1", "if (a < b) return 0;")]:
            self.assertIn(expected, changed)
        self.assertIn(("return-value", "return 1;"),
                      [(f["rule"], f["mutated"].strip()) for f in faults if f["line"] == 7])
        # The two equal lines: the same change, two ids, each kept where the line moves.
        logic = [f for f in faults if f["rule"] == "logic"]
        self.assertEqual(len(logic), 2)
        self.assertNotEqual(logic[0]["id"], logic[1]["id"])
        with open(os.path.join(self.root, "lib/a.cpp")) as f:
            self.write("lib/a.cpp", "\n\n" + f.read())
        self.assertEqual([f["id"] for f in fr.faults_in_file("lib/a.cpp")], [f["id"] for f in faults])


class StructuralRules(SourceTree):
    """The rules that read more than one line: each row is a file, a line of it, and the faults
    a rule draws there (an empty list: none)."""

    def faults(self, text, rule):
        self.write("lib/r.cpp", text)
        out = {}
        for f in fr.faults_in_file("lib/r.cpp"):
            if f["rule"] == rule or (rule == "init" and f["rule"].startswith("init-")):
                out.setdefault(f["original"].strip(), []).append(f["mutated"].strip())
        return out

    def check_rows(self, rule, head, rows, tail="}\n"):
        text = head + "".join("  %s\n" % line for line, _ in rows) + tail
        drawn = self.faults(text, rule)
        for line, expected in rows:
            self.assertEqual(sorted(drawn.get(line.strip(), [])), sorted(expected), line)

    def test_arithmetic_operators(self):
        self.check_rows("arith", "void F(int a, int b, int* p) {\n", [
            ("x = a + b;", ["x = a - b;"]),
            ("x = a - b * 2;", ["x = a + b * 2;", "x = a - b / 2;"]),
            ("x = a / b % 3;", ["x = a * b % 3;", "x = a / b * 3;"]),
            ("x = a << 2 | b >> 1;", ["x = a >> 2 | b >> 1;", "x = a << 2 & b >> 1;", "x = a << 2 | b << 1;"]),
            ("x = (a & b) ^ 1;", ["x = (a | b) ^ 1;", "x = (a & b) | 1;"]),
            ("x += a; ", ["x -= a;"]),
            ("flags |= kBit;", ["flags &= kBit;"]),
            ("flags &= ~kBit;", ["flags |= ~kBit;"]),
            ("x <<= 2;", ["x >>= 2;"]),
            ("x %= 7;", ["x *= 7;"]),
            # Unary operators, pointers and references, templates, ->, streams, literals.
            ("int* q = &a;", []),
            ("*p = -a;", []),
            ("std::vector<std::vector<int>> v;", []),
            ("p->x = 1;", []),
            ("if (a && b || !a) ++x;", []),
            ("out << a << b;", []),
            ("s << Name() << \"text\";", []),
            ("std::cerr << a;", []),
            ("name = \"a\" + b;", []),
            ("const char* t = \"a + b\";  // a - b", []),
            ("x++;", []),
        ])

    def test_two_arguments_exchanged(self):
        self.check_rows("swap-args", "void F(int a, int b, int* p, const char* s) {\n", [
            ("Put(a, b);", ["Put(b, a);"]),
            ("Put3(a, b, 7);", ["Put3(b, a, 7);", "Put3(a, 7, b);"]),
            ("x.Move(a + 1, b);", ["x.Move(b, a + 1);"]),
            ("Send({kOne, kTwo}, 7000);", ["Send({kTwo, kOne}, 7000);"]),
            ("Store(std::min(a, b), Other(a, b));", ["Store(Other(a, b), std::min(a, b));", "Store(std::min(a, b), Other(b, a));"]),
            ("int n(a, b);", ["int n(b, a);"]),
            # Equal texts, symmetric callees, kinds that cannot be exchanged, templates.
            ("Put(a, a);", []),
            ("x = std::max(a, b);", []),
            ("Print(kInfo, \"text %d\", a);", []),
            ("Attach(this, a);", []),
            ("Fill(p, 0);", []),
            ("Use(p, a);", []),
            ("Read(s, 4);", []),
            ("Build(std::pair<int, int>(a, b));", ["Build(std::pair<int, int>(b, a));"]),
            ("if (a < b) Go(a);", []),
        ])

    def test_a_declaration_exchanges_nothing(self):
        drawn = self.faults("class C {\n  void Move(int a, int b);\n};\nvoid Move(int a, int b) {\n"
                            "  Go(a, b);\n}\n", "swap-args")
        self.assertEqual(drawn, {"Go(a, b);": ["Go(b, a);"]})

    def test_a_statement_removed(self):
        self.check_rows("drop-stmt", "void F(int a, int* p) {\n  switch (a) {\n", [
            ("case 1: n = 2; break;", ["case 1: break;", "case 1: n = 2;"]),
            ("case 2: return;", ["case 2: {}"]),
            ("case 3: return Value();", ["case 3: {}"]),
            ("default: ++n;", ["default: {}"]),
            # The body of an if whose condition calls: the call stays, its answer is ignored.
            ("if (!Ready()) return;", ["if (!Ready()) {}"]),
            ("if (Failed(a)) break;", ["if (Failed(a)) {}"]),
            ("for (int i = 0; i < a; ++i) { ++n; }", ["for (int i = 0; i < a; ++i) { }"]),
            ("a = 1; b = 2;", ["b = 2;", "a = 1;"]),
            ("delete p;", [";"]),
            ("continue;", [";"]),
            ("items[a + 1] += 2;", [";"]),
            # A condition without a call (cond-false), a whole-line call or assignment
            # (drop-call, drop-assign), declarations, a function's last return.
            ("if (a > 2) return;", []),
            ("Refresh();", []),
            ("n = 2;", []),
            ("int k = 3;", []),
            ("const auto& r = items;", []),
            ("return n;", []),
        ], tail="  }\n}\n")

    def test_an_early_return(self):
        text = textwrap.dedent("""\
            void Plain() {
              Step();
              if (a)
                Other();
              auto f = [&] {
                Inside();
              };
              switch (n) {
                case 1:
                  Work();
                  break;
              }
            }
            bool Check(int a) const {
              Step();
              return a > 0;
            }
            uint32_t Count() {
              Step();
            }
            std::string Name() {
              Step();
            }
            Widget::Widget(int a) : a_(a), b_{2} {
              Step();
            }
            int& Ref() {
              Step();
            }
            """)
        self.write("lib/e.cpp", text)
        drawn = [(f["line"], f["mutated"].strip()) for f in fr.faults_in_file("lib/e.cpp")
                 if f["rule"] == "early-return"]
        self.assertEqual(drawn, [(2, "return; Step();"), (3, "return; if (a)"), (5, "return; auto f = [&] {"),
                                 (8, "return; switch (n) {"), (10, "return; Work();"),
                                 (15, "return false; Step();"), (19, "return 0; Step();"),
                                 (22, "return {}; Step();"), (25, "return; Step();")])

    def test_a_constant_of_an_initialiser(self):
        self.check_rows("init", "struct S {\n", [
            ("int16_t retries = 40;", ["int16_t retries = 0;", "int16_t retries = 80;"]),
            ("int16_t index = -3;", ["int16_t index = -0;", "int16_t index = -6;"]),
            ("double volts = 2.5;", ["double volts = 0.0;", "double volts = 5.0;"]),
            ("float scale{0.5f};", ["float scale{0.0f};", "float scale{1.0f};"]),
            ("void Open(int mode, int tries = 10);", ["void Open(int mode, int tries = 0);",
                                                      "void Open(int mode, int tries = 20);"]),
            ("static constexpr uint8_t kMark = 0x40;", ["static constexpr uint8_t kMark = 0x00;",
                                                        "static constexpr uint8_t kMark = 0x80;"]),
            # 0 and 1 are what const+1 and const-1 give already; storage sizes stay.
            ("int zero = 0;", []),
            ("int one = 1;", []),
            ("uint8_t buffer[16] = {};", []),
            ("void Run(int n);", []),
        ], tail="};\n")
        self.check_rows("init", "enum Mode {\n", [("kFast = 3,", ["kFast = 0,", "kFast = 6,"])], tail="};\n")
        self.check_rows("init", "const Row kRows[] = {\n", [
            ("{0x89, 12},", ["{0x00, 12},", "{0x44, 12},", "{0x89, 0},", "{0x89, 24},"]),  # a byte halves
        ], tail="};\n")
        self.check_rows("init", "void F(int a) {\n", [
            ("const int limit = Clamp(a, 30);", ["const int limit = Clamp(a, 0);",
                                                 "const int limit = Clamp(a, 60);"]),
            ("Packet p(a, 7);", ["Packet p(a, 0);", "Packet p(a, 14);"]),
            ("Send({kStart, 5});", ["Send({kStart, 0});", "Send({kStart, 10});"]),
            # An assignment, a call, a return are no initialisers.
            ("limit = 30;", []),
            ("Wait(30);", []),
            ("return 30;", []),
        ])

    def test_floating_constants_and_subscripts_move_by_one(self):
        drawn = self.faults("double F() {\n  const double v = 2.5 * kScale;\n  return kTables[2];\n}\n",
                            "const+1")
        self.assertEqual(drawn, {"const double v = 2.5 * kScale;": ["const double v = 3.5 * kScale;"],
                                 "return kTables[2];": ["return kTables[3];"]})

    def test_array_sizes_of_declarations_stay(self):
        text = ("void F() {\n  char name[64];\n  const char* const kTexts[4] = {\"a\", \"b\"};\n"
                "  static const uint8_t* kRows[3] = {};\n  int& refs[2];\n  x = a * b[3];\n}\n")
        drawn = self.faults(text, "const+1")
        self.assertEqual(drawn, {"x = a * b[3];": ["x = a * b[4];"]})

    def test_the_new_rules_leave_the_ids_of_the_others(self):
        text = textwrap.dedent("""\
            int F(int a, int b) {
              if (a < b) return a + 1;
              Refresh(a, b);
              flags |= 0x40;
              const int limit = 40;
              return a * limit;
            }
            """)
        self.write("lib/i.cpp", text)
        every = fr.faults_in_file("lib/i.cpp")
        saved = fr.SCAN_RULES
        try:
            fr.SCAN_RULES = ()
            before = fr.faults_in_file("lib/i.cpp")
        finally:
            fr.SCAN_RULES = saved
        self.assertEqual([f for f in every if f["rule"] in {b["rule"] for b in before}], before)
        # Each new rule is a family of its own in the draw.
        old_families = {fr.FAMILIES[f["rule"]] for f in before}
        for rule in ("arith", "swap-args", "drop-stmt", "early-return", "init-zero", "init-double"):
            self.assertNotIn(fr.FAMILIES[rule], old_families, rule)
        self.assertEqual(len(set(fr.FAMILIES.values())), 12)
        # --rules takes rules and families by name.
        self.assertEqual({f["rule"] for f in fr.chosen(every, ["arith", "initialiser"])},
                         {"arith", "init-zero", "init-double"})
        self.assertEqual(fr.chosen(every, []), every)


SWITCHES = """\
bool AddressKey(Key key) {
  switch (key) {
    case Key::kUp:
      return Up();
  }
  return false;
}

bool DataKey(Key key) {
  switch (key) {
    case Key::kDown:
      return Down();
  }
  return false;
}

bool Search(int n) {
  if (n < 1) {
    Reset();
    return false;
  }
  return Find(n);
}
"""


class Equivalents(SourceTree):
    """equivalent.txt: each entry bound to the place of its line by the code lines around it."""

    def setUp(self):
        super().setUp()
        self.write("lib/k.cpp", SWITCHES)
        self.eq_file = os.path.join(self.root, "equivalent.txt")

    def fault(self, line, rule="return-value", path="lib/k.cpp"):
        return next(f for f in fr.faults_in_file(path) if f["line"] == line and f["rule"] == rule)

    def entry(self, line, reason="the switch returns for every key", rule="return-value", kind="equivalent"):
        """The entry of the fault of a line, bound as `bind` binds it."""
        unbound = fr.parse_equivalent(fr.equivalent_line(self.fault(line, rule), kind, reason))
        return fr.bind_entry(unbound)

    def resolve(self, *entries):
        return fr.Equivalents(entries).resolutions()

    def edit(self, line, text, path="lib/k.cpp"):
        with open(os.path.join(self.root, path)) as f:
            lines = f.read().split("\n")
        lines[line - 1] = text
        with open(os.path.join(self.root, path), "w") as f:
            f.write("\n".join(lines))

    def test_an_entry_reads_back_with_pipes_in_its_texts(self):
        self.write("lib/b.cpp", "void G() {\n  flags = flags | kBit;\n  Refresh();\n}\n")
        fault = self.fault(2, "drop-assign", "lib/b.cpp")
        line = fr.equivalent_line(fault, "equivalent", "nobody reads the flag", (1, "0123abcd"))
        self.assertIn(" | lib/b.cpp:2 | @1:0123abcd | drop-assign: flags = flags | kBit; => ; | ", line)
        for text, place in ((line, (1, "0123abcd")),
                            (fr.equivalent_line(fault, "equivalent", "nobody reads the flag"), None)):
            entry = fr.parse_equivalent(text, 7)
            self.assertEqual(entry, fr.Entry(fault["id"], "equivalent", "lib/b.cpp", 2, "drop-assign",
                                             "flags = flags | kBit;", ";", "nobody reads the flag", place, 7))
            self.assertEqual(fr.entry_text(entry), text)
        self.assertIsNone(fr.parse_equivalent("# a comment"))
        self.assertIsNone(fr.parse_equivalent("   "))
        for bad in ["abc | equivalent | lib/b.cpp:2 | drop-call: ; | why",  # no line => faulty line
                    "abc | maybe | lib/b.cpp:2 | drop-call: F(); => ; | why",  # unknown kind
                    "abc | equivalent | lib/b.cpp | drop-call: F(); => ; | why",  # no line number
                    "abc | equivalent | lib/b.cpp:2 | @1:0123abcd | drop-call: F(); => ;",  # no reason
                    "abc | equivalent | lib/b.cpp:2"]:
            with self.assertRaises(ValueError, msg=bad):
                fr.parse_equivalent(bad)

    def test_an_entry_applies_to_its_own_line_alone(self):
        entry = self.entry(14)  # DataKey's return after the switch
        self.assertEqual(entry.place[0], 2)  # one code line each side is AddressKey's too
        table = fr.Equivalents([entry])
        self.assertEqual([r.status for r in table.resolutions()], ["bound"])
        self.assertEqual(table.problems(), [])
        self.assertEqual(table.listed(self.fault(14)), entry)
        for other in (6, 20):  # the same text, the same change, elsewhere
            self.assertIsNone(table.listed(self.fault(other)), other)
        for wrong in [entry._replace(path="lib/c.cpp"), entry._replace(mutated="return 2;"),
                      entry._replace(rule="const+1"), entry._replace(place=(1, "00000000"))]:
            self.assertEqual(self.resolve(wrong)[0].status, "stale", wrong)

    def test_an_entry_whose_line_changed_is_stale_and_moves_nowhere(self):
        # The case: a line near the entry's changes; the same line elsewhere (AddressKey's,
        # the failed search's) does not take the entry over.
        entries = [self.entry(6, "AddressKey's switch returns for every key"), self.entry(14)]
        self.edit(12, "      return Down(key);")
        first, second = self.resolve(*entries)
        self.assertEqual(first.status, "bound")
        self.assertEqual((second.status, second.fault), ("stale", None))
        self.assertIn("its place is gone", second.why)
        self.assertIn("lines 6, 14, 20", second.why)  # where the same change is drawn now
        table = fr.Equivalents(entries)
        self.assertEqual([table.listed(self.fault(n)) for n in (6, 14, 20)], [entries[0], None, None])
        order, records = fr.recheck_order(table, None)
        self.assertEqual([f["line"] for f in order["lib"]], [6])
        self.assertEqual([(r["id"], r["verdict"]) for r in records], [(entries[1].id, "stale")])

    def test_an_entry_stays_bound_to_its_place_when_the_same_line_appears_earlier(self):
        entry = self.entry(14)
        # An identical line with the same code around it appears above: the entry keeps its own
        # line. Its line number and its id (the id counts equal lines) are out of date: reported
        # until `bind` rewrites them, but the entry still applies to its own fault alone.
        self.write("lib/k.cpp", "bool First() {\n  Go();\n  return false;\n}\n\n" + SWITCHES)
        r, = self.resolve(entry)
        self.assertEqual((r.status, r.fault["line"]), ("out-of-date", 19))
        self.assertIn("its line number is out of date: its place is line 19", r.why)
        self.assertIn("its id is out of date", r.why)
        table = fr.Equivalents([entry])
        self.assertEqual(table.listed(self.fault(19)), entry)
        self.assertIsNone(table.listed(self.fault(3)))
        self.assertIsNone(table.listed(self.fault(11)))
        self.assertEqual(len(table.problems()), 1)
        # An earlier line edited into the same text, no line moving: still its own place.
        self.write("lib/k.cpp", SWITCHES.replace("  return Find(n);", "  return false;"))
        r, = self.resolve(entry)
        self.assertEqual((r.status, r.fault["line"]), ("bound", 14))

    def test_an_entry_whose_place_tells_no_line_apart_is_stale(self):
        entry = self.entry(20, "a failed search answers false")
        self.assertEqual(entry.place[0], 1)
        # AddressKey's return after its switch has the same code line on each side now.
        self.edit(5, "    Reset();")
        r, = self.resolve(entry)
        self.assertEqual((r.status, r.fault), ("stale", None))
        self.assertIn("its place is ambiguous: lines 6, 20", r.why)
        self.assertIsNone(fr.Equivalents([entry]).listed(self.fault(20)))
        # Bound again, it takes a wider place, which tells the two apart.
        wider = fr.bind_entry(entry._replace(place=None))
        self.assertGreater(wider.place[0], 1)
        self.assertEqual(self.resolve(wider)[0].status, "bound")

    def test_an_out_of_date_line_number_is_reported_and_rewritten(self):
        entry = self.entry(20, "a failed search answers false")
        self.write("lib/k.cpp", "\n\n// two lines more\n" + SWITCHES)
        r, = self.resolve(entry)
        self.assertEqual(r.status, "out-of-date")
        self.assertEqual(r.why, "its line number is out of date: its place is line 23 (`bind` rewrites it)")
        with open(self.eq_file, "w") as f:
            f.write("# lib\n" + fr.entry_text(entry) + "\n")
        self.assertIn("line number is out of date", self.command("check", code=1))
        self.assertIn("renumbered", self.command("bind"))
        self.assertIn("each bound to their places", self.command("check"))
        self.assertEqual(fr.load_equivalents(self.eq_file).entries[0].line, 23)

    def test_a_duplicate_id_is_refused_with_its_lines(self):
        entry = self.entry(20, "a failed search answers false")
        with open(self.eq_file, "w") as f:
            f.write("# lib\n%s\n%s\n" % (fr.entry_text(entry), fr.entry_text(entry._replace(reason="other"))))
        with self.assertRaises(ValueError) as e:
            fr.load_equivalents(self.eq_file)
        self.assertIn("equivalent.txt:3: id %s is listed on line 2 already" % entry.id, str(e.exception))
        self.assertIn("is listed on line 2 already", self.command("check", code=1))
        # Two ids naming one fault: the second is stale.
        twice = [entry._replace(at=2), entry._replace(id="0" * 12, at=3)]
        self.assertEqual([r.status for r in self.resolve(*twice)], ["bound", "stale"])

    def test_binding_entries_written_without_their_place(self):
        fault = self.fault(14)
        unbound = fr.parse_equivalent(fr.equivalent_line(fault, "equivalent", "why"))
        r, = self.resolve(unbound)
        self.assertEqual(r.status, "unbound")  # it applies where its line number says, reported
        self.assertEqual(fr.bind_entry(unbound), self.entry(14, "why"))
        # A line number that names no such fault, or an id that names another line: refused.
        for wrong, said in [(unbound._replace(line=13), "line 13 draws no such fault (the same change is "
                                                        "drawn at lines 6, 14, 20)"),
                            (unbound._replace(id=self.fault(6)["id"]), "its id names line 6 and its line "
                                                                       "number line 14"),
                            (unbound._replace(path="lib/none.cpp"), "no such file")]:
            with self.assertRaises(ValueError, msg=said) as e:
                fr.bind_entry(wrong)
            self.assertIn(said, str(e.exception))
        self.assertEqual(self.resolve(unbound._replace(line=13))[0].status, "stale")
        # An id that names no fault (the line changed since it was copied) takes the line's.
        self.assertEqual(fr.bind_entry(unbound._replace(id="f" * 12)).id, fault["id"])

    def test_the_bind_command(self):
        bound = self.entry(6, "AddressKey's switch returns for every key")
        with open(self.eq_file, "w") as f:
            f.write("# header\n# lib\n%s\n%s\n# other\nx | equivalent | other/a.cpp:1 | @1:0123abcd | "
                    "drop-call: A(); => ; | why\n" % (
                        fr.entry_text(bound),
                        fr.equivalent_line(self.fault(14), "equivalent", "DataKey's switch returns")))
        new = os.path.join(self.root, "new.txt")
        with open(new, "w") as f:
            f.write("%s\n%s\n%s\n" % (fr.equivalent_line(self.fault(20), "equivalent", "search"),
                                       fr.equivalent_line(self.fault(6), "equivalent", "listed already"),
                                       fr.equivalent_line(dict(self.fault(20), line=19), "equivalent", "wrong")))
        out = self.command("bind", new, code=1)
        self.assertIn("equivalent.txt:4: bound", out)
        self.assertIn("%s:1: added" % new, out)
        self.assertIn("refused: %s:2: %s lib/k.cpp:6 is listed on line 3" % (new, bound.id), out)
        self.assertIn("refused: %s:3: %s lib/k.cpp:19: line 19 draws no such fault" % (new, self.fault(20)["id"]),
                      out)
        self.assertIn("refused: equivalent.txt:6: stale x other/a.cpp:1: its file is gone", out)
        table = fr.load_equivalents(self.eq_file)
        self.assertEqual([(e.path, e.line, e.place is not None) for e in table.entries],
                         [("lib/k.cpp", 6, True), ("lib/k.cpp", 14, True), ("lib/k.cpp", 20, True),
                          ("other/a.cpp", 1, True)])
        with open(self.eq_file) as f:
            self.assertEqual(f.read().split("\n")[4].split(" | ")[2], "lib/k.cpp:20")  # in its section

    def command(self, *args, code=0):
        """Runs a subcommand on this tree and its equivalent.txt; its output."""
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fault_runner.py")
        driver = ("import sys; sys.path.insert(0, %r); import fault_runner as fr; fr.REPO_SRC = fr.REPO = %r; "
                  "fr.EQUIVALENT_FILE = %r; sys.argv = ['fault_runner.py'] + %r; fr.main()"
                  % (os.path.dirname(script), self.root, self.eq_file, list(args)))
        r = subprocess.run([sys.executable, "-B", "-c", driver], cwd=self.root, capture_output=True, text=True)
        self.assertEqual(r.returncode, code, r.stdout + r.stderr)
        return r.stdout + r.stderr

    def test_rechecking_an_entry(self):
        entry = self.entry(20, "why")
        table = fr.Equivalents([entry])
        order, records = fr.recheck_order(table, ["lib"])
        self.assertEqual(records, [])
        self.assertEqual([f["id"] for f in order["lib"]], [entry.id])
        self.assertEqual(fr.recheck_order(table, ["other"]), ({}, []))
        self.assertEqual(fr.recheck_order(table, None, ["0" * 12]), ({}, []))
        self.assertEqual(list(fr.recheck_order(table, None, [entry.id])[0]), ["lib"])
        self.assertEqual(fr.recheck_verdict(entry, "survived", "")[0], "equivalent")
        self.assertEqual(fr.recheck_verdict(entry, "unreached", "")[0], "equivalent")
        for verdict in ("caught", "sanitizer", "tests-only", "non-viable"):
            self.assertEqual(fr.recheck_verdict(entry, verdict, "test_x T.t")[0], "stale", verdict)
        self.assertIn("now caught: test_x T.t", fr.recheck_verdict(entry, "caught", "test_x T.t")[1])

    def test_a_survivor_whose_line_changed_is_gone_never_closed(self):
        self.write("lib/b.cpp", "void G() {\n  flags = flags | kBit;\n  Refresh();\n}\n")
        drop, assign = self.fault(3, "drop-call", "lib/b.cpp"), self.fault(2, "drop-assign", "lib/b.cpp")
        earlier = [dict(drop, folder="lib", verdict="survived"), dict(assign, folder="lib", verdict="survived")]
        self.write("lib/b.cpp", "void G() {\n  flags = flags | kBit;\n  Refresh(false);\n}\n")
        order, gone = fr.faults_by_id(earlier)
        self.assertEqual([f["id"] for f in order["lib"]], [assign["id"]])
        self.assertEqual([(g["id"], g["verdict"]) for g in gone], [(drop["id"], "gone")])
        _, total = fr.tally(gone + [dict(assign, folder="lib", verdict="survived")])
        self.assertEqual((total["gone"], total["survived"]), (1, 1))
        # report: a listed survivor takes its kind only while the entry applies to it
        entry = fr.bind_entry(fr.parse_equivalent(fr.equivalent_line(assign, "equivalent", "why")))
        results = fr.relabel([dict(assign, folder="lib", verdict="survived"),
                              dict(drop, folder="lib", verdict="survived")], fr.Equivalents([entry]))
        self.assertEqual([r["verdict"] for r in results], ["equivalent", "survived"])


class Output(unittest.TestCase):
    def test_which_test_failed(self):
        text = "[ RUN      ] A.One\n[       OK ] A.One\n[ RUN      ] A/B.Two/3\nx.cpp:4: Failure\n" \
               "[  FAILED  ] A/B.Two/3 (1 ms)\n"
        self.assertEqual(fr.failed_test(text), "A/B.Two/3")
        self.assertEqual(fr.failed_test("[ RUN      ] A.One\n==1==ERROR: AddressSanitizer"), "A.One")
        self.assertEqual(fr.failed_test("[ RUN      ] A.One\n[       OK ] A.One\n"), "?")
        self.assertEqual(fr.failed_test(""), "?")
        self.assertEqual(fr.started_tests(text), ["A.One", "A/B.Two/3"])

    def test_how_a_run_failed(self):
        cases = [
            ("x.cpp:12: Failure\nExpected equality", "assertion"),
            ("[  FAILED  ] A.B", "assertion"),
            ("==9==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x6020", "sanitizer"),
            ("==9==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020", "sanitizer"),
            ("==9==ERROR: LeakSanitizer: detected memory leaks", "sanitizer"),
            ("a.cpp:3:9: runtime error: signed integer overflow", "sanitizer"),
            ("SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior a.cpp:3:9", "sanitizer"),
            # A crash ends the program without the sanitizer too.
            ("==9==ERROR: AddressSanitizer: SEGV on unknown address 0x000000000000", "assertion"),
            ("AddressSanitizer:DEADLYSIGNAL\n==9==ERROR: AddressSanitizer: stack-overflow", "assertion"),
            ("a.cpp:98:28: runtime error: member access within null pointer of type 'S'", "assertion"),
            ("a.cpp:98:28: runtime error: load of null pointer of type 'int'", "assertion"),
            ("a.cpp:101:22: runtime error: member call on null pointer of type 'W'", "assertion"),
            ("a.cpp:98:28: runtime error: member call on misaligned address", "sanitizer"),
            ("x.cpp:12: Failure\n==9==ERROR: LeakSanitizer: detected memory leaks", "assertion"),
            ("terminate called after throwing an instance of 'std::bad_alloc'", "assertion"),
        ]
        for text, kind in cases:
            self.assertEqual(fr.classify_output(text), kind, text)

    def test_test_lists_and_shards(self):
        listing = "Running main() from gtest_main.cc\nA.\n  One\n  Two\nP/Q.\n  R/0  # GetParam() = 1\n" \
                  "  DISABLED_S\n"
        tests = fr.parse_test_list(listing)
        self.assertEqual(tests, ["A.One", "A.Two", "P/Q.R/0", "P/Q.DISABLED_S"])
        self.assertEqual(fr.shard_tests(tests, 2, 0), ["A.One", "P/Q.R/0"])
        self.assertEqual(fr.shard_tests(tests, 2, 1), ["A.Two"])

    def test_wrapped_commands_from_the_ctest_file(self):
        text = textwrap.dedent("""\
            add_test([=[ui_end_to_end_xvfb]=] "/usr/bin/xvfb-run" "-a" "-s" "-screen 0 1280x900x24" "/b/tests/test_ui_e2e" "--gtest_filter=EndToEnd.*")
            set_tests_properties([=[ui_end_to_end_xvfb]=] PROPERTIES  ENVIRONMENT "QT_QPA_PLATFORM=xcb;ASAN_OPTIONS=a=1:b=0" LABELS "ui;e2e" WORKING_DIRECTORY "/b/tests" _BACKTRACE_TRIPLES "x")
            add_test([=[usb_under_umockdev]=] "/usr/bin/umockdev-run" "--" "/b/tests/test_usb_libusb")
            """)
        tests = fr.parse_ctest_file(text, "/default")
        self.assertEqual(tests[0], ("ui_end_to_end_xvfb",
                                    ["/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1280x900x24",
                                     "/b/tests/test_ui_e2e", "--gtest_filter=EndToEnd.*"],
                                    {"QT_QPA_PLATFORM": "xcb", "ASAN_OPTIONS": "a=1:b=0"}, "/b/tests"))
        self.assertEqual(tests[1], ("usb_under_umockdev",
                                    ["/usr/bin/umockdev-run", "--", "/b/tests/test_usb_libusb"], {},
                                    "/default"))


# A test program as GoogleTest builds them, driven by FAKE_SPEC: its tests, those that fail,
# those that fail only after another ran in the same process, one that leaks (reported at exit),
# a crash before any test, and a failure that happens once (a file that the first run removes).
FAKE_PROGRAM = r'''#!/usr/bin/env python3
import fnmatch, json, os, sys
spec = json.loads(os.environ["FAKE_SPEC"])
if spec.get("crash_at_start"):
    print("Segmentation fault before main")
    sys.exit(139)
once = spec.get("fails_once")
if once and os.path.exists(once):
    os.remove(once)
    print("[ RUN      ] Flaky.Once\nfake.cpp:1: Failure\n[  FAILED  ] Flaky.Once")
    sys.exit(1)
tests = spec["tests"]
if "--gtest_list_tests" in sys.argv:
    suite = None
    for t in tests:
        s, n = t.split(".")
        if s != suite:
            print(s + ".")
            suite = s
        print("  " + n)
    sys.exit(0)
patterns = [a[len("--gtest_filter="):] for a in sys.argv if a.startswith("--gtest_filter=")]
positive, _, negative = (patterns[0] if patterns else "*").partition("-")
def matches(t, ps):
    return any(fnmatch.fnmatch(t, p) for p in ps.split(":") if p)
selected = [t for t in tests if matches(t, positive or "*") and not matches(t, negative)]
total, index = int(os.environ.get("GTEST_TOTAL_SHARDS", "1")), int(os.environ.get("GTEST_SHARD_INDEX", "0"))
selected = [t for k, t in enumerate(selected) if k % total == index]
ran, failed = [], False
for t in selected:
    print("[ RUN      ] " + t)
    bad = t in spec.get("fail", []) or spec.get("fail_after", {}).get(t) in ran
    ran.append(t)
    if bad:
        print("fake.cpp:10: Failure\n[  FAILED  ] " + t)
        failed = True
        if "--gtest_fail_fast" in sys.argv:
            break
    else:
        print("[       OK ] " + t)
if spec.get("leaks") in ran:
    print("==1==ERROR: LeakSanitizer: detected memory leaks\n    #4 in %s_Test::TestBody()"
          % spec["leaks"].replace(".", "_"))
    sys.exit(1)
sys.exit(1 if failed else 0)
'''


class Confirmation(unittest.TestCase):
    """A failure is confirmed the way ctest runs the test: alone, in a process of its own."""

    def setUp(self):
        self.build = tempfile.mkdtemp(prefix="fault-runner-build-")
        os.makedirs(os.path.join(self.build, "tests"))
        self.program = os.path.join(self.build, "tests", "test_fake")
        with open(self.program, "w", encoding="utf-8") as f:
            f.write(FAKE_PROGRAM)
        os.chmod(self.program, os.stat(self.program).st_mode | stat.S_IXUSR)
        self.spec = {"tests": ["A.First", "A.Second", "B.Third", "B.Fourth"]}

    def tearDown(self):
        shutil.rmtree(self.build, ignore_errors=True)

    def env(self):
        e = dict(os.environ)
        e["FAKE_SPEC"] = json.dumps(self.spec)
        return e

    def verdict(self, wrapped=None, tests_only=False, plain_fails=None, shards=2):
        if wrapped:
            with open(os.path.join(self.build, "tests", "CTestTestfile.cmake"), "w") as f:
                f.write('add_test([=[%s]=] "/usr/bin/env" "WRAPPED=1" "%s")\n' % (wrapped, self.program))
        tests = fr.TestRun(self.build, self.env, jobs=2, shards=shards)
        outcome, confirmation = fr.run_and_confirm(tests, ["test_fake"], {"test_fake": 30})
        return fr.judge(outcome, confirmation, tests_only, plain_fails)

    def test_a_failing_test_is_caught(self):
        self.spec["fail"] = ["B.Third"]
        self.assertEqual(self.verdict(), ("caught", "test_fake B.Third"))
        self.assertEqual(self.verdict(tests_only=True)[0], "tests-only")

    def test_a_test_that_fails_only_after_another_survives(self):
        self.spec["tests"] = ["A.First", "A.Second", "A.Third"]
        self.spec["fail_after"] = {"A.Third": "A.First"}  # the same shard of two
        verdict, detail = self.verdict()
        self.assertEqual(verdict, "survived")
        self.assertIn("did not fail again alone", detail)
        self.assertIn("A.Third", detail)

    def test_a_failure_that_does_not_come_again_does_not_hide_a_later_catch(self):
        # One process: A.Second fails only after A.First and stops it before B.Fourth.
        self.spec["fail_after"] = {"A.Second": "A.First"}
        self.spec["fail"] = ["B.Fourth"]
        self.assertEqual(self.verdict(shards=1), ("caught", "test_fake B.Fourth"))

    def test_a_leak_at_exit_is_traced_to_its_test_and_is_the_sanitizers_catch(self):
        self.spec["leaks"] = "B.Fourth"
        self.assertEqual(self.verdict(), ("sanitizer", "test_fake B.Fourth (only a sanitizer's report)"))
        # The same test run in a build without the sanitizers: a catch only when it fails there.
        for plain_fails, verdict in ((None, "sanitizer"), (False, "sanitizer"), (True, "caught")):
            self.assertEqual(self.verdict(plain_fails=plain_fails)[0], verdict, plain_fails)

    def test_a_crash_before_any_test_is_caught_by_the_test_list(self):
        self.spec["crash_at_start"] = True
        self.assertEqual(self.verdict()[0], "caught")

    def test_a_wrapped_command_is_run_again_alone(self):
        self.spec["fail"] = ["A.Second"]
        with open(os.path.join(self.build, "tests", "CTestTestfile.cmake"), "w") as f:
            f.write('add_test([=[fake_wrapped]=] "/usr/bin/env" "WRAPPED=1" "%s")\n' % self.program)
        tests = fr.TestRun(self.build, self.env, jobs=2, shards=1)
        outcome = tests.pool.run([j for j in tests.jobs("test_fake") if j.name], {"test_fake": 30})
        self.assertEqual((outcome.status, outcome.job.name), ("fail", "fake_wrapped"))
        confirmation = tests.confirm(outcome, {"test_fake": 30})
        self.assertEqual(fr.judge(outcome, confirmation, False), ("caught", "test_fake fake_wrapped A.Second"))
        # A failure that does not happen again is no catch.
        self.spec["fail"] = []
        self.spec["fails_once"] = os.path.join(self.build, "once")
        open(self.spec["fails_once"], "w").close()
        outcome = tests.pool.run([j for j in tests.jobs("test_fake") if j.name], {"test_fake": 30})
        self.assertEqual(outcome.status, "fail")
        verdict, detail = fr.judge(outcome, tests.confirm(outcome, {"test_fake": 30}), False)
        self.assertEqual(verdict, "survived")
        self.assertIn("fake_wrapped", detail)

    def test_a_pass_survives(self):
        self.assertEqual(self.verdict(), ("survived", ""))


@unittest.skipUnless(shutil.which("cc"), "no C compiler")
class CodeReach(unittest.TestCase):
    """A fault in a function no program contains is told apart from one in a program's code."""

    SOURCE = "int used(int x) { return x %s 1; }\nint spare(int x) { return x %s 2; }\n" \
             "static int counter = %d;\nint bump(void) { return ++counter; }\n"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fault-runner-elf-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def compile(self, name, used="+", spare="+", counter=5):
        src = os.path.join(self.dir, name + ".c")
        with open(src, "w") as f:
            f.write(self.SOURCE % (used, spare, counter))
        obj = os.path.join(self.dir, name + ".o")
        subprocess.run(["cc", "-O1", "-ffunction-sections", "-fdata-sections", "-c", src, "-o", obj],
                       check=True)
        return fr.object_signatures(obj)

    def test_changed_functions_held_against_the_programs(self):
        before = self.compile("lib")
        main = os.path.join(self.dir, "main.c")
        with open(main, "w") as f:
            f.write("int used(int); int bump(void);\nint main(int c, char** v) { (void)v; return used(c) + bump(); }\n")
        product = os.path.join(self.dir, "bin", "ZxPar")
        os.makedirs(os.path.dirname(product))
        subprocess.run(["cc", "-Wl,--gc-sections", main, os.path.join(self.dir, "lib.o"), "-o", product],
                       check=True)
        reach = fr.CodeReach(self.dir)
        self.assertTrue(reach.available())
        self.assertIn("used", reach.symbols)
        self.assertNotIn("spare", reach.symbols)  # dropped: nothing calls it
        cases = [({"spare": "-"}, True), ({"used": "-"}, False), ({"counter": 6}, False),
                 ({"used": "-", "spare": "-"}, False), ({}, False)]
        for change, tests_only in cases:
            after = self.compile("lib", **change)
            self.assertEqual(fr.changed_symbols(before, after) != set(), bool(change), change)
            self.assertEqual(reach.tests_only({"lib.o": before}, {"lib.o": after}), tests_only, change)


class Reach(unittest.TestCase):
    """Which test programs a source file goes into, from the build's graph."""

    def test_a_program_a_test_runs_reaches_that_test(self):
        tree = tempfile.mkdtemp(prefix="fault-runner-reach-")
        build = os.path.join(tree, "build")
        os.makedirs(build)
        self.addCleanup(shutil.rmtree, tree, ignore_errors=True)
        with open(os.path.join(build, "build.ninja"), "w") as f:
            f.write(textwrap.dedent("""\
                build lib/libcore.a: CXX_STATIC_LIBRARY_LINKER__core lib/core.o
                build bin/Prog: CXX_EXECUTABLE_LINKER__Prog ui/main.o | lib/libcore.a
                build tests/test_runs: CXX_EXECUTABLE_LINKER__runs t/runs.o | lib/libcore.a || bin/Prog lib/libcore.a
                build tests/test_alone: CXX_EXECUTABLE_LINKER__alone t/alone.o || lib/libcore.a
                """))
        deps = "".join("%s: #deps 1\n    %s\n" % (obj, os.path.join("..", src))
                       for obj, src in [("lib/core.o", "core.cpp"), ("ui/main.o", "main.cpp"),
                                        ("t/runs.o", "runs.cpp"), ("t/alone.o", "alone.cpp")])
        saved = fr.run
        fr.run = lambda *a, **k: subprocess.CompletedProcess(a, 0, deps, "")
        try:
            reach = fr.ReachMap(build, tree)
        finally:
            fr.run = saved
        self.assertEqual(reach.reached("main.cpp")[0], ["test_runs"])
        self.assertEqual(reach.reached("core.cpp")[0], ["test_runs"])
        self.assertEqual(reach.reached("alone.cpp")[0], ["test_alone"])


if __name__ == "__main__":
    unittest.main()
