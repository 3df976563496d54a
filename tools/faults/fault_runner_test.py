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
        self.write("lib/a.cpp", "\n\n" + open(os.path.join(self.root, "lib/a.cpp")).read())
        self.assertEqual([f["id"] for f in fr.faults_in_file("lib/a.cpp")], [f["id"] for f in faults])


class Equivalents(SourceTree):
    def setUp(self):
        super().setUp()
        self.write("lib/b.cpp", """\
            void G() {
              flags = flags | kBit;
              Refresh();
            }
            """)
        faults = fr.faults_in_file("lib/b.cpp")
        self.drop = next(f for f in faults if f["rule"] == "drop-call")
        self.assign = next(f for f in faults if f["rule"] == "drop-assign")

    def test_an_entry_reads_back_with_pipes_in_its_texts(self):
        line = fr.equivalent_line(self.assign, "equivalent", "nobody reads the flag")
        self.assertIn(" | lib/b.cpp:2 | drop-assign: flags = flags | kBit; => ; | ", line)
        entry = fr.parse_equivalent(line)
        self.assertEqual((entry.id, entry.kind, entry.path, entry.line, entry.rule, entry.original,
                          entry.mutated, entry.reason),
                         (self.assign["id"], "equivalent", "lib/b.cpp", 2, "drop-assign",
                          "flags = flags | kBit;", ";", "nobody reads the flag"))
        self.assertTrue(fr.entry_matches(entry, self.assign))
        self.assertIsNone(fr.parse_equivalent("# a comment"))
        self.assertIsNone(fr.parse_equivalent("   "))
        for bad in ["abc | equivalent | lib/b.cpp:2 | drop-call: ; | why",  # no line => faulty line
                    "abc | maybe | lib/b.cpp:2 | drop-call: F(); => ; | why",  # unknown kind
                    "abc | equivalent | lib/b.cpp | drop-call: F(); => ; | why",  # no line number
                    "abc | equivalent | lib/b.cpp:2"]:
            with self.assertRaises(ValueError, msg=bad):
                fr.parse_equivalent(bad)

    def test_an_entry_applies_only_where_its_file_and_texts_agree(self):
        good = fr.parse_equivalent(fr.equivalent_line(self.drop, "hardware", "only a real box"))
        table = {good.id: good}
        self.assertEqual(fr.listed(table, self.drop), good)
        self.assertIsNone(fr.listed(table, self.assign))
        for wrong in [good._replace(path="lib/c.cpp"), good._replace(original="Other();"),
                      good._replace(mutated="Refresh(1);"), good._replace(rule="drop-assign")]:
            self.assertIsNone(fr.listed({wrong.id: wrong}, self.drop), wrong)
        self.assertEqual(fr.stale_entries(table), [])
        self.assertEqual(len(fr.stale_entries({good.id: good._replace(path="lib/c.cpp")})), 1)

    def test_an_entry_whose_line_changed_is_stale(self):
        entry = fr.parse_equivalent(fr.equivalent_line(self.drop, "equivalent", "the pane repaints later"))
        self.write("lib/b.cpp", """\
            void G() {
              flags = flags | kBit;
              Refresh(true);
            }
            """)
        stale = fr.stale_entries({entry.id: entry})
        self.assertEqual(len(stale), 1)
        self.assertTrue(stale[0][1].startswith("gone: the line changed"), stale)
        order, records = fr.recheck_order({entry.id: entry}, None)
        self.assertEqual(order, {})
        self.assertEqual([(r["id"], r["verdict"]) for r in records], [(entry.id, "stale")])
        # A duplicate line added above shifts the ids of equal lines: the entry names the new id.
        self.write("lib/b.cpp", """\
            void G() {
              Refresh();
              flags = flags | kBit;
              Refresh();
            }
            """)
        stale = fr.stale_entries({entry.id: entry})
        self.assertEqual(stale, [])  # the first equal line keeps the id
        moved = [f for f in fr.faults_in_file("lib/b.cpp") if f["rule"] == "drop-call"][1]
        other = entry._replace(id=moved["id"][::-1])
        self.assertIn("now has id", fr.stale_entries({other.id: other})[0][1])

    def test_rechecking_an_entry(self):
        entry = fr.parse_equivalent(fr.equivalent_line(self.drop, "equivalent", "why"))
        order, records = fr.recheck_order({entry.id: entry}, ["lib"])
        self.assertEqual(records, [])
        self.assertEqual([f["id"] for f in order["lib"]], [entry.id])
        self.assertEqual(fr.recheck_order({entry.id: entry}, ["other"]), ({}, []))
        self.assertEqual(fr.recheck_verdict(entry, "survived", "")[0], "equivalent")
        self.assertEqual(fr.recheck_verdict(entry, "unreached", "")[0], "equivalent")
        for verdict in ("caught", "sanitizer", "tests-only", "non-viable"):
            self.assertEqual(fr.recheck_verdict(entry, verdict, "test_x T.t")[0], "stale", verdict)
        self.assertIn("now caught: test_x T.t", fr.recheck_verdict(entry, "caught", "test_x T.t")[1])

    def test_a_survivor_whose_line_changed_is_gone_never_closed(self):
        earlier = [dict(self.drop, folder="lib", verdict="survived"),
                   dict(self.assign, folder="lib", verdict="survived")]
        self.write("lib/b.cpp", """\
            void G() {
              flags = flags | kBit;
              Refresh(false);
            }
            """)
        order, gone = fr.faults_by_id(earlier)
        self.assertEqual([f["id"] for f in order["lib"]], [self.assign["id"]])
        self.assertEqual([(g["id"], g["verdict"]) for g in gone], [(self.drop["id"], "gone")])
        _, total = fr.tally(gone + [dict(self.assign, folder="lib", verdict="survived")])
        self.assertEqual((total["gone"], total["survived"]), (1, 1))
        # report: a listed survivor takes its kind only while the entry agrees with it
        entry = fr.parse_equivalent(fr.equivalent_line(self.assign, "equivalent", "why"))
        results = fr.relabel([dict(self.assign, folder="lib", verdict="survived"),
                              dict(self.drop, folder="lib", verdict="survived")], {entry.id: entry})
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


if __name__ == "__main__":
    unittest.main()
