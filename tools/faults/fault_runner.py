#!/usr/bin/env python3
"""Fault runner: draws one-line faults by rule, applies each in a scratch worktree, builds
incrementally, runs the test programs that the faulty code reaches, and reverts.

A fault that makes a test fail is caught; one that passes every test survived. A survivor is
closed by a test (or a check in the simulator) that fails with it, or listed in
tools/faults/equivalent.txt with the reason no user or box could see the change.

  tools/faults/fault_runner.py list   --folders engine/groups app usb sim
  tools/faults/fault_runner.py run    --folders engine/groups app usb sim --count 100 --seed 1
  tools/faults/fault_runner.py run    --ids results/seed1.jsonl      (the same faults again)
  tools/faults/fault_runner.py run    --recheck-equivalents          (the listed faults again)
  tools/faults/fault_runner.py report results/seed1.jsonl [results/after.jsonl]

See tools/faults/README.md.
"""

import argparse
import collections
import copy
import glob
import hashlib
import json
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EQUIVALENT_FILE = os.path.join(REPO, "tools", "faults", "equivalent.txt")
SOURCE_SUFFIXES = (".cpp", ".h")
# The tree the rules read: the checkout, or the scratch worktree while faults run.
REPO_SRC = REPO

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


# ---------------------------------------------------------------------------------------------
# The list of faults no test should be asked to catch (tools/faults/equivalent.txt). An entry
# names its fault by id, by file and by the texts of the line before and after the change: it
# applies only where all of them agree with the fault the rules draw from the source now.

EQUIVALENT_KINDS = ("equivalent", "hardware")
TEXT_ARROW = " => "

Entry = collections.namedtuple("Entry", "id kind path line rule original mutated reason")


def parse_equivalent(raw):
    """One line of equivalent.txt as an Entry, None for a comment or an empty line; raises
    ValueError for a line that is neither. Fields are separated by ' | '; the reason is the
    last field and holds no ' | '; the line's texts may hold anything but ' => '."""
    line = raw.strip()
    if not line or line.startswith("#"):
        return None
    head = line.split(" | ", 3)
    if len(head) < 4 or " | " not in head[3]:
        raise ValueError("not '<id> | <kind> | <file>:<line> | <rule>: <line> => <faulty line> | <why>'")
    ident, kind, where, rest = head
    what, reason = rest.rsplit(" | ", 1)
    if kind not in EQUIVALENT_KINDS:
        raise ValueError("unknown kind %r" % kind)
    path, _, number = where.rpartition(":")
    rule, sep, texts = what.partition(": ")
    if not sep or TEXT_ARROW not in texts or not number.isdigit() or not path:
        raise ValueError("not '<file>:<line> | <rule>: <line> => <faulty line>'")
    original, mutated = texts.split(TEXT_ARROW, 1)
    return Entry(ident.strip(), kind, path.strip(), int(number), rule.strip(), original.strip(),
                 mutated.strip(), reason.strip())


def equivalent_line(fault, kind, reason):
    """The entry of equivalent.txt for a fault (as `list -v` and `report` print them)."""
    return "%s | %s | %s:%d | %s: %s%s%s | %s" % (
        fault["id"], kind, fault["path"], fault["line"], fault["rule"], fault["original"].strip(),
        TEXT_ARROW, fault["mutated"].strip(), reason)


def entry_matches(entry, fault):
    return (entry.id == fault["id"] and entry.path == fault["path"] and entry.rule == fault["rule"]
            and entry.original == fault["original"].strip()
            and entry.mutated == fault["mutated"].strip())


def read_equivalents(path=None):
    """The entries, by id. A line that cannot be read stops the runner with its number."""
    path = path or EQUIVALENT_FILE
    table = {}
    if not os.path.exists(path):
        return table
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, start=1):
            try:
                entry = parse_equivalent(raw)
            except ValueError as e:
                sys.exit("%s:%d: %s" % (path, number, e))
            if entry:
                table[entry.id] = entry
    return table


def listed(equivalents, fault):
    """The entry that applies to the fault, or None."""
    entry = equivalents.get(fault["id"])
    return entry if entry and entry_matches(entry, fault) else None


