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


def code_masks(text, keep_literals=False):
    """Returns one masked copy per line: literals and comments become spaces (same length);
    with keep_literals, only the comments do."""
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
                    masked[k] = line[k] if keep_literals else " "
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
                    masked[k] = line[k] if keep_literals else " "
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
                    masked[j] = line[j] if keep_literals else " "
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
DECL_WITH_ARRAY = re.compile(r"^\s*(static\s+|constexpr\s+|const\s+|inline\s+)*"
                             r"(?!(return|delete|throw|case|else|co_return|goto)\b)[\w:<>]+"
                             r"(\s+|\s*[*&]+\s*)(const\s+)?\w+\[")
FLOAT = re.compile(r"(?<![\w.])(\d+\.\d*(?:[eE][-+]?\d+)?|\.\d+(?:[eE][-+]?\d+)?|\d+[eE][-+]?\d+)"
                   r"([fFlL]?)(?![\w.])")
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
    for x in FLOAT.finditer(m):
        value = float(x.group(1))
        for delta in (1, -1):
            if value + delta >= 0:
                yield "const%+d" % delta, x.start(), x.end(), float_text(value + delta) + x.group(2)


def float_text(value):
    """A floating constant as C++ reads it back (always with a point or an exponent)."""
    text = repr(float(value))
    return text if re.search(r"[.eE]", text) else text + ".0"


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


# ---------------------------------------------------------------------------------------------
# The reader of a file's structure, for the rules that need more than one line: which brace,
# parenthesis or bracket each character lies in (a function's body, a class, a brace list, a
# call's arguments, a declaration's parameters), where each statement begins and ends, and the
# value the enclosing function returns. It reads the masked lines as a person skimming the code
# would: it knows no types, and a construct it cannot place is simply drawn from less.

Frame = collections.namedtuple("Frame", "ch kind info init serial saved")
# ch: "{", "(" or "["; kind of a "{": func, lambda, block, class, enum, ns, init; of a "(":
# call, control, decl, group; of a "[": bracket. info: a function's return ("void", "bool",
# "number", "value"; None: unknown), a call's callee ("=" for a variable made from arguments),
# a control's keyword, "arg" for a brace list that is a call's argument or a temporary's.
# init: the frame lies in an initialiser. saved: the statement it interrupts.

CODE_FRAMES = ("func", "lambda", "block")
CONTROL_WORDS = ("if", "while", "for", "switch", "catch")
NOT_CALLEES = {"return", "sizeof", "alignof", "decltype", "noexcept", "static_assert", "alignas",
               "throw", "co_return", "case", "new", "delete", "typeid", "requires", "defined",
               "static_cast", "reinterpret_cast", "const_cast", "dynamic_cast", "else", "do",
               "operator", "and", "or", "not", "bit_cast"}
ACCESS_WORDS = ("public", "private", "protected", "signals", "slots", "Q_SIGNALS", "Q_SLOTS")
SPECIFIERS = re.compile(r"\b(static|inline|virtual|constexpr|consteval|constinit|explicit|friend|"
                        r"extern|const|volatile|typename)\b|\[\[[^\]]*\]\]")
NUMBER_TYPES = re.compile(r"^((unsigned|signed|long|short)\s*)*(int|long|short|char|char8_t|char16_t|"
                          r"char32_t|wchar_t|float|double|unsigned|signed|(std::)?u?int\d+_t|"
                          r"(std::)?u?intptr_t|(std::)?s?size_t|(std::)?ptrdiff_t|q(u)?int\d+|"
                          r"qsizetype|uint|ulong|ushort|uchar)?$")
TOKEN = re.compile(r"\s+|[A-Za-z_]\w*|\d[\w']*(?:\.[\w']*)?(?:[eE][-+]\d+)?\w*|\.\d[\w']*(?:[eE][-+]\d+)?\w*|"
                   r"::|->|\.\.\.|<<=|>>=|[-+*/%&|^!=<>]=|&&|\|\||<<|>>|\+\+|--|.")
FUNC_TAIL = re.compile(r"^\s*((const|volatile|noexcept(\s*\([^()]*\))?|override|final|mutable|&&|&|"
                       r"->\s*[^:{]+?|throw\s*\(\s*\))\s*)*(:.*[)}])?\s*$")
DECL_HEAD = re.compile(r"^\s*(?!(return|delete|throw|case|goto|co_return|else|new|using|typedef)\b)"
                       r"([A-Za-z_][\w:]*(\s*<[^;]*>)?[\s*&]+)+[*&]*[A-Za-z_]\w*(\s*\[[^\]]*\])*\s*$")


def matching_open(t, close_at, open_ch, close_ch):
    depth = 0
    for k in range(close_at, -1, -1):
        if t[k] == close_ch:
            depth += 1
        elif t[k] == open_ch:
            depth -= 1
            if depth == 0:
                return k
    return -1


def strip_template(t):
    """The head without a leading `template <...>` and attributes."""
    t = t.strip()
    while True:
        m = re.match(r"template\s*<", t)
        if m:
            depth, k = 0, m.end() - 1
            while k < len(t):
                depth += {"<": 1, ">": -1}.get(t[k], 0)
                if depth == 0:
                    break
                k += 1
            t = t[k + 1:].strip()
            continue
        m = re.match(r"\[\[[^\]]*\]\]\s*", t)
        if m:
            t = t[m.end():]
            continue
        return t


def return_kind(type_text):
    """What an early return of a function gives back, from the type before its name: "void",
    "bool", "number", "value" ({} makes it), or None (a reference, a deduced type)."""
    t = re.sub(r"\s+", " ", SPECIFIERS.sub(" ", type_text)).strip()
    if not t or t == "void":
        return "void"
    if t.endswith("&") or re.search(r"\b(auto|decltype)\b", t):
        return None
    if t == "bool":
        return "bool"
    if NUMBER_TYPES.match(t):
        return "number"
    return "value"


def function_head(t):
    """The return kind when the head `t` (the text before a `{`) is a function's; False when
    it is not a function's head."""
    t = strip_template(t)
    depth, at = 0, -1
    for i, c in enumerate(t):
        if c == "(" and depth == 0 and at < 0:
            name = re.search(r"operator\s*$", t[:i])
            if name and t[i:i + 2] == "()":
                continue  # operator()'s own parentheses
            at = i
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
    if at < 0:
        return False
    name_part = t[:at].rstrip()
    close = matching_paren(t, at)
    if close < 0 or not name_part or "=" in re.sub(r"operator\s*\S+", "", name_part):
        return False
    tail = t[close + 1:]
    if not FUNC_TAIL.match(tail):
        return False
    m = re.search(r"(~?[A-Za-z_]\w*(\s*<[^<>]*>)?(::~?[A-Za-z_]\w*)*|operator\s*(\(\)|\[\]|[^\s\w(]+))$",
                  name_part)
    if not m:
        return False
    name = m.group(0)
    if name.split("::")[-1] in CONTROL_WORDS or name in NOT_CALLEES:
        return False
    if re.search(r"\boperator\s*$", name_part[:m.start()]):
        return None  # a conversion operator
    arrow = re.match(r"[^:]*->\s*([^:{]+?)\s*(:|$)", tail)
    return return_kind(arrow.group(1) if arrow else name_part[:m.start()])


