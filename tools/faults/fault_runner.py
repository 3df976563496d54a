#!/usr/bin/env python3
"""Fault runner: draws one-line faults by rule, applies each in a scratch worktree, builds
incrementally, runs the test programs that the faulty code reaches, and reverts.

A fault that makes a test fail is caught; one that passes every test survived. A survivor is
closed by a test (or a check in the simulator) that fails with it, or listed in
tools/faults/equivalent.txt with the reason no user or box could see the change.

  tools/faults/fault_runner.py list   --folders engine/groups app usb sim
  tools/faults/fault_runner.py run    --folders engine/groups app usb sim --count 100 --seed 1
  tools/faults/fault_runner.py run    --ids results/seed1.jsonl      (the same faults again)
  tools/faults/fault_runner.py report results/seed1.jsonl [results/after.jsonl]

See tools/faults/README.md.
"""

import argparse
import collections
import concurrent.futures
import hashlib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EQUIVALENT_FILE = os.path.join(REPO, "tools", "faults", "equivalent.txt")
SOURCE_SUFFIXES = (".cpp", ".h")

# ---------------------------------------------------------------------------------------------
# Reading the sources: every line with its string literals, character literals and comments
# blanked out, so that the rules only ever match code.


def code_masks(text):
    """Returns one masked copy per line: literals and comments become spaces (same length)."""
    out = []
    state = None  # None, "block" (/* */), "raw" (raw string)
    raw_end = ""
    for line in text.split("\n"):
        masked = list(line)
        i = 0
        n = len(line)
        while i < n:
            if state == "block":
                end = line.find("*/", i)
                stop = n if end < 0 else end + 2
                for k in range(i, stop):
                    masked[k] = " "
                i = stop
                if end >= 0:
                    state = None
                continue
            if state == "raw":
                end = line.find(raw_end, i)
                stop = n if end < 0 else end + len(raw_end)
                for k in range(i, stop):
                    masked[k] = " "
                i = stop
                if end >= 0:
                    state = None
                continue
            c = line[i]
            if line.startswith("//", i):
                for k in range(i, n):
                    masked[k] = " "
                break
            if line.startswith("/*", i):
                state = "block"
                continue
            m = re.match(r'R"([^(\s]*)\(', line[i:])
            if m and (i == 0 or not (line[i - 1].isalnum() or line[i - 1] == "_")):
                raw_end = ")" + m.group(1) + '"'
                for k in range(i, i + m.end()):
                    masked[k] = " "
                i += m.end()
                state = "raw"
                continue
            if c in "\"'":
                # A digit separator (1'000) is not a character literal.
                if c == "'" and i > 0 and line[i - 1].isalnum() and i + 1 < n and line[i + 1].isalnum():
                    i += 1
                    continue
                k = i + 1
                while k < n and line[k] != c:
                    k += 2 if line[k] == "\\" else 1
                stop = min(k + 1, n)
                for j in range(i, stop):
                    masked[j] = " "
                i = stop
                continue
            i += 1
        out.append("".join(masked))
    return out


def balanced(s):
    depth = 0
    for c in s:
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth < 0:
                return False
    return depth == 0