def stale_entries(equivalents):
    """(entry, why) for every entry whose fault the rules no longer draw from its file."""
    by_path = collections.defaultdict(list)
    for entry in equivalents.values():
        by_path[entry.path].append(entry)
    stale = []
    for path, entries in sorted(by_path.items()):
        try:
            faults = faults_in_file(path)
        except OSError:
            faults = []
        ids = {f["id"]: f for f in faults}
        for entry in entries:
            fault = ids.get(entry.id)
            if fault is None:
                same = [f["id"] for f in faults if f["rule"] == entry.rule
                        and f["original"].strip() == entry.original
                        and f["mutated"].strip() == entry.mutated]
                why = "gone: the line changed" + (" (the same change now has id %s)" % ", ".join(same)
                                                 if same else "")
                stale.append((entry, why))
            elif not entry_matches(entry, fault):
                stale.append((entry, "gone: its id names another line, %s:%d" % (fault["path"], fault["line"])))
    return stale


# ---------------------------------------------------------------------------------------------
# What a test run's output says.

SANITIZER_REPORT = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer)"
                              r"|: runtime error: |SUMMARY: UndefinedBehaviorSanitizer")
# What the sanitizers report of a crash: the program would end without them as well (a signal,
# or an access through a null pointer; a member function called on a null pointer reads its
# object, as the window classes' functions all do, and ends the program in a build without them).
SANITIZER_CRASH = re.compile(r"ERROR: AddressSanitizer: (SEGV|BUS|FPE|ILL|ABRT|stack-overflow|"
                             r"[\w-]+ on unknown address)|AddressSanitizer:DEADLYSIGNAL|"
                             r"runtime error: (member access within|member call on|load of|"
                             r"store to) null pointer")
ASSERTION = re.compile(r"^.*:\d+: Failure$|^\[  FAILED  \] ", re.M)


def classify_output(text):
    """How a failed run failed: 'assertion' (a test's check failed, or the program crashed or
    ended with an error of its own) or 'sanitizer' (only a sanitizer's report: a memory error,
    undefined behaviour or a leak that no check of the tests noticed)."""
    if ASSERTION.search(text) or SANITIZER_CRASH.search(text):
        return "assertion"
    if SANITIZER_REPORT.search(text):
        return "sanitizer"
    return "assertion"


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


def started_tests(text):
    return re.findall(r"^\[ RUN      \] ([\w./]+)", text, re.M)


def parse_test_list(text):
    """The tests a program's --gtest_list_tests names, in its order."""
    tests, suite = [], None
    for line in text.split("\n"):
        if not line.strip() or line.startswith("Running main()"):
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        elif suite:
            tests.append(suite + line.split("#")[0].strip())
    return tests


def shard_tests(tests, total, index):
    """The tests GoogleTest runs in shard `index` of `total`: every runnable test is numbered in
    order, and the shard takes those whose number modulo the total is its index."""
    runnable = [t for t in tests if not any(part.startswith("DISABLED_") for part in t.split("."))]
    return [t for k, t in enumerate(runnable) if k % total == index]


# ---------------------------------------------------------------------------------------------
# Code only tests call: the changed functions (and variables) of a fault, read from the objects
# before and after it, held against the symbols of the programs users run. The scratch build
# puts every function and variable into a section of its own and lets the linker drop those
# that nothing reaches, so a symbol missing from every program is code no program can run.

PRODUCTS = ("bin/ZxPar", "bin/ZxUsb", "bin/plugins/*.so")
SECTION_PREFIXES = (".text.unlikely.", ".text.startup.", ".text.hot.", ".text.exit.", ".text.",
                    ".rodata.", ".data.rel.ro.local.", ".data.rel.ro.", ".data.rel.local.",
                    ".data.rel.", ".data.", ".bss.", ".tdata.", ".tbss.")
# Sections of the compiler's own: string pools, the sanitizers' descriptors and constructors.
IGNORED_SYMBOL = re.compile(r"^(\.|str\d|cst\d|__odr_asan|_sub_[ID]_\d+_\d+$)")


