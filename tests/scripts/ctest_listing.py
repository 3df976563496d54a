"""What ctest itself would run, for the checks of the suite: the tests of a build folder as
`ctest --show-only=json-v1` lists them, and the command line every such check takes."""
import argparse
import json
import subprocess
import sys


def ctest_tests(ctest, build):
    """Every test of the build folder, as ctest's JSON lists it."""
    shown = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                           capture_output=True, text=True, check=True)
    return json.loads(shown.stdout)["tests"]


def parse_arguments():
    """--build and --ctest, and the arguments left for unittest (with the program's name)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--ctest", required=True)
    args, rest = parser.parse_known_args()
    return args, [sys.argv[0]] + rest