def matching_paren(s, open_at):
    depth = 0
    for k in range(open_at, len(s)):
        if s[k] == "(":
            depth += 1
        elif s[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return -1


# ---------------------------------------------------------------------------------------------
# The rules. Each yields (rule, start, end, replacement) over one masked line.

RELOPS = {"<": ("<=", ">="), "<=": ("<", ">"), ">": (">=", "<="), ">=": (">", "<"),
          "==": (None, "!="), "!=": (None, "==")}
KEYWORDS_NOT_CALLS = {"return", "if", "while", "for", "switch", "case", "delete", "throw", "else",
                      "do", "goto", "break", "continue", "using", "typedef", "namespace", "new",
                      "sizeof", "static_assert", "co_return", "default", "template"}
DECL_WITH_ARRAY = re.compile(r"^\s*(static\s+|constexpr\s+|const\s+|inline\s+)*[\w:<>]+\s+\w+\[")
STATEMENT_ENDS = (";", "{", "}", ")", ":", "else")


def rule_relop(m):
    for x in re.finditer(r"(?<=\s)(<=|>=|==|!=|<|>)(?=\s)", m):
        op = x.group(1)
        bound, flip = RELOPS[op]
        if bound:
            yield "relop-bound", x.start(), x.end(), bound
        yield "relop-flip", x.start(), x.end(), flip


def rule_logic(m):
    for x in re.finditer(r"(?<=\s)(&&|\|\|)(?=\s)", m):
        yield "logic", x.start(), x.end(), "||" if x.group(1) == "&&" else "&&"


def rule_const(m):
    if re.match(r"\s*(static_assert|namespace|template|#)", m):
        return
    for x in re.finditer(r"(?<![\w.])(0[xX][0-9a-fA-F]+|\d+)([uUlL]*)(?![\w.])", m):
        # Array sizes in declarations only resize storage.
        if DECL_WITH_ARRAY.match(m) and m[:x.start()].rstrip().endswith("["):
            continue
        text, suffix = x.group(1), x.group(2)
        value = int(text, 0) if not (len(text) > 1 and text[0] == "0" and text[1].isdigit()) else int(text, 8)
        for delta in (1, -1):
            v = value + delta
            if v < 0:
                continue
            if text.lower().startswith("0x"):
                new = "0x%0*X" % (max(len(text) - 2, 1), v)
            else:
                new = str(v)
            yield "const%+d" % delta, x.start(), x.end(), new + suffix


def rule_condition(m):
    for x in re.finditer(r"\b(if|while)\s*\(", m):
        open_at = x.end() - 1
        close = matching_paren(m, open_at)
        if close < 0:
            continue
        cond = m[open_at + 1:close]
        if not cond.strip() or cond.strip() in ("true", "false"):
            continue
        # The condition text is taken from the masked line only for its extent; the original
        # characters are put back by the caller.
        yield "negate", open_at + 1, close, ("!(", ")")
        yield "cond-true", open_at + 1, close, "true"
        if x.group(1) == "if":
            yield "cond-false", open_at + 1, close, "false"


def is_statement_start(prev_masked):
    p = prev_masked.rstrip()
    return not p or p.endswith(STATEMENT_ENDS)


def rule_drop_call(m):
    s = m.strip()
    if not s.endswith(");") or not balanced(s):
        return
    head = s[:s.find("(")]
    if not head or " " in head or "=" in head or head in KEYWORDS_NOT_CALLS:
        return
    if not re.match(r"^[A-Za-z_][\w:.\->\[\]]*$", head) or head.endswith("::"):
        return
    if re.match(r"^(static_cast|reinterpret_cast|const_cast|dynamic_cast)\b", head):
        return
    start = len(m) - len(m.lstrip())
    yield "drop-call", start, len(m.rstrip()), ";"


def rule_drop_assign(m):
    s = m.strip()
    if not s.endswith(";") or not balanced(s):
        return
    x = re.match(r"^([*]?[A-Za-z_][\w.\->\[\]:]*)\s*(=|\+=|-=|\*=|/=|\|=|&=|\^=|<<=|>>=)\s*\S", s)
    if not x:
        x = re.match(r"^(\+\+|--)[A-Za-z_][\w.\->\[\]]*;$", s) or re.match(r"^[A-Za-z_][\w.\->\[\]]*(\+\+|--);$", s)
        if not x:
            return
    elif "(" in x.group(1):
        return
    start = len(m) - len(m.lstrip())
    yield "drop-assign", start, len(m.rstrip()), ";"


def rule_return(m, line):
    x = re.match(r"^\s*return\s", m)
    end = len(m.rstrip()) - 1
    if not x or m[end] != ";":
        return
    start = x.end()
    start += len(line[start:end]) - len(line[start:end].lstrip())
    expr = line[start:end].strip()
    end = start + len(line[start:end].rstrip())
    if not expr or not balanced(m[start:end]) or expr in ("nullptr", "*this", "{}"):
        return
    # A value-initialised temporary is what {} gives already.
    if re.fullmatch(r"[\w:<>, ]+(\(\)|\{\})", expr):
        return
    if expr == "true":
        yield "return-value", start, end, "false"
    elif expr == "false":
        yield "return-value", start, end, "true"
    elif re.fullmatch(r"-?(0[xX][0-9a-fA-F]+|\d+)[uUlL]*", expr):
        yield "return-value", start, end, "1" if int(expr.rstrip("uUlL"), 0) == 0 else "0"
    else:
        yield "return-value", start, end, "{}"
        yield "return-negated", start, end, ("!(", ")")


LINE_RULES = (rule_relop, rule_logic, rule_const, rule_condition, rule_return)
STATEMENT_RULES = (rule_drop_call, rule_drop_assign)


def skip_line(masked):
    s = masked.strip()
    return (not s or s.startswith("#") or s.startswith("static_assert") or
            s.startswith("template") or s.startswith("using ") or s.startswith("namespace") or
            s.startswith("//"))


def faults_in_file(path):
    """Every fault the rules draw from one file, in a fixed order."""
    with open(os.path.join(REPO_SRC, path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    lines = text.split("\n")
    masks = code_masks(text)
    seen = collections.Counter()
    result = []
    prev = ""
    for number, (line, m) in enumerate(zip(lines, masks), start=1):
        if skip_line(m):
            if m.strip():
                prev = m
            continue
        rules = list(LINE_RULES)
        if is_statement_start(prev):
            rules += STATEMENT_RULES
        for rule in rules:
            for name, start, end, repl in (rule(m, line) if rule is rule_return else rule(m)):
                original = line[start:end]
                if isinstance(repl, tuple):
                    repl = repl[0] + original + repl[1]
                mutated = line[:start] + repl + line[end:]
                if mutated == line:
                    continue
                key = (name, line.strip(), mutated.strip())
                seen[key] += 1
                ident = hashlib.sha1(("%s|%s|%s|%s|%d" % (path, name, line.strip(), mutated.strip(),
                                                          seen[key])).encode()).hexdigest()[:12]
                result.append({"id": ident, "path": path, "line": number, "rule": name,
                               "original": line, "mutated": mutated})
        prev = m
    return result


def source_files(folders):
    files = []
    for folder in folders:
        root = os.path.join(REPO_SRC, folder)
        if os.path.isfile(root):
            files.append(folder)
            continue
        for dirpath, _, names in os.walk(root):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    files.append(os.path.relpath(os.path.join(dirpath, name), REPO_SRC))
    return sorted(set(files))


def folder_of(path, folders):
    best = ""
    for folder in folders:
        if (path == folder or path.startswith(folder.rstrip("/") + "/")) and len(folder) > len(best):
            best = folder
    return best or os.path.dirname(path)


def read_equivalents():
    """id -> (kind, reason). Lines: id | kind | where | what | reason; '#' starts a comment."""
    table = {}
    if not os.path.exists(EQUIVALENT_FILE):
        return table
    with open(EQUIVALENT_FILE, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            parts = [p.strip() for p in line.split("|")]
            if len(parts) >= 5:
                table[parts[0]] = (parts[1], parts[4])
    return table


# ---------------------------------------------------------------------------------------------
# The scratch worktree and its build.


def run(cmd, cwd=None, env=None, timeout=None, capture=True):
    return subprocess.run(cmd, cwd=cwd, env=env, timeout=timeout, text=True,
                          stdout=subprocess.PIPE if capture else None,
                          stderr=subprocess.STDOUT if capture else None)


class Scratch:
    def __init__(self, args):
        self.tree = os.path.abspath(args.worktree)
        self.build = os.path.join(self.tree, "build-faults")
        self.jobs = args.jobs
        self.rev = args.rev
        self.sanitize = not args.no_sanitize

    def prepare(self):
        if not os.path.isdir(os.path.join(self.tree, ".git")) and not os.path.isfile(os.path.join(self.tree, ".git")):
            run(["git", "-C", REPO, "worktree", "add", "--detach", self.tree, self.rev], capture=False)
        r = run(["git", "-C", self.tree, "checkout", "--detach", "--force", self.rev])
        if r.returncode:
            sys.exit("cannot check out %s in %s:\n%s" % (self.rev, self.tree, r.stdout))
        run(["git", "-C", self.tree, "reset", "--hard", "-q"])
        if not os.path.exists(os.path.join(self.build, "build.ninja")):
            cmd = ["cmake", "-S", self.tree, "-B", self.build, "-G", "Ninja",
                   "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS_RELEASE=-O1",
                   "-DCMAKE_C_FLAGS_RELEASE=-O1", "-DZX_BENCH=OFF",
                   "-DZX_SANITIZE=%s" % ("ON" if self.sanitize else "OFF")]
            if shutil.which("ccache"):
                cmd += ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
            r = run(cmd)
            if r.returncode:
                sys.exit("configure failed:\n" + r.stdout)
        print("building the scratch tree %s at %s ..." % (self.tree, self.rev), flush=True)
        r = self.make()
        if r.returncode:
            sys.exit("the unchanged tree does not build:\n" + r.stdout[-4000:])

    def make(self, targets=()):
        if targets and all(t.endswith(".o") for t in targets):
            return run(["ninja", "-C", self.build, "-j", str(self.jobs)] + list(targets))
        cmd = ["cmake", "--build", self.build, "-j", str(self.jobs)]
        if targets:
            cmd += ["--target"] + list(targets)
        return run(cmd)

    def test_programs(self):
        tests = os.path.join(self.build, "tests")
        found = {}
        for name in sorted(os.listdir(tests)):
            p = os.path.join(tests, name)
            if name.startswith("test_") and os.access(p, os.X_OK) and os.path.isfile(p):
                found[name] = os.stat(p).st_mtime_ns
        return found

    def env(self):
        e = dict(os.environ)
        e.update({"ZX_SOURCE_DIR": self.tree, "ZX_RUNTIME_DIR": os.path.join(self.build, "bin"),
                  "QT_QPA_PLATFORM": "offscreen",
                  "ASAN_OPTIONS": "detect_leaks=1:abort_on_error=1",
                  "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1"})
        return e


class ReachMap:
    """Which test programs a source file reaches: read from the build's own graph (the
    objects each library and program links) and from the compiler's header dependencies."""

    def __init__(self, build, tree):
        self.build, self.tree = build, tree
        with open(os.path.join(build, "build.ninja"), encoding="utf-8") as f:
            text = f.read().replace("$\n", "")
        libraries, programs, self.objects_of = {}, {}, collections.defaultdict(set)
        for line in text.split("\n"):
            if not line.startswith("build "):
                continue
            head, _, tail = line[6:].partition(": ")
            rule, *rest = tail.split(" ")
            inputs = " ".join(rest).split(" || ")[0].replace(" | ", " ").split()
            output = head.split()[0] if head.split() else ""
            if rule.startswith("CXX_STATIC_LIBRARY_LINKER"):
                libraries[output] = set(inputs)
            elif rule.startswith("CXX_EXECUTABLE_LINKER") and re.match(r"tests/test_\w+$", output):
                programs[output] = set(inputs)
        deps = run(["ninja", "-C", build, "-t", "deps"]).stdout
        obj = None
        for line in deps.split("\n"):
            if line and not line.startswith(" "):
                obj = line.split(":")[0]
            elif line.strip() and obj:
                path = os.path.normpath(os.path.join(build, line.strip()))
                if path.startswith(tree + os.sep):
                    self.objects_of[os.path.relpath(path, tree)].add(obj)
        self.libraries, self.programs = libraries, programs

    def reached(self, path):
        """(test program targets, objects) that the file goes into."""
        objects = self.objects_of.get(path, set())
        linked = set(objects)
        for lib, objs in self.libraries.items():
            if objs & objects:
                linked.add(lib)
        names = sorted(os.path.basename(p) for p, ins in self.programs.items() if ins & linked)
        return names, sorted(objects)


def wrapped_tests(build):
    """The tests ctest runs through a wrapper (umockdev, xvfb-run) rather than test by test: for
    each test program, the whole commands that run it, with their environment and folder."""
    found = collections.defaultdict(list)
    for dirpath, _, names in os.walk(os.path.join(build, "tests")):
        if "CTestTestfile.cmake" not in names:
            continue
        with open(os.path.join(dirpath, "CTestTestfile.cmake"), encoding="utf-8") as f:
            text = f.read()
        for m in re.finditer(r'^add_test\(\[=\[(\S+?)\]=\] (.*)\)$', text, re.M):
            name, argv = m.group(1), re.findall(r'"((?:[^"\\]|\\.)*)"', m.group(2))
            props = re.search(r'^set_tests_properties\(\[=\[%s\]=\] PROPERTIES (.*)\)$'
                              % re.escape(name), text, re.M)
            env, cwd = {}, os.path.join(build, "tests")
            if props:
                e = re.search(r'ENVIRONMENT "([^"]*)"', props.group(1))
                for item in (e.group(1).split(";") if e else []):
                    key, _, value = item.partition("=")
                    env[key] = value
                w = re.search(r'WORKING_DIRECTORY "([^"]*)"', props.group(1))
                if w:
                    cwd = w.group(1)
            for arg in argv[1:]:
                if re.search(r"/tests/test_\w+$", arg):
                    found[os.path.basename(arg)].append((name, argv, env, cwd))
    return found


class TestRun:
    """Runs test programs in shards, and the commands that run them under a wrapper, stopping
    at the first failure."""

    def __init__(self, scratch, shards):
        self.scratch = scratch
        self.shards = shards
        self.wrapped = wrapped_tests(scratch.build)

    def jobs(self, program):
        path = os.path.join(self.scratch.build, "tests", program)
        cwd = os.path.join(self.scratch.build, "tests")
        for i in range(self.shards):
            env = self.scratch.env()
            env["GTEST_TOTAL_SHARDS"] = str(self.shards)
            env["GTEST_SHARD_INDEX"] = str(i)
            yield program, [path, "--gtest_fail_fast"], env, cwd, None
        for name, argv, extra, where in self.wrapped.get(program, []):
            env = self.scratch.env()
            env.update(extra)
            yield program, argv, env, where, name

    def run(self, programs, timeouts):
        """Returns (verdict, detail): verdict 'pass', 'fail' (detail: program and test),
        'timeout'."""
        pending = [job for program in programs for job in self.jobs(program)]
        running = []
        verdict, detail = "pass", ""
        while pending or running:
            while pending and len(running) < self.scratch.jobs:
                program, argv, env, cwd, name = pending.pop(0)
                out = tempfile.TemporaryFile(mode="w+")
                p = subprocess.Popen(argv, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT,
                                     text=True, start_new_session=True)
                running.append((program, name, p, out, time.monotonic() + timeouts.get(program, 300)))
            time.sleep(0.05)
            still = []
            for job in running:
                program, name, p, out, deadline = job
                rc = p.poll()
                if rc is None and time.monotonic() > deadline:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
                    out.seek(0)
                    verdict, detail = "timeout", "%s (%s)" % (program, name or last_started(out.read()))
                elif rc is None:
                    still.append(job)
                    continue
                elif rc != 0:
                    out.seek(0)
                    verdict, detail = "fail", "%s %s" % (program, name or failed_test(out.read()))
                out.close()
                if verdict != "pass":
                    break
            if verdict != "pass":
                for _, _, p, out, _ in running:
                    if p.poll() is None:
                        try:
                            os.killpg(p.pid, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
                        p.wait()
                    if not out.closed:
                        out.close()
                return verdict, detail
            running = still
        return verdict, detail

    def confirm(self, program, test, timeout):
        """Runs one test alone, in a process of its own, as ctest does (a wrapped command ran
        alone already)."""
        if any(name == test for name, _, _, _ in self.wrapped.get(program, [])):
            return True
        path = os.path.join(self.scratch.build, "tests", program)
        try:
            r = run([path, "--gtest_filter=" + test], cwd=os.path.join(self.scratch.build, "tests"),
                    env=self.scratch.env(), timeout=timeout)
        except subprocess.TimeoutExpired:
            return True
        return r.returncode != 0


def failed_test(text):
    m = re.findall(r"^\[  FAILED  \] ([\w./]+)", text, re.M)
    if m:
        return m[0]
    return last_started(text)


def last_started(text):
    runs = re.findall(r"^\[ RUN      \] ([\w./]+)", text, re.M)
    oks = set(re.findall(r"^\[       OK \] ([\w./]+)", text, re.M))
    for name in reversed(runs):
        if name not in oks:
            return name
    return "?"


# ---------------------------------------------------------------------------------------------
# Commands.


def command_list(args):
    files = source_files(args.folders)
    per_folder = collections.Counter()
    per_rule = collections.Counter()
    for path in files:
        for fault in faults_in_file(path):
            per_folder[folder_of(path, args.folders)] += 1
            per_rule[fault["rule"]] += 1
            if args.verbose:
                print("%s %s:%d %s\n    - %s\n    + %s" % (fault["id"], path, fault["line"],
                      fault["rule"], fault["original"].strip(), fault["mutated"].strip()))
    for folder, n in sorted(per_folder.items()):
        print("%-24s %6d faults" % (folder, n))
    print("by rule: " + ", ".join("%s %d" % kv for kv in sorted(per_rule.items())))


FAMILIES = {"relop-bound": "relational", "relop-flip": "relational", "logic": "logical",
            "const+1": "constant", "const-1": "constant", "negate": "condition",
            "cond-true": "condition", "cond-false": "condition", "drop-call": "call",
            "drop-assign": "assignment", "return-value": "return", "return-negated": "return"}


def draw(args):
    """Per folder, a fixed order of its faults: each step picks one of the rule families at
    random (each family as likely as the others, however many sites it has), then one of the
    family's faults not drawn yet."""
    by_folder = collections.defaultdict(list)
    for path in source_files(args.folders):
        if any(re.search(p, path) for p in args.exclude):
            continue
        by_folder[folder_of(path, args.folders)].extend(faults_in_file(path))
    order = collections.OrderedDict()
    for folder in args.folders:
        rng = random.Random("%s:%s" % (args.seed, folder))
        families = collections.defaultdict(list)
        for fault in by_folder.get(folder, []):
            families[FAMILIES[fault["rule"]]].append(fault)
        for name in sorted(families):
            rng.shuffle(families[name])
        drawn = []
        names = sorted(families)
        while names:
            name = rng.choice(names)
            drawn.append(families[name].pop())
            if not families[name]:
                names.remove(name)
        order[folder] = drawn
    return order


def faults_by_id(args):
    wanted = []
    for path in args.ids:
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.strip():
                    r = json.loads(line)
                    if r.get("verdict") not in ("non-viable",):
                        wanted.append(r)
    index = {}
    folders = sorted({w["folder"] for w in wanted})
    for path in source_files(folders):
        for fault in faults_in_file(path):
            index[fault["id"]] = fault
    order = collections.OrderedDict()
    missing = []
    for w in wanted:
        fault = index.get(w["id"])
        if fault is None:
            missing.append(w)
            continue
        order.setdefault(w["folder"], []).append(fault)
    for w in missing:
        print("gone: %s %s:%d %s (the line changed)" % (w["id"], w["path"], w["line"], w["rule"]))
    return order, missing


def apply_fault(scratch, fault):
    path = os.path.join(scratch.tree, fault["path"])
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    if lines[fault["line"] - 1] != fault["original"]:
        raise RuntimeError("%s:%d is not what was drawn" % (fault["path"], fault["line"]))
    original = list(lines)
    lines[fault["line"] - 1] = fault["mutated"]
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(lines))
    return path, original


def restore(path, original):
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(original))


def command_run(args):
    global REPO_SRC
    equivalents = read_equivalents()
    scratch = Scratch(args)
    scratch.prepare()
    REPO_SRC = scratch.tree
    if args.ids:
        order, _ = faults_by_id(args)
        quota = None
    else:
        order = draw(args)
        quota = args.count
    done = {}
    for path in args.resume:
        for r in load(path):
            done[r["id"]] = r
    tests = TestRun(scratch, args.shards)
    programs = scratch.test_programs()
    reach = ReachMap(scratch.build, scratch.tree)

    print("baseline: every test program, unchanged ...", flush=True)
    timeouts = {}
    for program in programs:
        t0 = time.monotonic()
        verdict, detail = tests.run([program], {program: 1800})
        took = time.monotonic() - t0
        if verdict != "pass":
            sys.exit("the unchanged tree fails: %s %s" % (verdict, detail))
        timeouts[program] = max(60.0, 6 * took)
        print("  %-28s %6.1f s" % (program, took), flush=True)
    print("baseline passes (%d programs)" % len(programs), flush=True)

    out_path = args.out or os.path.join(os.path.dirname(scratch.tree), "fault-results",
                                        "seed%s-%s.jsonl" % (args.seed, time.strftime("%Y%m%d-%H%M%S")))
    os.makedirs(os.path.dirname(out_path), exist_ok=True)
    results = []
    with open(out_path, "w", encoding="utf-8") as out:
        for folder, faults in order.items():
            viable = 0
            for fault in faults:
                if quota is not None and viable >= quota:
                    break
                record = dict(fault, folder=folder)
                if fault["id"] in done:
                    record = done[fault["id"]]
                    if record["verdict"] != "non-viable":
                        viable += 1
                    emit(out, results, record, args)
                    continue
                if fault["id"] in equivalents:
                    kind, reason = equivalents[fault["id"]]
                    record.update(verdict=kind, detail=reason)
                    viable += 1
                    emit(out, results, record, args)
                    continue
                t0 = time.monotonic()
                reached, objects = reach.reached(fault["path"])
                path, original = apply_fault(scratch, fault)
                try:
                    r = scratch.make(reached or objects)
                    if r.returncode:
                        record.update(verdict="non-viable", detail="does not build")
                    elif not reached:
                        viable += 1
                        record.update(verdict="unreached", detail="no test program links it")
                    else:
                        viable += 1
                        verdict, detail = tests.run(reached, timeouts)
                        if verdict == "fail":
                            program, test = detail.split(" ", 1)
                            if test != "?" and not tests.confirm(program, test, timeouts[program]):
                                verdict, detail = "survived", "fails only after other tests: " + detail
                            else:
                                verdict = "caught"
                        elif verdict == "timeout":
                            verdict, detail = "caught", "time-out: " + detail
                        else:
                            verdict, detail = "survived", " ".join(reached)
                        record.update(verdict=verdict, detail=detail)
                finally:
                    # The next build compiles the restored file again (from ccache).
                    restore(path, original)
                record["seconds"] = round(time.monotonic() - t0, 1)
                emit(out, results, record, args)
    r = scratch.make()
    if r.returncode:
        sys.exit("the restored tree does not build:\n" + r.stdout[-4000:])
    print("\nresults: %s" % out_path)
    summary(results)


def emit(out, results, record, args):
    results.append(record)
    out.write(json.dumps(record) + "\n")
    out.flush()
    if record["verdict"] == "non-viable" and not args.verbose:
        return
    print("%-10s %s %s:%d %s  %s\n           - %s\n           + %s" % (
        record["verdict"].upper(), record["id"], record["path"], record["line"], record["rule"],
        record.get("detail", ""), record["original"].strip(), record["mutated"].strip()), flush=True)


def summary(results, label=""):
    table = collections.OrderedDict()
    for r in results:
        row = table.setdefault(r["folder"], collections.Counter())
        row[r["verdict"]] += 1
    kinds = ["caught", "survived", "equivalent", "hardware", "unreached", "non-viable"]
    print("%-20s %6s " % ("folder" + label, "drawn") + " ".join("%10s" % k for k in kinds))
    total = collections.Counter()
    for folder, row in table.items():
        drawn = sum(v for k, v in row.items() if k != "non-viable")
        total.update(row)
        print("%-20s %6d " % (folder, drawn) + " ".join("%10d" % row[k] for k in kinds))
    drawn = sum(v for k, v in total.items() if k != "non-viable")
    print("%-20s %6d " % ("all", drawn) + " ".join("%10d" % total[k] for k in kinds))


def load(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def command_report(args):
    equivalents = read_equivalents()
    for path in args.files:
        results = load(path)
        for r in results:
            if r["verdict"] == "survived" and r["id"] in equivalents:
                r["verdict"] = equivalents[r["id"]][0]
        print("== %s" % path)
        summary(results)
        if args.survivors:
            for r in results:
                if r["verdict"] == "survived":
                    print("  %s %s:%d %s\n      - %s\n      + %s" % (r["id"], r["path"], r["line"],
                          r["rule"], r["original"].strip(), r["mutated"].strip()))


def main():
    global REPO_SRC
    REPO_SRC = REPO
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--folders", nargs="+", default=["engine/groups", "app", "usb", "sim"])
    common.add_argument("--exclude", nargs="*", default=[], help="regular expressions of paths to leave out")
    common.add_argument("-v", "--verbose", action="store_true")
    p = sub.add_parser("list", parents=[common], help="count (or with -v print) every fault the rules draw")
    p.set_defaults(func=command_list)
    p = sub.add_parser("run", parents=[common], help="draw faults and run the tests against each")
    p.add_argument("--count", type=int, default=25, help="faults per folder")
    p.add_argument("--seed", default="1")
    p.add_argument("--ids", nargs="*", default=[], help="result files whose faults are run again")
    p.add_argument("--resume", nargs="*", default=[],
                   help="result files of an interrupted run: their faults keep their verdicts")
    p.add_argument("--rev", default="HEAD", help="the commit the scratch tree is checked out at")
    p.add_argument("--worktree", default=os.path.join(os.path.dirname(REPO), os.path.basename(REPO) + "-faults"))
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    p.add_argument("--shards", type=int, default=os.cpu_count() or 4, help="shards per test program")
    p.add_argument("--no-sanitize", action="store_true", help="build without AddressSanitizer")
    p.add_argument("--out", help="the result file (JSON lines)")
    p.set_defaults(func=command_run)
    p = sub.add_parser("report", help="summarise result files")
    p.add_argument("files", nargs="+")
    p.add_argument("--survivors", action="store_true", help="list the survivors")
    p.set_defaults(func=command_report)
    args = parser.parse_args()
    if getattr(args, "rev", None) == "HEAD":
        args.rev = run(["git", "-C", REPO, "rev-parse", "HEAD"]).stdout.strip()
    args.func(args)


if __name__ == "__main__":
    main()