def is_lambda_head(t):
    """The head ends with a lambda's introducer, `[...]` or `[...](...)`, and its qualifiers."""
    t = re.sub(r"\s*->\s*[\w:<>*&\s]+$", "", t.rstrip())
    while True:
        u = re.sub(r"\s*\b(mutable|constexpr|noexcept)$", "", t)
        if u == t:
            break
        t = u
    if t.endswith(")"):
        k = matching_open(t, len(t) - 1, "(", ")")
        if k < 0:
            return False
        t = t[:k].rstrip()
    if not t.endswith("]"):
        return False
    k = matching_open(t, len(t) - 1, "[", "]")
    if k < 0:
        return False
    before = t[:k].rstrip()
    return not before or before.endswith("return") or not (before[-1].isalnum() or before[-1] in "_)]>")


def top_level_assign(head):
    """The position of the head's first `=` that is an assignment at its own level, or -1."""
    depth = 0
    for k, c in enumerate(head):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "=" and depth == 0:
            before = head[k - 1] if k else ""
            after = head[k + 1] if k + 1 < len(head) else ""
            if after != "=" and before not in "=!<>+-*/%&|^":
                return k
    return -1


def last_argument(text):
    """The text after the last comma of its own level."""
    depth = 0
    for k in range(len(text) - 1, -1, -1):
        c = text[k]
        if c in ")]}":
            depth += 1
        elif c in "([{":
            depth -= 1
        elif c == "," and depth == 0:
            return text[k + 1:]
    return text


class Scanner:
    """Reads a file's masked lines one by one (feed), keeping the frames open at each point."""

    def __init__(self):
        self.stack = []
        self.head = ""          # the statement under way: its text since the last boundary
        self.body = False       # the next statement is the body of an if, else, for, while, do
        self.case = False       # the next statement follows a case or a label
        self.stmt = None        # (line, position, body, case) where the statement under way began
        self.line = 0
        self.serial = 0

    def top(self):
        return self.stack[-1] if self.stack else None

    def function(self):
        """The nearest enclosing function body's frame (None inside a lambda or outside)."""
        for f in reversed(self.stack):
            if f.kind == "func":
                return f
            if f.kind in ("lambda", "class", "ns", "init", "enum"):
                return None
        return None

    def in_init(self):
        """Whether the point lies in an initialiser: in a frame that does, in a default
        argument, or in the value of a declaration (`T x = ...`) under way."""
        top = self.top()
        if top is not None and top.init:
            return True
        if top is not None and top.kind == "decl":
            return top_level_assign(last_argument(self.head[len(top.saved[0]) + 1:])) >= 0
        if top is not None and top.ch != "{":
            return False
        eq = top_level_assign(self.head)
        return eq >= 0 and bool(DECL_HEAD.match(self.head[:eq]))

    def start(self):
        """The state at the start of a line: (top frame, a statement begins with the line,
        it is a control's body, it follows a case, the enclosing function's frame)."""
        return (self.top(), not self.head.strip(), self.body, self.case, self.function())

    def boundary(self, body=False, case=False):
        self.head, self.body, self.case, self.stmt = "", body, case, None

    def feed(self, m):
        """Reads one masked line; returns its events: ("open", pos, frame), ("close", pos,
        frame), ("comma", pos, frame), ("stmt", start, end, body, case, frame) for a statement
        that ends on the line (start -1: it began on an earlier line), ("num", start, end,
        in an initialiser)."""
        self.line += 1
        events = []
        for tok in TOKEN.finditer(m):
            t, pos = tok.group(0), tok.start()
            if t.isspace():
                self.head += " "
                continue
            if self.stmt is None:
                self.stmt = (self.line, pos, self.body, self.case)
            if t == "{":
                kind, info = self.classify_brace()
                self.push("{", kind, info, kind in ("init", "enum"), events, pos)
                self.head, self.body, self.case, self.stmt = "", False, False, None
            elif t == "(":
                kind, info = self.classify_paren()
                self.push("(", kind, info, self.in_init() or info == "=", events, pos)
                self.head += "("
            elif t == "[":
                self.push("[", "bracket", None, self.in_init(), events, pos)
                self.head += "["
            elif t in ")]}":
                if not self.stack:
                    self.boundary()
                    continue
                frame = self.stack.pop()
                events.append(("close", pos, frame))
                if t == "}":
                    head, body, case, stmt = frame.saved
                    if frame.kind in ("init", "lambda"):
                        self.head, self.body, self.case, self.stmt = head + "{}", body, case, stmt
                    else:
                        self.boundary()
                else:
                    self.head += t
                    if frame.kind == "control":
                        self.boundary(body=frame.info in ("if", "while", "for"))
            elif t == ";":
                top = self.top()
                if top is None or top.ch == "{":
                    line, start, body, case = self.stmt
                    events.append(("stmt", start if line == self.line else -1, pos + 1, body, case, top))
                    self.boundary()
                else:
                    self.head += t
            elif t == "," and self.stack:
                events.append(("comma", pos, self.top()))
                self.head += t
            elif t == ":" and (not self.stack or self.top().ch == "{") and self.label_ends():
                self.boundary(case=True)
            elif t in ("else", "do") and not self.head.strip():
                self.boundary(body=True)
            elif t == "try" and not self.head.strip():
                self.boundary()
            else:
                if t[0].isdigit() or (t[0] == "." and len(t) > 1):
                    events.append(("num", pos, pos + len(t), self.in_init()))
                self.head += t
        return events

    def push(self, ch, kind, info, init, events, pos):
        self.serial += 1
        frame = Frame(ch, kind, info, init, self.serial, (self.head, self.body, self.case, self.stmt))
        self.stack.append(frame)
        events.append(("open", pos, frame))

    def label_ends(self):
        """A `:` here ends a case, a default, an access specifier or a label."""
        h = self.head.strip()
        if re.match(r"(case|default)\b", h):
            return "?" not in h
        words = re.findall(r"[A-Za-z_]\w*", h)
        if words and words[-1] in ACCESS_WORDS and h.endswith(words[-1]):
            return True
        top = self.top()
        return bool(re.fullmatch(r"[A-Za-z_]\w*", h)) and top is not None and top.kind in CODE_FRAMES

    def classify_brace(self):
        t = self.head.rstrip()
        top = self.top()
        if is_lambda_head(t):
            return "lambda", None
        if top is not None and top.ch in "([":
            return "init", "arg" if top.kind == "call" else None
        if top is not None and top.kind in ("init", "enum"):
            return "init", None
        if not t.strip():
            return "block", None
        if re.search(r"(=|\breturn|\bco_return|\bthrow|,|\?|&&|\|\||\()$", t):
            return "init", None
        u = strip_template(t)
        first = re.match(r"[A-Za-z_]\w*", u)
        first = first.group(0) if first else ""
        if first in ("namespace", "extern") or (first == "inline" and u.startswith("inline namespace")):
            return "ns", None
        if first == "enum":
            return "enum", None
        if first in ("class", "struct", "union") and "(" not in u and "=" not in u:
            return "class", None
        ret = function_head(t)
        if ret is not False:
            return "func", ret
        if re.search(r"(^|[=(,?:]|\breturn)\s*[A-Za-z_][\w:]*(\s*<[^;]*>)?$", t):
            return "init", "arg"  # a temporary made from a brace list: T{a, b}
        return "init", None

    def classify_paren(self):
        t = self.head.rstrip()
        top = self.top()
        w = re.search(r"([A-Za-z_]\w*)$", t)
        word = w.group(1) if w else ""
        if word in CONTROL_WORDS or (word == "constexpr" and re.search(r"\bif\s+constexpr$", t)):
            return "control", "if" if word == "constexpr" else word
        if word in NOT_CALLEES:
            return "group", word
        if t.endswith("]") and is_lambda_head(t):
            return "decl", None  # a lambda's parameters
        if not (word or t.endswith((">", ")", "]"))):
            return "group", None
        callee = word or t[-1]
        if t.endswith(">"):
            k = matching_open(t, len(t) - 1, "<", ">")
            name = re.search(r"([A-Za-z_]\w*)\s*$", t[:k]) if k > 0 else None
            callee = name.group(1) if name else callee
        at_statement = top is None or top.ch == "{"
        outside = top is None or top.kind in ("class", "ns")
        if at_statement and outside and re.search(r"\)\s*(noexcept\s*)?:(?!:)", t):
            return "call", "="  # a member initialiser of a constructor
        if at_statement and outside and "=" not in t:
            return "decl", callee
        if at_statement and not outside and top.kind in CODE_FRAMES and w and DECL_HEAD.match(t):
            return "call", "="  # a variable made from arguments
        return "call", callee


