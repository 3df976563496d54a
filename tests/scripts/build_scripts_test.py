#!/usr/bin/env python3
"""Checks of the build scripts and of the build graph.

- scripts/configure.sh runs CMake only when the build folder is new, when its last
  configuration did not finish, or when the options changed (a fake cmake on PATH records
  each call).
- Every test program depends on the runtime folder it reads: the help file, the sample data
  with its placeholder files, and the plug-in modules (read from the Ninja graph of the build
  the test runs in).
"""

import argparse
import os
import stat
import subprocess
import sys
import tempfile
import unittest

ARGS = None

FAKE_CMAKE = """#!/bin/sh
# Records its arguments; with FAKE_CMAKE_FAIL set it fails before writing anything.
echo "$*" >> "$FAKE_CMAKE_LOG"
[ -n "$FAKE_CMAKE_FAIL" ] && exit 1
while [ $# -gt 0 ]; do
  if [ "$1" = "-B" ]; then mkdir -p "$2"; touch "$2/build.ninja" "$2/CMakeCache.txt"; fi
  shift
done
exit 0
"""


class ConfigureOnlyWhenNeeded(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        bin_dir = os.path.join(self.tmp.name, "bin")
        os.mkdir(bin_dir)
        fake = os.path.join(bin_dir, "cmake")
        with open(fake, "w") as f:
            f.write(FAKE_CMAKE)
        os.chmod(fake, os.stat(fake).st_mode | stat.S_IXUSR)
        self.log = os.path.join(self.tmp.name, "calls")
        self.build = os.path.join(self.tmp.name, "build")
        self.env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                        FAKE_CMAKE_LOG=self.log)

    def tearDown(self):
        self.tmp.cleanup()

    def configure(self, *options, fail=False):
        """Runs the script; returns (exit status, how many times it ran cmake)."""
        before = self.calls()
        env = dict(self.env, FAKE_CMAKE_FAIL="1" if fail else "")
        r = subprocess.run([os.path.join(ARGS.source, "scripts", "configure.sh"), self.build] +
                           list(options), env=env, capture_output=True, text=True)
        return r.returncode, self.calls() - before

    def calls(self):
        if not os.path.exists(self.log):
            return 0
        with open(self.log) as f:
            return len(f.readlines())

    def test_each_step_configures_only_when_the_folder_needs_it(self):
        # (what happens before the run, the options, cmake fails, exit status, cmake runs)
        steps = [
            ("a new folder", ["-DA=1"], False, 0, 1),
            ("the same options again", ["-DA=1"], False, 0, 0),
            ("and again", ["-DA=1"], False, 0, 0),
            ("other options", ["-DA=2"], False, 0, 1),
            ("the first options back", ["-DA=1"], False, 0, 1),
            ("a configuration that fails", ["-DA=3"], True, 1, 1),
            ("the same options after the failure", ["-DA=3"], False, 0, 1),
            ("the same options once it succeeded", ["-DA=3"], False, 0, 0),
            ("one option more", ["-DA=3", "-DB=1"], False, 0, 1),
        ]
        for what, options, fail, status, runs in steps:
            self.assertEqual(self.configure(*options, fail=fail), (status, runs), what)

    def test_a_folder_whose_build_files_are_gone_is_configured_again(self):
        self.assertEqual(self.configure("-DA=1"), (0, 1))
        for lost in ("build.ninja", "CMakeCache.txt"):
            os.remove(os.path.join(self.build, lost))
            self.assertEqual(self.configure("-DA=1"), (0, 1), lost)
            self.assertEqual(self.configure("-DA=1"), (0, 0), lost)


class TestProgramsBuildWhatTheyRead(unittest.TestCase):
    # What the runtime folder holds, by a command that makes each part of it.
    RUNTIME = {
        "the help file": "zentrix_help.html",
        "the sample data's placeholder files": "--placeholders",
        "the sample database": "devr7pl.rez",
        "a plug-in module": "ZXKPE1",
    }

    def test_every_test_program_depends_on_the_runtime_folder(self):
        if ARGS.generator != "Ninja":
            self.skipTest("the build graph is read from Ninja")
        ninja = [ARGS.make_program, "-C", ARGS.build]
        targets = subprocess.run(ninja + ["-t", "targets", "all"], capture_output=True, text=True,
                                 check=True).stdout
        programs = sorted({line.split(":")[0] for line in targets.splitlines()
                           if line.split(":")[0].startswith("tests/test_")
                           and line.split(":")[1].strip().startswith("CXX_EXECUTABLE_LINKER")})
        self.assertGreater(len(programs), 10)
        for program in programs:
            commands = subprocess.run(ninja + ["-t", "commands", program], capture_output=True,
                                      text=True, check=True).stdout
            for what, mark in self.RUNTIME.items():
                self.assertIn(mark, commands, "%s does not build %s" % (program, what))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--generator", default="Ninja")
    parser.add_argument("--make-program", default="ninja")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