class Elf:
    """The sections, symbols and relocations of an ELF64 little-endian file."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = data = f.read()
        if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
            raise ValueError("%s: not an ELF64 little-endian file" % path)
        shoff, = struct.unpack_from("<Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
        first = struct.unpack_from("<IIQQQQIIQQ", data, shoff)
        if shnum == 0:
            shnum = first[5]
        if shstrndx == 0xFFFF:
            shstrndx = first[6]
        self.sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + k * shentsize)
                         for k in range(shnum)]
        names = self.sections[shstrndx]
        self.names = [self._string(names[4] + s[0]) for s in self.sections]
        self._symbols = None
        self._relas = None

    def _string(self, at):
        end = self.data.index(b"\0", at)
        return self.data[at:end].decode("utf-8", "replace")

    def content(self, k):
        s = self.sections[k]
        return b"" if s[1] == 8 else self.data[s[4]:s[4] + s[5]]  # SHT_NOBITS holds nothing

    def symbols(self):
        """(name, type, section index) of every symbol of the symbol table."""
        if self._symbols is not None:
            return self._symbols
        self._symbols = []
        table = next((k for k, s in enumerate(self.sections) if s[1] == 2), None)  # SHT_SYMTAB
        if table is None:
            return self._symbols
        extended = next((self.content(k) for k, s in enumerate(self.sections)
                         if s[1] == 18 and s[6] == table), b"")  # SHT_SYMTAB_SHNDX
        strings = self.sections[self.sections[table][6]][4]
        for k, (name, info, _, shndx, _, _) in enumerate(
                struct.iter_unpack("<IBBHQQ", self.content(table))):
            if shndx == 0xFFFF and extended:
                shndx, = struct.unpack_from("<I", extended, 4 * k)
            self._symbols.append((self._string(strings + name) if name else "", info & 0xF, shndx))
        return self._symbols

    def relocations(self, k):
        """(offset, type, target, addend) of every relocation of section k, in order."""
        if self._relas is None:
            self._relas = collections.defaultdict(list)
            for s_index, s in enumerate(self.sections):
                if s[1] == 4:  # SHT_RELA: sh_info is the section it applies to
                    self._relas[s[7]].append(s_index)
        out = []
        symbols = self.symbols()
        for s_index in self._relas.get(k, []):
            for offset, info, addend in struct.iter_unpack("<QQq", self.content(s_index)):
                name, kind, shndx = symbols[info >> 32] if (info >> 32) < len(symbols) else ("", 0, 0)
                if kind == 3 or not name:  # STT_SECTION: the section's own name
                    name = self.names[shndx] if 0 < shndx < len(self.names) else ""
                if ".L" in name:  # labels the compiler numbers in order
                    name = re.sub(r"\d+", "", name)
                if name.startswith((".rodata.str", ".rodata.cst")):
                    addend = None  # where in the pool a string lies moves with other strings
                out.append((offset, info & 0xFFFFFFFF, name, addend))
        return out


def section_symbol(name):
    """The function or variable a section of its own holds, or None."""
    for prefix in SECTION_PREFIXES:
        if name.startswith(prefix):
            symbol = name[len(prefix):]
            return None if not symbol or IGNORED_SYMBOL.match(symbol) else symbol
    return None


def object_signatures(path):
    """{symbol: digest} of the functions and variables an object holds in sections of their own:
    the section's bytes and its relocations."""
    elf = Elf(path)
    out = {}
    for k, name in enumerate(elf.names):
        symbol = section_symbol(name)
        if symbol is None or elf.sections[k][1] not in (1, 8):  # PROGBITS, NOBITS
            continue
        h = hashlib.sha1(elf.content(k))
        h.update(repr(elf.relocations(k)).encode())
        h.update(str(elf.sections[k][5]).encode())
        out[symbol] = h.hexdigest()
    return out


def changed_symbols(before, after):
    """The symbols whose sections differ between two {symbol: digest} maps."""
    return {s for s in set(before) | set(after) if before.get(s) != after.get(s)}


def defined_symbols(path):
    return {name for name, _, shndx in Elf(path).symbols() if name and shndx != 0}


