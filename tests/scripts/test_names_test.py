#!/usr/bin/env python3
"""Every test keeps its name from one build to the next.

A failing test is named again to run it once more, to leave it out, or to find it in the
results of another build, so a name holds nothing that depends on where the build or the run
placed an object. The check reads what ctest itself would run (`ctest --show-only=json-v1`)
and asks every test program there for its tests (`--gtest_list_tests`): neither a CTest name
nor a parameter as GoogleTest prints it after a test's name ("# GetParam() = ...") may hold
raw bytes ("40-byte object <...>", what GoogleTest prints of a type it has no printer for) or
an address (0x and six or more hex digits, what it prints of a pointer). A CTest name is the
GoogleTest name, without the printed parameter.
"""

import os
import re
import subprocess
import unittest

from ctest_listing import ctest_tests, parse_arguments

ARGS = None

RAW_BYTES = re.compile(r"-byte object <")
ADDRESS = re.compile(r"0x[0-9a-fA-F]{6,}")


def unstable(text):
    """What in the text changes from one build or run to the next, or None."""
    for pattern in (RAW_BYTES, ADDRESS):
        found = pattern.search(text)
        if found:
            return found.group(0)
    return None


def listed_tests(program, environment):
    """(full test name, parameter comment) for every test the program lists."""
    listed = subprocess.run([program, "--gtest_list_tests"], capture_output=True, text=True,
                            env=environment, cwd=os.path.dirname(program), timeout=120,
                            check=True)
    tests, suite = [], ""
    for line in listed.stdout.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()  # "Instance/Suite."
            continue
        name, _, comment = line.strip().partition("#")
        tests.append((suite + name.strip(), comment.strip()))
    return tests


class EveryTestNameIsStable(unittest.TestCase):
    def setUp(self):
        self.tests = ctest_tests(ARGS.ctest, ARGS.build)
        self.assertGreater(len(self.tests), 100)

    def test_no_ctest_name_holds_bytes_an_address_or_the_printed_parameter(self):
        offenders = []
        for test in self.tests:
            name = test["name"]
            if unstable(name) or "GetParam()" in name or "#" in name:
                offenders.append(name[:160])
        self.report(offenders, "CTest names with raw bytes, an address or the printed parameter")

    def test_every_parameter_prints_as_a_readable_value(self):
        programs = {}
        for test in self.tests:
            command = test.get("command", [])
            filters = [i for i, a in enumerate(command) if a.startswith("--gtest_filter=")]
            if filters and filters[0] > 0:
                # The test program comes just before its filter (after a runner such as xvfb-run).
                environment = dict(os.environ)
                for p in test.get("properties", []):
                    if p["name"] == "ENVIRONMENT":
                        environment.update(v.split("=", 1) for v in p["value"] if "=" in v)
                programs.setdefault(command[filters[0] - 1], environment)
        self.assertGreater(len(programs), 0)
        offenders = []
        for program in sorted(programs):
            if not os.path.exists(program):
                continue  # not built: ctest reports it by its own test
            for name, comment in listed_tests(program, programs[program]):
                found = unstable(name) or unstable(comment)
                if found:
                    offenders.append("%s: %s  # %s" % (os.path.basename(program), name,
                                                       comment[:80]))
        self.report(offenders, "tests whose name or printed parameter holds raw bytes or an "
                    "address (the parameter's type wants a PrintTo)")

    def report(self, offenders, what):
        if offenders:
            shown = offenders[:40] + (["..."] if len(offenders) > 40 else [])
            self.fail("%d %s:\n  %s" % (len(offenders), what, "\n  ".join(shown)))


if __name__ == "__main__":
    ARGS, argv = parse_arguments()
    unittest.main(argv=argv)