def scan_file(masks):
    """Per line: (the state at its start, its events). Preprocessor lines (and their
    continuations) are not read."""
    scanner = Scanner()
    out = []
    continued = False
    for m in masks:
        s = m.strip()
        if continued or s.startswith("#"):
            continued = m.rstrip().endswith("\\")
            out.append((None, []))
            continue
        state = scanner.start()
        out.append((state, scanner.feed(m)))
    return out


# ---------------------------------------------------------------------------------------------
# The rules that read the structure (scan_file): each yields (rule, start, end, replacement)
# over one line, given the line's state at its start and its events.

ARITH = {"+": "-", "-": "+", "*": "/", "/": "*", "%": "*", "<<": ">>", ">>": "<<", "&": "|",
         "|": "&", "^": "|", "+=": "-=", "-=": "+=", "*=": "/=", "/=": "*=", "%=": "*=",
         "<<=": ">>=", ">>=": "<<=", "&=": "|=", "|=": "&=", "^=": "|="}
# Binary operators only: clang-format sets them apart by spaces, while unary operators, pointer
# and reference declarators, template brackets and -> stand against their operand.
ARITH_OP = re.compile(r"(?<=\s)(<<=|>>=|[-+*/%&|^]=|<<|>>|[-+*/%&|^])(?=\s)")
STREAM_WORDS = re.compile(r"\b(std::)?(cout|cerr|clog|endl|setw|setfill|setprecision|hex|dec|oct|"
                          r"flush|boolalpha)\b|\bq(Debug|Info|Warning|Critical)\b|\bStream\(\)")
STREAM_NAMES = re.compile(r"(^|[.>])(s|os|out|stream|ss|str|text|file|log|in|is|ts|f)$")


def neighbours(line, start, end):
    """The characters of the line just before `start` and just after `end`, spaces skipped."""
    before = line[:start].rstrip()
    after = line[end:].lstrip()
    return before[-1:] or "", after[:1] or ""


def stream_line(m, line):
    """The line's << or >> are a stream's: a stream's name, a literal written to it, or the
    continuation of such a chain."""
    if STREAM_WORDS.search(m) or re.match(r"\s*(<<|>>)\s", m):
        return True
    for x in re.finditer(r"(?<=\s)(<<|>>)(?=\s)", m):
        if any(c in "\"'" for c in neighbours(line, x.start(), x.end())):
            return True
    first = re.match(r"\s*\*?([\w.]+(->[\w.]+)*)\s*(<<|>>)\s", m)
    return bool(first and STREAM_NAMES.search(first.group(1)))


def rule_arith(m, line, state, events, context):
    stream = None
    for x in ARITH_OP.finditer(m):
        op = x.group(1)
        if op.startswith(("<<", ">>")):
            stream = stream_line(m, line) if stream is None else stream
            if stream:
                continue
        # Text joined to a literal (a string's +) has no arithmetic counterpart.
        if op in ("+", "+=") and any(c in "\"'" for c in neighbours(line, x.start(), x.end())):
            continue
        yield "arith", x.start(), x.end(), ARITH[op]


SYMMETRIC_CALLEES = {"min", "max", "swap", "qMin", "qMax", "hypot", "gcd", "lcm", "qSwap"}


def argument_class(text):
    """What kind of expression an argument is, to keep apart exchanges that cannot build."""
    t = text.strip()
    if re.match(r'(u8|u|U|L)?R?"', t) or ('"' in t and not re.search(r"\w\s*\(", t)):
        return "string"
    if re.match(r"(u8|u|U|L)?'", t):
        return "char"
    if re.fullmatch(r"[-+]?(0[xX][\da-fA-F']+|0[bB][01']+|[\d.']+([eE][-+]?\d+)?)[uUlLfF]*", t):
        return "number"
    if t in ("true", "false"):
        return "bool"
    if t in ("nullptr", "NULL"):
        return "null"
    if t.startswith("{"):
        return "brace"
    if t.startswith("[") or t.startswith("&") and "::" in t:
        return "function"
    if t.startswith("&") or re.search(r"\.(get|data|c_str)\(\)$", t):
        return "pointer"
    if t == "this":
        return "this"
    if re.fullmatch(r"([A-Z]\w*::)+[A-Za-z_]\w*", t):
        return "enumerator"  # a scoped constant: Qt::Horizontal, TCfgTable::k16Eprom
    return "other"