class CodeReach:
    """Whether a fault changed only code that the programs users run never contain."""

    def __init__(self, build):
        self.build = build
        self.products = sorted(p for pattern in PRODUCTS for p in glob.glob(os.path.join(build, pattern)))
        self.symbols = set()
        for p in self.products:
            self.symbols |= defined_symbols(p)
        self.cache = {}

    def available(self):
        return bool(self.products)

    def signatures(self, objects):
        out = {}
        for obj in objects:
            path = os.path.join(self.build, obj)
            if not os.path.exists(path):
                continue
            with open(path, "rb") as f:
                key = hashlib.sha1(f.read()).hexdigest()
            if key not in self.cache:
                self.cache[key] = object_signatures(path)
            out[obj] = self.cache[key]
        return out

    def tests_only(self, before, after):
        """True when the fault changed some function or variable and none of them is in a
        program; False when one is, or when nothing could be told apart (unknown)."""
        changed = set()
        for obj in set(before) | set(after):
            changed |= changed_symbols(before.get(obj, {}), after.get(obj, {}))
        return bool(changed) and not (changed & self.symbols)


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

    def configuration(self):
        sections = "-ffunction-sections -fdata-sections"
        cmd = ["cmake", "-S", self.tree, "-B", self.build, "-G", "Ninja",
               "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS_RELEASE=-O1",
               "-DCMAKE_C_FLAGS_RELEASE=-O1", "-DZX_BENCH=OFF",
               "-DZX_SANITIZE=%s" % ("ON" if self.sanitize else "OFF"),
               "-DCMAKE_CXX_FLAGS=" + sections, "-DCMAKE_C_FLAGS=" + sections]
        for kind in ("EXE", "SHARED", "MODULE"):
            cmd.append("-DCMAKE_%s_LINKER_FLAGS=-Wl,--gc-sections" % kind)
        if shutil.which("ccache"):
            cmd += ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
        return cmd

    def prepare(self):
        if not os.path.isdir(os.path.join(self.tree, ".git")) and not os.path.isfile(os.path.join(self.tree, ".git")):
            run(["git", "-C", REPO, "worktree", "add", "--detach", self.tree, self.rev], capture=False)
        r = run(["git", "-C", self.tree, "checkout", "--detach", "--force", self.rev])
        if r.returncode:
            sys.exit("cannot check out %s in %s:\n%s" % (self.rev, self.tree, r.stdout))
        run(["git", "-C", self.tree, "reset", "--hard", "-q"])
        self.configure()
        print("building the scratch tree %s at %s ..." % (self.tree, self.rev), flush=True)
        r = self.make()
        if r.returncode:
            sys.exit("the unchanged tree does not build:\n" + r.stdout[-4000:])

    def configure(self):
        cmd = self.configuration()
        stamp = os.path.join(self.build, "fault-runner-configuration")
        configured = ""
        if os.path.exists(stamp):
            with open(stamp, encoding="utf-8") as f:
                configured = f.read()
        if not os.path.exists(os.path.join(self.build, "build.ninja")) or configured != " ".join(cmd):
            r = run(cmd)
            if r.returncode:
                sys.exit("configure failed:\n" + r.stdout)
            with open(stamp, "w", encoding="utf-8") as f:
                f.write(" ".join(cmd))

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
        """The environment ctest gives a test (scripts/test.sh's sanitizer options, the
        variables zx_test sets)."""
        e = dict(os.environ)
        for key in ("GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_FILTER"):
            e.pop(key, None)
        e.update({"ZX_SOURCE_DIR": self.tree, "ZX_RUNTIME_DIR": os.path.join(self.build, "bin"),
                  "QT_QPA_PLATFORM": "offscreen"})
        if self.sanitize:
            e.update({"ASAN_OPTIONS": "detect_leaks=1:abort_on_error=1:strict_string_checks=1",
                      "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1"})
        return e


class PlainBuild:
    """The scratch tree built again without the sanitizers, in a folder of its own, when a
    failure only a sanitizer reported needs it: the test is run there, to learn whether the
    program fails without them as well (a crash, an access through a null pointer past the
    report that stopped it) or only the sanitizer saw something."""

    def __init__(self, scratch):
        self.scratch = copy.copy(scratch)
        self.scratch.build = scratch.build + "-plain"
        self.scratch.sanitize = False
        self.configured = False

    def fails(self, program, test, timeouts):
        """Whether `test` of `program` (a gtest name) fails in the plain build; None when that
        build cannot tell (it does not build, or the test outlives its time)."""
        s = self.scratch
        if not self.configured:
            s.configure()
            self.configured = True
        if s.make([program]).returncode:
            return None
        tests = os.path.join(s.build, "tests")
        job = Job(program, [os.path.join(tests, program), "--gtest_filter=" + test,
                            "--gtest_also_run_disabled_tests"], s.env(), tests, None)
        outcome = Pool(1).run([job], timeouts)
        return None if outcome.status == "timeout" else outcome.status == "fail"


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
        for name, argv, env, cwd in parse_ctest_file(text, os.path.join(build, "tests")):
            for arg in argv[1:]:
                if re.search(r"/tests/test_\w+$", arg):
                    found[os.path.basename(arg)].append((name, argv, env, cwd))
    return found


def parse_ctest_file(text, default_cwd):
    """(name, argv, environment, folder) of every add_test of a CTestTestfile.cmake."""
    out = []
    for m in re.finditer(r'^add_test\(\[=\[(\S+?)\]=\] (.*)\)$', text, re.M):
        name, argv = m.group(1), [a.replace('\\"', '"') for a in
                                  re.findall(r'"((?:[^"\\]|\\.)*)"', m.group(2))]
        props = re.search(r'^set_tests_properties\(\[=\[%s\]=\] PROPERTIES (.*)\)$'
                          % re.escape(name), text, re.M)
        env, cwd = {}, default_cwd
        if props:
            e = re.search(r'ENVIRONMENT "([^"]*)"', props.group(1))
            for item in (e.group(1).split(";") if e else []):
                key, _, value = item.partition("=")
                env[key] = value
            w = re.search(r'WORKING_DIRECTORY "([^"]*)"', props.group(1))
            if w:
                cwd = w.group(1)
        out.append((name, argv, env, cwd))
    return out


