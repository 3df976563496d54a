#!/usr/bin/env python3
"""Every test of the build has a time limit of its own.

ctest stops a test that runs past its TIMEOUT property and reports it by name as failed, so a
test that hangs fails in seconds; without one it would wait for ctest's default of 1500 s. The
check reads what ctest itself would run (`ctest --show-only=json-v1`, the discovered tests of
every test program included) and lists every test without a limit, or with one longer than
the longest any test is allowed.
"""

import unittest

from ctest_listing import ctest_tests, parse_arguments

ARGS = None
LONGEST_ALLOWED = 600


class EveryTestHasATimeLimit(unittest.TestCase):
    def test_every_test_has_a_limit_in_seconds(self):
        tests = ctest_tests(ARGS.ctest, ARGS.build)
        self.assertGreater(len(tests), 100)
        without, too_long = [], []
        for test in tests:
            limits = [p["value"] for p in test.get("properties", []) if p["name"] == "TIMEOUT"]
            if not limits or float(limits[0]) <= 0:
                without.append(test["name"])
            elif float(limits[0]) > LONGEST_ALLOWED:
                too_long.append("%s (%s s)" % (test["name"], limits[0]))
        self.assertEqual(without, [], "tests without a time limit")
        self.assertEqual(too_long, [], "tests allowed longer than %d s" % LONGEST_ALLOWED)


if __name__ == "__main__":
    ARGS, argv = parse_arguments()
    unittest.main(argv=argv)