# Two arguments of these kinds may be exchanged: both of one kind, or an expression of unknown
# type with a number, a pointer or another expression.
SWAPPABLE = ({"number", "char", "bool", "other"}, {"pointer", "null", "other"})


DECLARED = re.compile(r"(?<![\w:.>])((?:const\s+)?[A-Za-z_][\w:]*(?:<[^;(){}]*?>)?\s*[*&]*)\s+([*&]*)"
                      r"([A-Za-z_]\w*)\s*(?=[=;,)\[{(:])")
NOT_TYPES = {"return", "delete", "else", "case", "new", "throw", "goto", "using", "typedef",
             "co_return", "sizeof", "namespace", "public", "private", "protected", "operator", "template"}


def type_kind(text):
    """A declared type as the exchange of arguments compares it: "number" for every arithmetic
    type, the type itself otherwise; None when it says nothing (auto)."""
    t = re.sub(r"\b(const|volatile|constexpr|static|inline|mutable|struct|class|enum|typename)\b", "", text)
    t = "".join(t.replace("&", "").split())
    if not t or t == "auto" or t == "void":
        return None
    if t == "bool" or NUMBER_TYPES.match(t):
        return "number"
    return t


def declared_types(masks):
    """{name: kind} of the names the masked lines declare with one type only (parameters,
    variables, members)."""
    seen = collections.defaultdict(set)
    for m in masks:
        if m.lstrip().startswith("#"):
            continue
        for x in DECLARED.finditer(m):
            if x.group(1).split()[0] in NOT_TYPES or x.group(3) in NOT_TYPES:
                continue
            array = "*" if m[x.end():].lstrip().startswith("[") else ""
            seen[x.group(3)].add(type_kind(x.group(1) + x.group(2) + array))
    return {name: kinds.pop() for name, kinds in seen.items() if len(kinds) == 1}


def argument_kind(text, types):
    """The type of an argument's value when the file tells it (see type_kind), else None."""
    t = text.strip()
    cls = argument_class(t)
    if cls in ("number", "char", "bool") or t.startswith("sizeof") or \
            re.fullmatch(r"[\w.\->]+\.(size|count|length)\(\)", t):
        return "number"
    x = re.fullmatch(r"(this->)?([A-Za-z_]\w*)", t)
    if x:
        return types.get(x.group(2))
    x = re.fullmatch(r"static_cast<([^<>]+)>\(.*\)", t)
    return type_kind(x.group(1)) if x else None


def argument_sort(text, types):
    """What an argument is, coarsely: number, pointer, string, this, enumerator, brace,
    function, value (of a class type), or None when the file does not tell."""
    t = text.strip()
    cls = argument_class(t)
    if cls in ("string", "this", "brace", "function", "enumerator"):
        return cls
    if cls in ("pointer", "null") or t.startswith("new "):
        return "pointer"
    if re.search(r"\.c?r?(begin|end)\(\)$|^std::c?r?(begin|end)\(", t):
        return "iterator"
    kind = argument_kind(t, types)
    if kind is None or kind == "number":
        return kind
    return "pointer" if kind.endswith("*") else "value"


def compatible(first, second, types):
    """Whether two arguments may be exchanged and still build, as far as the line and the
    file's declarations tell: of one sort, and of one type where both types are known."""
    kinds = {argument_class(first), argument_class(second)}
    if len(kinds) > 1 and not any(kinds <= group for group in SWAPPABLE):
        return False
    a, b = argument_sort(first, types), argument_sort(second, types)
    if a is None or b is None:
        return True
    if a != b:
        return {a, b} == {"string", "value"}
    x, y = argument_kind(first, types), argument_kind(second, types)
    return x is None or y is None or x == y


def rule_swap_args(m, line, state, events, context):
    delimiters = collections.defaultdict(list)
    frames = {}
    for event in events:
        if event[0] in ("open", "comma", "close"):
            frame = event[2]
            delimiters[frame.serial].append(event[1])
            frames[frame.serial] = frame
    for serial, at in sorted(delimiters.items(), key=lambda kv: min(kv[1])):
        frame = frames[serial]
        if not ((frame.ch == "(" and frame.kind == "call" and frame.info not in SYMMETRIC_CALLEES) or
                (frame.ch == "{" and frame.kind == "init" and frame.info == "arg")):
            continue
        at = sorted(at)
        for a, b, c in zip(at, at[1:], at[2:]):
            first, second = line[a + 1:b], line[b + 1:c]
            masked = m[a + 1:c]
            if not first.strip() or not second.strip() or first.strip() == second.strip():
                continue
            # Template arguments (a < or > with no space beside it) are not told from arguments.
            if re.search(r"\S[<>]|[<>]\S", re.sub(r"\s(<<|>>|<=|>=|<|>)\s|->", " ", masked)):
                continue
            if not compatible(first, second, context.types()):
                continue
            lead1 = first[:len(first) - len(first.lstrip())]
            lead2 = second[:len(second) - len(second.lstrip())]
            trail1 = first[len(first.rstrip()):]
            trail2 = second[len(second.rstrip()):]
            yield ("swap-args", a + 1, c,
                   lead1 + second.strip() + trail1 + "," + lead2 + first.strip() + trail2)


STATEMENT_WORDS = ("return", "delete", "throw", "co_return", "goto", "break", "continue")
DECLARATION = re.compile(r"^(const|constexpr|static|auto|unsigned|signed|thread_local|struct|class|"
                         r"enum|using|typedef|template|namespace|static_assert)\b|"
                         r"^(?!(%s)\b)[A-Za-z_][\w:]*(\s*<.*>)?[\s*&]+[*&]*[A-Za-z_]\w*\s*[=({;\[,]"
                         % "|".join(STATEMENT_WORDS))


def rule_drop_stmt(m, line, state, events, context):
    for event in events:
        if event[0] != "stmt":
            continue
        _, start, end, body, case, frame = event
        if start < 0 or frame is None or frame.kind not in CODE_FRAMES:
            continue
        text = m[start:end].strip()
        if text in ("", ";") or DECLARATION.match(text):
            continue
        # Without its return a function runs on past it: only where something follows.
        if re.match(r"return\b", text) and text != "return;" and not (body or case):
            continue
        before = m[:start].rstrip()
        # The body of an if on its line: without a call in the condition, removing it is what
        # cond-false does already; with one, the call stays and only its answer is ignored.
        if body and before.endswith(")"):
            k = matching_open(before, len(before) - 1, "(", ")")
            if k > 0 and re.search(r"\bif\s*$", before[:k]) and "(" not in before[k + 1:-1]:
                continue
        rest = m[end:].strip()
        if not before and not rest:
            yield "drop-stmt", start, end, ";"
        elif before.endswith(")") or re.search(r"\b(else|do)$", before) or (before.endswith(":") and not rest):
            yield "drop-stmt", start, end, "{}"  # a control's body, a label's last statement
        elif not before:
            yield "drop-stmt", start, end + len(m[end:]) - len(m[end:].lstrip()), ""
        else:
            yield "drop-stmt", len(before), end, ""