# ---------------------------------------------------------------------------------------------
# Running tests.

Job = collections.namedtuple("Job", "program argv env cwd name")  # name: a wrapped ctest test
Outcome = collections.namedtuple("Outcome", "status job output")  # status: pass, fail, timeout


class Pool:
    """Runs jobs, `jobs` at a time, each in a session of its own, and stops at the first that
    fails or outlives its time."""

    def __init__(self, jobs):
        self.jobs = jobs

    def run(self, pending, timeouts):
        """The first Outcome that is not a pass, or a pass with no job."""
        pending = list(pending)
        running = []
        found = None
        while (pending or running) and found is None:
            while pending and len(running) < self.jobs:
                job = pending.pop(0)
                out = tempfile.TemporaryFile(mode="w+")
                p = subprocess.Popen(job.argv, cwd=job.cwd, env=job.env, stdout=out,
                                     stderr=subprocess.STDOUT, text=True, start_new_session=True)
                running.append((job, p, out, time.monotonic() + timeouts.get(job.program, 300)))
            time.sleep(0.02)
            still = []
            for job, p, out, deadline in running:
                rc = p.poll()
                if rc is None and time.monotonic() > deadline and found is None:
                    kill(p)
                    out.seek(0)
                    found = Outcome("timeout", job, out.read())
                elif rc is None:
                    still.append((job, p, out, deadline))
                    continue
                elif rc != 0 and found is None:
                    out.seek(0)
                    found = Outcome("fail", job, out.read())
                out.close()
            running = still
        for _, p, out, _ in running:
            kill(p)
            out.close()
        return found or Outcome("pass", None, "")


def kill(p):
    if p.poll() is None:
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    p.wait()


Confirmation = collections.namedtuple("Confirmation", "confirmed status test output")


class TestRun:
    """Runs test programs in shards, and the commands that run them under a wrapper, stopping
    at the first failure; then confirms a failure the way ctest runs the test that failed."""

    def __init__(self, build, env, jobs, shards):
        self.build, self.env, self.shards = build, env, shards
        self.pool = Pool(jobs)
        self.wrapped = wrapped_tests(build)

    def path(self, program):
        return os.path.join(self.build, "tests", program)

    def jobs(self, program, leave_out=()):
        cwd = os.path.join(self.build, "tests")
        tests = [t for t in leave_out if "." in t]
        wrapped = set(t for t in leave_out if "." not in t)
        for i in range(self.shards):
            env = self.env()
            env["GTEST_TOTAL_SHARDS"] = str(self.shards)
            env["GTEST_SHARD_INDEX"] = str(i)
            argv = [self.path(program), "--gtest_fail_fast"]
            if tests:
                argv.append("--gtest_filter=-" + ":".join(tests))
            yield Job(program, argv, env, cwd, None)
        for name, argv, extra, where in self.wrapped.get(program, []):
            if name in wrapped:
                continue
            env = self.env()
            env.update(extra)
            yield Job(program, argv, env, where, name)

    def run(self, programs, timeouts, leave_out=()):
        """`leave_out`: tests (Suite.Name) and wrapped commands (their ctest names) not run."""
        return self.pool.run([job for program in programs for job in self.jobs(program, leave_out)],
                             timeouts)

    def alone(self, program, test):
        """The job of one test as ctest runs it: its own process, its own filter."""
        return Job(program, [self.path(program), "--gtest_filter=" + test,
                             "--gtest_also_run_disabled_tests"],
                   self.env(), os.path.join(self.build, "tests"), None)

    def confirm(self, outcome, timeouts):
        """Runs the failure again the way ctest runs it: a wrapped command as a whole and alone;
        a test of a shard in a process of its own; a failure whose test the output does not
        name (a crash at start or at exit, a leak) test by test, each alone, the tests the
        sanitizer's report names first."""
        job = outcome.job
        if job.name:
            again = self.pool.run([job], timeouts)
            test = failed_test(again.output) if again.status != "pass" else "?"
            return Confirmation(again.status != "pass", again.status,
                                job.name + ("" if test == "?" else " " + test), again.output)
        test = failed_test(outcome.output) if outcome.status == "fail" else last_started(outcome.output)
        if test != "?":
            candidates = [test]
        else:
            candidates = started_tests(outcome.output)
            if not candidates:
                listing = self.pool.run([Job(job.program, [self.path(job.program), "--gtest_list_tests"],
                                             self.env(), job.cwd, None)], timeouts)
                if listing.status != "pass":
                    return Confirmation(True, listing.status, "(the test list)", listing.output)
                total = int(job.env.get("GTEST_TOTAL_SHARDS", "1"))
                index = int(job.env.get("GTEST_SHARD_INDEX", "0"))
                candidates = shard_tests(parse_test_list(self.listing(job)), total, index)
            named = [t for t in candidates if t.replace(".", "_") + "_Test" in outcome.output]
            candidates = named + [t for t in candidates if t not in named]
        again = self.pool.run([self.alone(job.program, t) for t in candidates], timeouts)
        if again.status == "pass":
            return Confirmation(False, "pass", test, "")
        return Confirmation(True, again.status, again.job.argv[1][len("--gtest_filter="):], again.output)

    def listing(self, job):
        r = run([self.path(job.program), "--gtest_list_tests"], cwd=job.cwd, env=self.env())
        return r.stdout


def judge(outcome, confirmation, tests_only, plain_fails=None):
    """The verdict and its detail for a fault whose tests ran. `plain_fails`: whether the
    confirmed test fails also in a build without the sanitizers (None: not known)."""
    if outcome.status == "pass":
        return "survived", ""
    where = "%s %s" % (outcome.job.program, outcome.job.name or "")
    if not confirmation.confirmed:
        return "survived", "did not fail again alone, as ctest runs it: %s%s" % (
            where.strip(), "" if confirmation.test == "?" else " " + confirmation.test)
    detail = "%s %s" % (outcome.job.program, confirmation.test)
    if confirmation.status == "timeout":
        detail = "time-out: " + detail
    kind = "timeout" if confirmation.status == "timeout" else classify_output(confirmation.output)
    if tests_only:
        return "tests-only", detail + " (no program contains the changed code)"
    if kind == "sanitizer" and plain_fails:
        return "caught", detail + " (a sanitizer's report; it fails without the sanitizers too)"
    if kind == "sanitizer":
        return "sanitizer", detail + " (only a sanitizer's report)"
    return "caught", detail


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


def gone_record(record, why="the line changed"):
    gone = {k: record[k] for k in ("id", "path", "line", "rule", "original", "mutated", "folder")
            if k in record}
    gone.update(verdict="gone", detail=why)
    return gone


def faults_by_id(wanted):
    """The faults of earlier results drawn again from the sources as they are now: (order by
    folder, records of the faults whose line changed, verdict 'gone')."""
    wanted = [w for w in wanted if w.get("verdict") != "non-viable"]
    index = {}
    for path in sorted({w["path"] for w in wanted}):
        try:
            for fault in faults_in_file(path):
                index[fault["id"]] = fault
        except OSError:
            pass
    order = collections.OrderedDict()
    gone = []
    for w in wanted:
        fault = index.get(w["id"])
        if fault is None:
            gone.append(gone_record(w))
            continue
        order.setdefault(w["folder"], []).append(fault)
    return order, gone


def recheck_order(equivalents, folders):
    """The listed faults to run again, by folder, and the records of the entries that are stale
    already (their line is gone)."""
    order = collections.OrderedDict()
    stale = {entry.id: why for entry, why in stale_entries(equivalents)}
    records = []
    for entry in sorted(equivalents.values(), key=lambda e: (e.path, e.line)):
        folder = folder_of(entry.path, folders or DEFAULT_FOLDERS)
        if folders and not any(entry.path == f or entry.path.startswith(f.rstrip("/") + "/")
                               for f in folders):
            continue
        if entry.id in stale:
            records.append({"id": entry.id, "path": entry.path, "line": entry.line,
                            "rule": entry.rule, "original": entry.original,
                            "mutated": entry.mutated, "folder": folder, "verdict": "stale",
                            "detail": stale[entry.id]})
            continue
        fault = next(f for f in faults_in_file(entry.path) if f["id"] == entry.id)
        order.setdefault(folder, []).append(fault)
    return order, records