EARLY_RETURNS = {"void": "return;", "bool": "return false;", "number": "return 0;", "value": "return {};"}
NOT_BEFORE = re.compile(r"^\s*(\}|\{|case\b|default\b|else\b|return\b|break\b|continue\b|while\b|"
                        r"catch\b|;|[A-Za-z_]\w*\s*:(?!:))")


def rule_early_return(m, line, state, events, context):
    if state is None:
        return
    top, begins, body, _, function = state
    if (not begins or body or top is None or top.kind not in ("func", "block") or function is None
            or function.info is None or NOT_BEFORE.match(m) or not m.strip()):
        return
    start = len(m) - len(m.lstrip())
    yield "early-return", start, start, EARLY_RETURNS[function.info] + " "


NUMBER = re.compile(r"(0[xX][\da-fA-F']+|0[bB][01']+|\d[\d']*)([uUlL]*)$|"
                    r"(\d[\d']*\.[\d']*(?:[eE][-+]?\d+)?|\.\d[\d']*(?:[eE][-+]?\d+)?|\d[\d']*[eE][-+]?\d+)([fFlL]?)$")


def number_text(value, like):
    """The value written the way the constant `like` is (hexadecimal with as many digits)."""
    if like.lower().startswith("0x"):
        return "0x%0*X" % (max(len(like) - 2, 1), value)
    if like.lower().startswith("0b"):
        return "0b" + bin(value)[2:]
    return str(value)


def rule_init_const(m, line, state, events, context):
    for event in events:
        if event[0] != "num" or not event[3]:
            continue
        _, start, end, _ = event
        x = NUMBER.match(line[start:end])
        if not x:
            continue
        if x.group(1):
            digits, suffix = x.group(1).replace("'", ""), x.group(2)
            if len(digits) > 1 and digits[0] == "0" and digits[1].isdigit():
                value = int(digits, 8)
            else:
                value = int(digits, 0)
            double = 2 * value
            # A table of bytes or words holds no wider value: there the constant is halved.
            if digits.lower().startswith("0x") and len("%X" % double) > len(digits) - 2:
                double = value // 2
            zero, double = number_text(0, digits), number_text(double, digits)
        else:
            value, suffix = float(x.group(3).replace("'", "")), x.group(4)
            zero, double = "0.0", float_text(2 * value)
        # 0 and 1 give nothing that const+1 and const-1 do not give already.
        if value in (0, 1):
            continue
        yield "init-zero", start, end, zero + suffix
        yield "init-double", start, end, double + suffix


SCAN_RULES = (rule_arith, rule_swap_args, rule_drop_stmt, rule_early_return, rule_init_const)


class FileContext:
    """What the structural rules read beyond one line: the declarations of the file and of its
    header (the same name beside it), read once when a rule first asks."""

    def __init__(self, path, masks):
        self.path, self.masks, self._types = path, masks, None

    def types(self):
        if self._types is None:
            masks = list(self.masks)
            header = os.path.splitext(self.path)[0] + ".h"
            if header != self.path and os.path.exists(os.path.join(REPO_SRC, header)):
                with open(os.path.join(REPO_SRC, header), encoding="utf-8", errors="replace") as f:
                    masks += code_masks(f.read())
            self._types = declared_types(masks)
        return self._types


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
    structure = scan_file(masks)
    context = FileContext(path, masks)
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
        state, events = structure[number - 1]
        drawn = {line}
        for rule in rules + list(SCAN_RULES):
            if rule in SCAN_RULES:
                found = rule(m, line, state, events, context)
            else:
                found = rule(m, line) if rule is rule_return else rule(m)
            for name, start, end, repl in found:
                original = line[start:end]
                if isinstance(repl, tuple):
                    repl = repl[0] + original + repl[1]
                mutated = line[:start] + repl + line[end:]
                # A structural rule's fault that another rule draws already is left to it.
                if mutated == line or (rule in SCAN_RULES and mutated in drawn):
                    continue
                drawn.add(mutated)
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
# names its fault by its place: the file, the line's text with the code lines around it (a hash
# of as many on each side as tell the line apart from every other line of the same text in the
# file), the rule and the faulty line. Its line number and id are kept current beside it
# (`bind` rewrites them); an entry whose place is gone or no longer tells one line apart is
# stale and applies nowhere.

EQUIVALENT_KINDS = ("equivalent", "hardware")
TEXT_ARROW = " => "
PLACE = re.compile(r"@(\d+):([0-9a-f]{8})$")
MAX_PLACE_WIDTH = 8

Entry = collections.namedtuple("Entry", "id kind path line rule original mutated reason place at")
# place: (width, hash), None while the entry is not bound yet; at: its line in equivalent.txt.
Entry.__new__.__defaults__ = (None, 0)


def parse_equivalent(raw, at=0):
    """One line of equivalent.txt as an Entry, None for a comment or an empty line; raises
    ValueError for a line that is neither. Fields are separated by ' | '; the reason is the
    last field and holds no ' | '; the line's texts may hold anything but ' => '. The place
    field (`@<width>:<hash>`) is absent from an entry not bound yet."""
    line = raw.strip()
    if not line or line.startswith("#"):
        return None
    head = line.split(" | ", 3)
    if len(head) < 4 or " | " not in head[3]:
        raise ValueError("not '<id> | <kind> | <file>:<line> | @<place> | <rule>: <line> => <faulty line> | <why>'")
    ident, kind, where, rest = head
    place = None
    field, sep, after = rest.partition(" | ")
    if PLACE.fullmatch(field):
        width, digest = PLACE.fullmatch(field).groups()
        place, rest = (int(width), digest), after
        if " | " not in rest:
            raise ValueError("no reason after the texts")
    what, reason = rest.rsplit(" | ", 1)
    if kind not in EQUIVALENT_KINDS:
        raise ValueError("unknown kind %r" % kind)
    path, _, number = where.rpartition(":")
    rule, sep, texts = what.partition(": ")
    if not sep or TEXT_ARROW not in texts or not number.isdigit() or not path:
        raise ValueError("not '<file>:<line> | <rule>: <line> => <faulty line>'")
    if not reason.strip():
        raise ValueError("no reason")
    original, mutated = texts.split(TEXT_ARROW, 1)
    return Entry(ident.strip(), kind, path.strip(), int(number), rule.strip(), original.strip(),
                 mutated.strip(), reason.strip(), place, at)