def recheck_verdict(entry, verdict, detail):
    """What running a listed fault again says of its entry."""
    if verdict in ("survived", "unreached"):
        return entry.kind, "still %s: %s" % (verdict, entry.reason)
    if verdict == "non-viable":
        return "stale", "does not build any more"
    return "stale", "now %s: %s" % (verdict, detail)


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
    folders_given = args.folders is not None
    args.folders = args.folders or list(DEFAULT_FOLDERS)
    scratch = Scratch(args)
    scratch.prepare()
    plain = PlainBuild(scratch) if scratch.sanitize else None
    REPO_SRC = scratch.tree
    done = {}
    for path in args.resume:
        for r in load(path):
            done[r["id"]] = r
    early = []
    if args.recheck_equivalents:
        order, early = recheck_order(equivalents, args.folders if folders_given else None)
        quota = None
    elif args.ids:
        order, early = faults_by_id([r for path in args.ids for r in load(path)])
        quota = None
    else:
        order = draw(args)
        quota = args.count
        for entry, why in stale_entries(equivalents):
            print("stale entry of equivalent.txt: %s %s:%d (%s)" % (entry.id, entry.path, entry.line, why))
    tests = TestRun(scratch.build, scratch.env, scratch.jobs, args.shards)
    programs = scratch.test_programs()
    reach = ReachMap(scratch.build, scratch.tree)
    code = CodeReach(scratch.build)
    if not code.available():
        print("no program was built: code only tests call is not told apart", flush=True)

    print("baseline: every test program, unchanged ...", flush=True)
    timeouts = {}
    for program in programs:
        t0 = time.monotonic()
        outcome = tests.run([program], {program: 1800})
        took = time.monotonic() - t0
        if outcome.status != "pass":
            sys.exit("the unchanged tree fails: %s %s %s\n%s" % (
                outcome.status, program, outcome.job.name or failed_test(outcome.output),
                outcome.output[-4000:]))
        timeouts[program] = max(60.0, 6 * took)
        print("  %-28s %6.1f s" % (program, took), flush=True)
    print("baseline passes (%d programs)" % len(programs), flush=True)

    out_path = args.out or os.path.join(os.path.dirname(scratch.tree), "fault-results",
                                        "seed%s-%s.jsonl" % (args.seed, time.strftime("%Y%m%d-%H%M%S")))
    os.makedirs(os.path.dirname(out_path), exist_ok=True)
    results = []
    with open(out_path, "w", encoding="utf-8") as out:
        for record in early:
            emit(out, results, record, args)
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
                entry = listed(equivalents, fault)
                if entry and not args.recheck_equivalents:
                    record.update(verdict=entry.kind, detail=entry.reason)
                    viable += 1
                    emit(out, results, record, args)
                    continue
                t0 = time.monotonic()
                verdict, detail = try_fault(scratch, reach, code, tests, timeouts, fault, plain)
                if verdict != "non-viable":
                    viable += 1
                if args.recheck_equivalents:
                    verdict, detail = recheck_verdict(equivalents[fault["id"]], verdict, detail)
                record.update(verdict=verdict, detail=detail, seconds=round(time.monotonic() - t0, 1))
                emit(out, results, record, args)
    r = scratch.make()
    if r.returncode:
        sys.exit("the restored tree does not build:\n" + r.stdout[-4000:])
    print("\nresults: %s" % out_path)
    summary(results)


def run_and_confirm(tests, programs, timeouts):
    """Runs the programs' tests; a failure is confirmed alone (None when all passed). A failure
    that does not come again alone (a test that depends on the machine's load or on the tests
    before it) stopped the run before the other tests: they run again without it, so that a
    test that does catch the fault is not missed."""
    outcome = tests.run(programs, timeouts)
    confirmation = tests.confirm(outcome, timeouts) if outcome.status != "pass" else None
    left_out = []
    while confirmation and not confirmation.confirmed and len(left_out) < 3:
        test = outcome.job.name or confirmation.test
        if test == "?" or test in left_out:
            break
        left_out.append(test)
        again = tests.run(programs, timeouts, left_out)
        if again.status == "pass":
            break
        outcome, confirmation = again, tests.confirm(again, timeouts)
    return outcome, confirmation