def equivalent_line(fault, kind, reason, place=None):
    """The entry of equivalent.txt for a fault (as `list -v` and `report` print them, without a
    place: `bind` binds it)."""
    return "%s | %s | %s:%d | %s%s: %s%s%s | %s" % (
        fault["id"], kind, fault["path"], fault["line"],
        "@%d:%s | " % place if place else "", fault["rule"], fault["original"].strip(),
        TEXT_ARROW, fault["mutated"].strip(), reason)


def entry_text(entry):
    """An Entry written back as its line of equivalent.txt."""
    return equivalent_line({"id": entry.id, "path": entry.path, "line": entry.line, "rule": entry.rule,
                            "original": entry.original, "mutated": entry.mutated},
                           entry.kind, entry.reason, entry.place)


def fault_key(fault):
    return (fault["path"], fault["line"], fault["rule"], fault["original"].strip(), fault["mutated"].strip())


class PlaceFile:
    """A source file as the places read it: each line's code (comments left out, spaces made
    one), the lines that hold code, and the faults the rules draw from it."""

    def __init__(self, path):
        with open(os.path.join(REPO_SRC, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        self.path = path
        self.lines = text.split("\n")
        self.code = [" ".join(m.split()) for m in code_masks(text, keep_literals=True)]
        self.code_lines = [k for k, c in enumerate(self.code) if c]
        self.order = {k: n for n, k in enumerate(self.code_lines)}
        self.faults = faults_in_file(path)
        self.by_key = {fault_key(f): f for f in self.faults}

    def place(self, number, width):
        """The hash of line `number` (1-based) with `width` code lines on each side."""
        n = self.order.get(number - 1)
        if n is None:
            return None
        around = self.code_lines
        texts = ["%d" % width]
        texts += [self.code[around[j]] if j >= 0 else "^" for j in range(n - width, n)]
        texts.append(self.code[number - 1])
        texts += [self.code[around[j]] if j < len(around) else "$" for j in range(n + 1, n + width + 1)]
        return hashlib.sha1("\n".join(texts).encode()).hexdigest()[:8]

    def same_lines(self, number):
        """The other lines (1-based) that hold the same code as line `number`."""
        text = self.code[number - 1]
        return [k + 1 for k in self.code_lines if self.code[k] == text and k + 1 != number]

    def bind(self, number):
        """The narrowest place (width, hash) that tells line `number` apart; ValueError when
        MAX_PLACE_WIDTH lines on each side do not."""
        others = self.same_lines(number)
        for width in range(1, MAX_PLACE_WIDTH + 1):
            mine = self.place(number, width)
            if all(self.place(o, width) != mine for o in others):
                return width, mine
        raise ValueError("the %d code lines on each side do not tell line %d apart from line %s"
                         % (MAX_PLACE_WIDTH, number, ", ".join(map(str, others))))

    def find(self, entry):
        """The lines (1-based) whose place is the entry's."""
        width, digest = entry.place
        return [k + 1 for k in self.code_lines
                if self.lines[k].strip() == entry.original and self.place(k + 1, width) == digest]

    def drawn(self, entry):
        """The lines where the rules draw the entry's change now."""
        return [f["line"] for f in self.faults if f["rule"] == entry.rule and
                f["original"].strip() == entry.original and f["mutated"].strip() == entry.mutated]


def line_list(numbers):
    return ("lines " if len(numbers) > 1 else "line ") + ", ".join(map(str, numbers))


Resolution = collections.namedtuple("Resolution", "entry status why fault")
# status: "bound" (applies, current), "out-of-date" (applies: its place is found, but its line
# number or id is not current), "unbound" (not bound yet: applies where its line number draws
# exactly its fault), "stale" (applies nowhere).


class Equivalents:
    """The entries of equivalent.txt, each resolved to the fault it names in the tree the rules
    read (REPO_SRC)."""

    def __init__(self, entries, source=None):
        self.entries = list(entries)
        self.source = source or EQUIVALENT_FILE
        self._files = {}
        self._applying = (None, {})

    def __len__(self):
        return len(self.entries)

    def file(self, path):
        full = os.path.join(REPO_SRC, path)
        try:
            st = os.stat(full)
        except OSError:
            return None
        key = (REPO_SRC, path, st.st_mtime_ns, st.st_size)
        if key not in self._files:
            self._files[key] = PlaceFile(path)
        return self._files[key]

    def resolve(self, entry):
        """The Resolution of one entry, other entries left aside."""
        f = self.file(entry.path)
        if f is None:
            return Resolution(entry, "stale", "its file is gone", None)
        elsewhere = f.drawn(entry)

        def hint(lines):
            lines = [n for n in elsewhere if n not in lines]
            return " (the same change is drawn at %s: bind it there again if its reason holds)" % (
                line_list(lines)) if lines else ""

        if entry.place is None:
            fault = f.by_key.get((entry.path, entry.line, entry.rule, entry.original, entry.mutated))
            if fault is None:
                return Resolution(entry, "stale", "line %d draws no such fault%s" % (entry.line, hint([])), None)
            return Resolution(entry, "unbound", "not bound to its place yet (`bind` binds it)", fault)
        found = f.find(entry)
        if not found:
            return Resolution(entry, "stale", "its place is gone: no line `%s` has the lines around it "
                              "any more%s" % (entry.original, hint([])), None)
        if len(found) > 1:
            return Resolution(entry, "stale", "its place is ambiguous: lines %s have the same lines "
                              "around them" % ", ".join(map(str, found)), None)
        number = found[0]
        fault = f.by_key.get((entry.path, number, entry.rule, entry.original, entry.mutated))
        if fault is None:
            return Resolution(entry, "stale", "the rule no longer draws this change at line %d" % number, None)
        late = []
        if number != entry.line:
            late.append("its line number is out of date: its place is line %d" % number)
        if fault["id"] != entry.id:
            late.append("its id is out of date: its fault is %s now" % fault["id"])
        if late:
            return Resolution(entry, "out-of-date", "; ".join(late) + " (`bind` rewrites it)", fault)
        return Resolution(entry, "bound", "", fault)

    def resolutions(self):
        """Every entry's Resolution, in the order of the file; a second entry naming a fault
        already named is stale."""
        out, named = [], {}
        for entry in self.entries:
            r = self.resolve(entry)
            if r.fault is not None:
                key = fault_key(r.fault)
                if key in named:
                    r = Resolution(entry, "stale", "the fault of line %d of %s again" % (
                        named[key].at, os.path.basename(self.source)), None)
                else:
                    named[key] = entry
            out.append(r)
        return out

    def applying(self):
        """{fault key: entry} of the entries that apply."""
        if self._applying[0] != REPO_SRC:
            table = {fault_key(r.fault): r.entry for r in self.resolutions() if r.status != "stale"}
            self._applying = (REPO_SRC, table)
        return self._applying[1]

    def listed(self, fault):
        """The entry that applies to the fault, or None."""
        return self.applying().get(fault_key(fault))

    def problems(self):
        """The Resolutions of the entries that are not bound and current."""
        return [r for r in self.resolutions() if r.status != "bound"]


def load_equivalents(path=None):
    """The entries of equivalent.txt; raises ValueError for a line that cannot be read or an id
    listed twice, naming the lines."""
    path = path or EQUIVALENT_FILE
    entries, first = [], {}
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for number, raw in enumerate(f, start=1):
                try:
                    entry = parse_equivalent(raw, number)
                except ValueError as e:
                    raise ValueError("%s:%d: %s" % (path, number, e))
                if entry is None:
                    continue
                if entry.id in first:
                    raise ValueError("%s:%d: id %s is listed on line %d already: one fault, one entry"
                                     % (path, number, entry.id, first[entry.id]))
                first[entry.id] = number
                entries.append(entry)
    return Equivalents(entries, path)


def read_equivalents(path=None):
    """The entries; a line that cannot be read or a duplicate id stops the runner."""
    try:
        return load_equivalents(path)
    except ValueError as e:
        sys.exit(str(e))


def listed(equivalents, fault):
    """The entry that applies to the fault, or None."""
    return equivalents.listed(fault)


def describe(resolution):
    """A Resolution as `check`, `bind` and `run` name it."""
    entry = resolution.entry
    return "equivalent.txt:%d: %s %s %s:%d: %s" % (entry.at, resolution.status, entry.id, entry.path,
                                                   entry.line, resolution.why)


def bind_entry(entry, equivalents=None):
    """The entry bound to the place of the fault its line number names; ValueError (naming it)
    when the line draws no such fault, when its id names another line with the same change, or
    when no place tells the line apart."""
    equivalents = equivalents or Equivalents([])
    f = equivalents.file(entry.path)
    name = "%s %s:%d" % (entry.id, entry.path, entry.line)
    if f is None:
        raise ValueError("%s: no such file" % name)
    fault = f.by_key.get((entry.path, entry.line, entry.rule, entry.original, entry.mutated))
    if fault is None:
        lines = f.drawn(entry)
        raise ValueError("%s: line %d draws no such fault%s" % (
            name, entry.line, " (the same change is drawn at %s)" % line_list(lines) if lines else ""))
    for other in f.faults:
        if other["id"] == entry.id and other["line"] != entry.line:
            raise ValueError("%s: its id names line %d and its line number line %d: keep the line its "
                             "reason speaks of" % (name, other["line"], entry.line))
    try:
        place = f.bind(entry.line)
    except ValueError as e:
        raise ValueError("%s: %s" % (name, e))
    return entry._replace(id=fault["id"], place=place)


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
        executables, runs = {}, {}
        for line in text.split("\n"):
            if not line.startswith("build "):
                continue
            head, _, tail = line[6:].partition(": ")
            rule, *rest = tail.split(" ")
            inputs, _, order_only = " ".join(rest).partition(" || ")
            inputs = inputs.replace(" | ", " ").split()
            output = head.split()[0] if head.split() else ""
            if rule.startswith("CXX_STATIC_LIBRARY_LINKER"):
                libraries[output] = set(inputs)
            elif rule.startswith("CXX_EXECUTABLE_LINKER"):
                executables[output] = set(inputs)
                if re.match(r"tests/test_\w+$", output):
                    programs[output] = set(inputs)
                    runs[output] = set(order_only.split())
        # A test program that runs a program (ZxPar, say) has it as an order-only dependency:
        # what goes into that program reaches the test program too.
        for program, needed in runs.items():
            for other in needed:
                if other in executables and other not in programs:
                    programs[program] |= executables[other]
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
        for fault in chosen(faults_in_file(path), args.rules):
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
            "drop-assign": "assignment", "return-value": "return", "return-negated": "return",
            "arith": "arithmetic", "swap-args": "arguments", "drop-stmt": "statement",
            "early-return": "early return", "init-zero": "initialiser", "init-double": "initialiser"}


def chosen(faults, rules):
    """The faults of the rules (or families) named; all of them when none is."""
    if not rules:
        return faults
    unknown = [r for r in rules if r not in FAMILIES and r not in FAMILIES.values()]
    if unknown:
        sys.exit("no such rule or family: %s (rules: %s)" % (", ".join(unknown), ", ".join(FAMILIES)))
    return [f for f in faults if f["rule"] in rules or FAMILIES[f["rule"]] in rules]


def draw(args):
    """Per folder, a fixed order of its faults: each step picks one of the rule families at
    random (each family as likely as the others, however many sites it has), then one of the
    family's faults not drawn yet."""
    by_folder = collections.defaultdict(list)
    for path in source_files(args.folders):
        if any(re.search(p, path) for p in args.exclude):
            continue
        by_folder[folder_of(path, args.folders)].extend(chosen(faults_in_file(path), args.rules))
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


def recheck_order(equivalents, folders, ids=()):
    """The listed faults to run again (those of the ids given, if any), by folder, and the
    records of the entries that are stale already (their place is gone or ambiguous, their
    fault no longer drawn)."""
    order = collections.OrderedDict()
    records = []
    for r in sorted(equivalents.resolutions(), key=lambda r: (r.entry.path, r.entry.line)):
        entry = r.entry
        if ids and entry.id not in ids:
            continue
        folder = folder_of(entry.path, folders or DEFAULT_FOLDERS)
        if folders and not any(entry.path == f or entry.path.startswith(f.rstrip("/") + "/")
                               for f in folders):
            continue
        if r.status == "stale":
            records.append({"id": entry.id, "path": entry.path, "line": entry.line,
                            "rule": entry.rule, "original": entry.original,
                            "mutated": entry.mutated, "folder": folder, "verdict": "stale",
                            "detail": r.why})
            continue
        order.setdefault(folder, []).append(r.fault)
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
    recheck = args.recheck_equivalents is not None
    if recheck:
        order, early = recheck_order(equivalents, args.folders if folders_given else None,
                                     args.recheck_equivalents)
        quota = None
    elif args.ids:
        order, early = faults_by_id([r for path in args.ids for r in load(path)])
        quota = None
    else:
        order = draw(args)
        quota = args.count
    for r in equivalents.problems():
        print(describe(r), flush=True)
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
                if entry and not recheck:
                    record.update(verdict=entry.kind, detail=entry.reason)
                    viable += 1
                    emit(out, results, record, args)
                    continue
                t0 = time.monotonic()
                verdict, detail = try_fault(scratch, reach, code, tests, timeouts, fault, plain)
                if verdict != "non-viable":
                    viable += 1
                if recheck:
                    verdict, detail = recheck_verdict(listed(equivalents, fault), verdict, detail)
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


def command_check(args):
    """Every entry of equivalent.txt bound to its place, with its line number and id current."""
    equivalents = read_equivalents()
    problems = equivalents.problems()
    for r in problems:
        print(describe(r))
    if problems:
        sys.exit("%d of the %d entries of equivalent.txt are not bound to their places as they stand "
                 "(`tools/faults/fault_runner.py bind` binds and renumbers what it can)"
                 % (len(problems), len(equivalents)))
    print("the %d entries of equivalent.txt are each bound to their places" % len(equivalents))


def section_end(lines, path):
    """Where an entry of `path` goes in the lines of equivalent.txt: after the last line of the
    section headed by the folder that holds the file (`# engine/groups`), else at the end."""
    headers = [(k, line[2:].strip()) for k, line in enumerate(lines) if re.fullmatch(r"# [\w/]+", line.strip())]
    best = None
    for k, folder in headers:
        if path.startswith(folder.rstrip("/") + "/") and (best is None or len(folder) > len(best[1])):
            best = (k, folder)
    end = len(lines)
    if best is not None:
        later = [k for k, _ in headers if k > best[0]]
        end = later[0] if later else len(lines)
    while end > 0 and not lines[end - 1].strip():
        end -= 1
    return end


def command_bind(args):
    """Binds the entries not bound yet (of equivalent.txt, or of the files given, which are
    added to it) to the places their line numbers name, and rewrites the line numbers and ids
    that are out of date. An entry it cannot bind is named and left as it is."""
    path = EQUIVALENT_FILE
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    equivalents = read_equivalents(path)
    refused, done = [], []
    for r in equivalents.resolutions():
        entry = r.entry
        if r.status == "unbound":
            try:
                bound = bind_entry(entry, equivalents)
            except ValueError as e:
                refused.append("equivalent.txt:%d: %s" % (entry.at, e))
                continue
            lines[entry.at - 1] = entry_text(bound)
            done.append("equivalent.txt:%d: bound %s %s:%d%s" % (
                entry.at, bound.id, bound.path, bound.line,
                " (its id was %s)" % entry.id if bound.id != entry.id else ""))
        elif r.status == "out-of-date":
            lines[entry.at - 1] = entry_text(entry._replace(line=r.fault["line"], id=r.fault["id"]))
            done.append("equivalent.txt:%d: renumbered %s %s: line %d, id %s" % (
                entry.at, entry.id, entry.path, r.fault["line"], r.fault["id"]))
        elif r.status == "stale":
            refused.append(describe(r))
    listed_ids = {e.id for e in equivalents.entries}
    listed_faults = {key: entry.at for key, entry in equivalents.applying().items()}
    for source in args.files:
        with open(source, encoding="utf-8") as f:
            raw_lines = f.read().split("\n")
        for number, raw in enumerate(raw_lines, start=1):
            where = "%s:%d" % (source, number)
            try:
                entry = parse_equivalent(raw, number)
                if entry is None:
                    continue
                if entry.place is not None:
                    r = Equivalents([entry]).resolve(entry)
                    if r.status == "stale":
                        raise ValueError("%s %s:%d: %s" % (entry.id, entry.path, entry.line, r.why))
                    bound = entry._replace(line=r.fault["line"], id=r.fault["id"])
                else:
                    bound = bind_entry(entry, equivalents)
            except ValueError as e:
                refused.append("%s: %s" % (where, e))
                continue
            key = (bound.path, bound.line, bound.rule, bound.original, bound.mutated)
            if key in listed_faults:
                refused.append("%s: %s %s:%d is listed on line %d of equivalent.txt already" % (
                    where, bound.id, bound.path, bound.line, listed_faults[key]))
                continue
            if bound.id in listed_ids:
                refused.append("%s: id %s is listed already" % (where, bound.id))
                continue
            at = section_end(lines, bound.path)
            lines.insert(at, entry_text(bound))
            listed_ids.add(bound.id)
            listed_faults[key] = at + 1
            done.append("%s: added %s %s:%d" % (where, bound.id, bound.path, bound.line))
    if done:
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
    for line in done:
        print(line)
    for line in refused:
        print("refused: " + line)
    if refused:
        sys.exit("%d entries could not be bound: mend them by hand (the reason must speak of the line "
                 "that is named) and bind again" % len(refused))


DEFAULT_FOLDERS = ("engine/groups", "app", "usb", "sim")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--folders", nargs="+", default=None,
                        help="folders or files (default: %s)" % " ".join(DEFAULT_FOLDERS))
    common.add_argument("--exclude", nargs="*", default=[], help="regular expressions of paths to leave out")
    common.add_argument("--rules", nargs="+", default=[],
                        help="draw only these rules or families (default: all)")
    common.add_argument("-v", "--verbose", action="store_true")
    p = sub.add_parser("list", parents=[common], help="count (or with -v print) every fault the rules draw")
    p.set_defaults(func=command_list)
    p = sub.add_parser("run", parents=[common], help="draw faults and run the tests against each")
    p.add_argument("--count", type=int, default=25, help="faults per folder")
    p.add_argument("--seed", default="1")
    p.add_argument("--ids", nargs="*", default=[], help="result files whose faults are run again")
    p.add_argument("--recheck-equivalents", nargs="*", metavar="ID", default=None,
                   help="run the faults equivalent.txt lists (in --folders; only the ids given, if "
                        "any) again: one now caught, or whose entry is stale, is reported stale")
    p.add_argument("--resume", nargs="*", default=[],
                   help="result files of an interrupted run: their faults keep their verdicts")
    p.add_argument("--rev", default="HEAD", help="the commit the scratch tree is checked out at")
    p.add_argument("--worktree", default=os.path.join(os.path.dirname(REPO), os.path.basename(REPO) + "-faults"))
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    p.add_argument("--shards", type=int, default=os.cpu_count() or 4, help="shards per test program")
    p.add_argument("--no-sanitize", action="store_true", help="build without AddressSanitizer")
    p.add_argument("--out", help="the result file (JSON lines)")
    p.set_defaults(func=command_run)
    p = sub.add_parser("check", help="every entry of equivalent.txt bound to its place, with current "
                                     "line numbers and ids (fails otherwise)")
    p.set_defaults(func=command_check)
    p = sub.add_parser("bind", help="bind entries written without a place (in equivalent.txt, or in "
                                    "the files given, which are added to it) to the places their line "
                                    "numbers name; rewrite out-of-date line numbers and ids")
    p.add_argument("files", nargs="*", help="files of entries to add")
    p.set_defaults(func=command_bind)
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