def try_fault(scratch, reach, code, tests, timeouts, fault, plain=None):
    """Builds the tree with the fault, runs the tests it reaches, restores the line."""
    reached, objects = reach.reached(fault["path"])
    path, original = apply_fault(scratch, fault)
    restored = False
    try:
        r = scratch.make(reached or objects)
        if r.returncode:
            return "non-viable", "does not build"
        if not reached:
            return "unreached", "no test program links it"
        outcome, confirmation = run_and_confirm(tests, reached, timeouts)
        plain_fails = None
        if (plain and confirmation and confirmation.confirmed and confirmation.status == "fail"
                and outcome.job.name is None and re.match(r"^[\w/]+\.[\w/]+$", confirmation.test)
                and classify_output(confirmation.output) == "sanitizer"):
            plain_fails = plain.fails(outcome.job.program, confirmation.test, timeouts)
        tests_only = False
        if confirmation and confirmation.confirmed and code.available():
            # Every object the file goes into, also those only the programs link.
            built = scratch.make(objects).returncode == 0
            after = code.signatures(objects)
            restore(path, original)
            restored = True
            scratch.make(objects)  # the objects as they were (from ccache)
            tests_only = built and code.tests_only(code.signatures(objects), after)
        verdict, detail = judge(outcome, confirmation, tests_only, plain_fails)
        if verdict == "survived" and not detail:
            detail = " ".join(reached)
        return verdict, detail
    finally:
        # The next build compiles the restored file again (from ccache).
        if not restored:
            restore(path, original)


def emit(out, results, record, args):
    results.append(record)
    out.write(json.dumps(record) + "\n")
    out.flush()
    if record["verdict"] == "non-viable" and not args.verbose:
        return
    print("%-10s %s %s:%d %s  %s\n           - %s\n           + %s" % (
        record["verdict"].upper(), record["id"], record["path"], record["line"], record["rule"],
        record.get("detail", ""), record["original"].strip(), record["mutated"].strip()), flush=True)


VERDICTS = ["caught", "sanitizer", "tests-only", "survived", "gone", "equivalent", "hardware",
            "stale", "unreached", "non-viable"]


def tally(results):
    """Per folder (in order of appearance) and for all: a Counter of verdicts."""
    table = collections.OrderedDict()
    for r in results:
        table.setdefault(r["folder"], collections.Counter())[r["verdict"]] += 1
    total = collections.Counter()
    for row in table.values():
        total.update(row)
    return table, total


def summary(results, label=""):
    table, total = tally(results)
    kinds = VERDICTS + sorted({k for k in total if k not in VERDICTS})
    width = max([20, len("folder" + label)] + [len(folder) for folder in table])
    print("%-*s %6s " % (width, "folder" + label, "drawn") + " ".join("%10s" % k for k in kinds))
    for folder, row in list(table.items()) + [("all", total)]:
        drawn = sum(v for k, v in row.items() if k != "non-viable")
        print("%-*s %6d " % (width, folder, drawn) + " ".join("%10d" % row[k] for k in kinds))


def load(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def relabel(results, equivalents):
    """Survivors that equivalent.txt lists (file and texts agreeing) take the entry's kind."""
    for r in results:
        if r["verdict"] == "survived":
            entry = listed(equivalents, r)
            if entry:
                r["verdict"] = entry.kind
    return results


def command_report(args):
    equivalents = read_equivalents()
    for path in args.files:
        results = relabel(load(path), equivalents)
        print("== %s" % path)
        summary(results)
        if args.survivors:
            for r in results:
                if r["verdict"] in ("survived", "gone", "stale"):
                    print("  %-8s %s %s:%d %s  %s\n      - %s\n      + %s" % (
                        r["verdict"], r["id"], r["path"], r["line"], r["rule"], r.get("detail", ""),
                        r["original"].strip(), r["mutated"].strip()))


DEFAULT_FOLDERS = ("engine/groups", "app", "usb", "sim")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--folders", nargs="+", default=None,
                        help="folders or files (default: %s)" % " ".join(DEFAULT_FOLDERS))
    common.add_argument("--exclude", nargs="*", default=[], help="regular expressions of paths to leave out")
    common.add_argument("-v", "--verbose", action="store_true")
    p = sub.add_parser("list", parents=[common], help="count (or with -v print) every fault the rules draw")
    p.set_defaults(func=command_list)
    p = sub.add_parser("run", parents=[common], help="draw faults and run the tests against each")
    p.add_argument("--count", type=int, default=25, help="faults per folder")
    p.add_argument("--seed", default="1")
    p.add_argument("--ids", nargs="*", default=[], help="result files whose faults are run again")
    p.add_argument("--recheck-equivalents", action="store_true",
                   help="run the faults equivalent.txt lists (in --folders) again: one now caught, "
                        "or whose line is gone, is reported stale")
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
    p.add_argument("--survivors", action="store_true", help="list the survivors, gone and stale faults")
    p.set_defaults(func=command_report)
    args = parser.parse_args()
    if args.command == "list":
        args.folders = args.folders or list(DEFAULT_FOLDERS)
    if getattr(args, "rev", None) == "HEAD":
        args.rev = run(["git", "-C", REPO, "rev-parse", "HEAD"]).stdout.strip()
    args.func(args)


if __name__ == "__main__":
    main()
