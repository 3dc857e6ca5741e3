#!/usr/bin/env python3
r"""End-to-end cases: each .test file under tests/cases holds several related
cases; each case is one run of the real dorn binary in a fresh temporary
directory, written as a transcript: what the run is given (arguments,
command script, standard input, files), then what it must leave behind
(standard output, exit status, the exact bytes of named files, files that
must not exist, a Python check).

Usage: run.py DORN [--update] [-j N] [FILE.test | DIR | NAME-FILTER ...]

  FILE.test, DIR  the files to run (default: every .test file under the
                  directory of this script)
  NAME-FILTER     run only the cases whose "file:case" name contains it
  --update        rewrite the expected blocks of the cases run (stdout,
                  stderr, exit and file blocks) from what the run actually
                  did; review the diff before committing
  -j N            run N cases at a time

THE FORMAT

A line of the form [KEYWORD ARGUMENTS] is a header; nothing else is.
Every case starts with [case NAME] (NAME: letters, digits, _ - ., unique
in its file).  Outside blocks, blank lines and lines starting with # are
comments.  A block is a header followed by its content lines, up to the
next header; blank lines at the end of a block only space the file out
and are not content.

Settings (one line, no content):
  [args WORD ...]     the command-line arguments, split as a POSIX shell
                      would ("" is an empty argument); [args] alone: none.
                      Default: ~ cmds.sql msgs.txt errs.txt
  [env NAME=VALUE]    set in the program's environment (which is the
                      driver's, less every DORN_* variable and VISUAL,
                      EDITOR, COLUMNS and LINES)
  [fixture NAME]      copy tests/cases/fixtures/NAME into the run directory;
  [fixture NAME as TARGET]  ... under the name TARGET
  [exit N]            the exit status the run must end with
  [absent NAME ...]   files that must not exist after the run

Input blocks:
  [sql]               a piece of the command file cmds.sql
  [stdin]             a piece of standard input (none at all: end of file)
  [setup NAME]        a file written into the run directory before the run
  [setup NAME hex]    ... given as a hex dump (see below)

Expected blocks (each is compared byte for byte):
  [stdout]            a piece of what standard output must hold
  [stderr]            what standard error must hold (else not compared)
  [file NAME]         the file NAME left in the run directory
  [file NAME hex]     ... given as a hex dump
  [check]             Python run after the comparisons passed (see below)

The command file, standard input and expected standard output are the
pieces of their blocks joined in order, so a case reads as a transcript:
each [sql] or [stdin] piece with the [stdout] it produced right after it.
In batch mode the program echoes the statements it reads, so a [stdout]
piece starts with that echo.  Standard output is compared only when the
case has a [stdout] block; an empty [stdout] block says it must be empty.
A block without content lines is empty: [file msgs.txt] followed by the
next header says that msgs.txt must exist and be empty.

TEXT BLOCKS ([sql], [stdin], [stdout], [stderr], [setup], [file]) hold
bytes written as code page 437 text, so that byte 0x82 reads as é and
0xC9 as the box corner ╔.  Each content line stands for its text and a
line end (LF), and within a line:
  ␣              a blank (needed for the last blank of a line that ends in
                 blanks; lines of a .test file never end in a blank)
  \\  \r  \t  \n   a backslash, CR, tab, LF
  \xHH           the byte HH (every other control byte, and 0xFF)
  \ at the end   this line has no line end (e.g. output without a final
                 newline, "DORN> \")
Trailing empty lines of a block are written as \n at the end of its last
line ("2 rows selected\n" is that line and an empty one); a block that is
a single line end is written "\n\".  A content line that would read as a
header starts with \x5b instead of "[".  Any other backslash sequence, a
raw control character and a character outside code page 437 are errors.

HEX BLOCKS are dumps as `hexdump -C` writes them: an offset, up to 16
bytes in hex, an optional |gutter| (ignored); a line "*" repeats the line
before it up to the next offset; the last line is the length.

CHECK BLOCKS are Python, taken verbatim.  The check runs with the run
directory as working directory, in a fresh interpreter, with every name of
caselib.py in scope (os, sys and subprocess too) and `dorn` the program's
path; it fails the case by exiting non-zero (fail(), sys.exit("why"), an
exception).  case_stdin() and case_setup(NAME) give the case's own input.
"""
import concurrent.futures
import dataclasses
import difflib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
DEFAULT_ARGS = ["~", "cmds.sql", "msgs.txt", "errs.txt"]
TIMEOUT = 60  # a hung run fails its case instead of hanging the suite
PROMPT = b"DORN> "

KEYWORDS = ("case", "args", "env", "fixture", "exit", "absent", "sql", "stdin", "setup",
            "stdout", "stderr", "file", "check")
HEADER = re.compile(r"\[(%s)(?: (.*))?\]" % "|".join(KEYWORDS))
NAME = re.compile(r"[A-Za-z0-9_.-]+")
BLANK = "\u2423"  # ␣


class FormatError(Exception):
    pass


# ---- text and hex encodings ----------------------------------------------

def decode_text(lines, where):
    """The bytes that the content lines of a text block stand for."""
    out = bytearray()
    for n, line in enumerate(lines):
        at = f"{where[0]}:{where[1] + n}"
        if line != line.rstrip(" \t"):
            raise FormatError(f"{at}: line ends in a blank; write the last one as {BLANK}")
        i = 0
        line_end = True
        while i < len(line):
            c = line[i]
            if c == "\\":
                nxt = line[i + 1:i + 2]
                if nxt == "":
                    line_end = False
                    i += 1
                elif nxt in ("\\", "r", "t", "n"):
                    out += {"\\": b"\\", "r": b"\r", "t": b"\t", "n": b"\n"}[nxt]
                    i += 2
                elif nxt == "x" and re.fullmatch(r"[0-9A-Fa-f]{2}", line[i + 2:i + 4]):
                    out.append(int(line[i + 2:i + 4], 16))
                    i += 4
                else:
                    raise FormatError(f"{at}: unknown escape \\{nxt}")
                continue
            if c == BLANK:
                out += b" "
            elif ord(c) < 0x20 or ord(c) == 0x7F:
                raise FormatError(f"{at}: raw control character {ord(c):#04x}; escape it")
            else:
                try:
                    out += c.encode("cp437")
                except UnicodeEncodeError:
                    raise FormatError(f"{at}: {c!r} is not a code page 437 character") from None
            i += 1
        if line_end:
            out += b"\n"
    return bytes(out)


def _encode_byte(b):
    if b == 0x5C:
        return "\\\\"
    if b == 0x0D:
        return "\\r"
    if b == 0x09:
        return "\\t"
    if b < 0x20 or b == 0x7F or b == 0xFF:
        return "\\x%02x" % b
    return bytes([b]).decode("cp437")


def encode_text(data):
    """The content lines of a text block holding data (decode_text's inverse)."""
    if data == b"":
        return []
    ends = data.endswith(b"\n")
    pieces = (data[:-1] if ends else data).split(b"\n")
    folded = 0
    while ends and len(pieces) > 1 and pieces[-1] == b"":
        pieces.pop()
        folded += 1
    lines = []
    for n, piece in enumerate(pieces):
        text = "".join(_encode_byte(b) for b in piece)
        last = n == len(pieces) - 1
        if last and folded:
            text += "\\n" * folded
        elif last and not ends:
            text += "\\"
        if text.endswith(" "):
            text = text[:-1] + BLANK
        if HEADER.fullmatch(text):
            text = "\\x5b" + text[1:]
        lines.append(text)
    if lines == [""]:
        lines = ["\\n\\"]
    return lines


def encode_hex(data):
    """data as `hexdump -C` shows it."""
    lines = []
    prev = None
    starred = False
    for off in range(0, len(data), 16):
        chunk = data[off:off + 16]
        if chunk == prev and len(chunk) == 16:
            if not starred:
                lines.append("*")
                starred = True
            continue
        prev, starred = chunk, False
        cells = ["%02x" % b for b in chunk]
        left, right = " ".join(cells[:8]), " ".join(cells[8:])
        hexpart = (left + "  " + right) if right else left
        gutter = "".join(chr(b) if 0x20 <= b < 0x7F else "." for b in chunk)
        lines.append("%08x  %-49s |%s|" % (off, hexpart, gutter))
    lines.append("%08x" % len(data))
    return lines


HEXLINE = re.compile(r"([0-9A-Fa-f]{8})((?:\s+[0-9A-Fa-f]{2})*)\s*(?:\|.*\|)?")


def decode_hex(lines, where):
    out = bytearray()
    last = None
    star = False
    for n, line in enumerate(lines):
        at = f"{where[0]}:{where[1] + n}"
        if line.strip() == "*":
            if last is None or star:
                raise FormatError(f"{at}: '*' without a line to repeat")
            star = True
            continue
        m = HEXLINE.fullmatch(line.strip())
        if not m:
            raise FormatError(f"{at}: not a hex dump line")
        off = int(m.group(1), 16)
        if star:
            while len(out) < off:
                out += last
            star = False
        if off != len(out):
            raise FormatError(f"{at}: offset {off:#x}, expected {len(out):#x}")
        chunk = bytes(int(x, 16) for x in m.group(2).split())
        if not chunk:
            if n != len(lines) - 1:
                raise FormatError(f"{at}: a length line must be the last")
            return bytes(out)
        out += chunk
        last = chunk
    raise FormatError(f"{where[0]}:{where[1]}: hex dump without its length line")


# ---- the case files --------------------------------------------------------

@dataclasses.dataclass
class Block:
    kind: str
    arg: str
    header: int               # line index of the header (0-based)
    start: int = 0            # first content line
    end: int = 0              # one past the last content line (blank tail excluded)
    lines: list = dataclasses.field(default_factory=list)
    data: bytes = b""


@dataclasses.dataclass
class Case:
    name: str
    path: str
    header: int
    end: int = 0              # one past the case's last line
    args: list = None
    env: dict = dataclasses.field(default_factory=dict)
    fixtures: list = dataclasses.field(default_factory=list)   # (source, target)
    exit: int = None
    exit_line: int = None
    absent: list = dataclasses.field(default_factory=list)
    steps: list = dataclasses.field(default_factory=list)      # [sql] / [stdin] blocks
    stdout: list = dataclasses.field(default_factory=list)     # (owner step index, block)
    stderr: Block = None
    setup: list = dataclasses.field(default_factory=list)      # blocks
    files: list = dataclasses.field(default_factory=list)      # blocks
    check: Block = None

    @property
    def title(self):
        rel = os.path.relpath(self.path, HERE)
        return f"{self.path if rel.startswith('..') else rel}:{self.name}"

    def stream(self, kind):
        return b"".join(s.data for s in self.steps if s.kind == kind)

    def expects_something(self):
        return bool(self.stdout or self.stderr or self.exit is not None or self.files
                    or self.absent or self.check)


def safe_name(name, at):
    if not name or name.startswith("/") or ".." in name.split("/"):
        raise FormatError(f"{at}: bad file name {name!r}")
    return name


def _close(block, lines, path):
    """Takes the block's content: its lines up to the next header, less the
    blank lines at the end, decoded."""
    if block is None:
        return
    end = next((i for i in range(block.start, len(lines)) if HEADER.fullmatch(lines[i])),
               len(lines))
    while end > block.start and lines[end - 1] == "":
        end -= 1
    block.end = end
    block.lines = lines[block.start:end]
    where = (path, block.start + 1)
    if block.kind == "check":
        for n, line in enumerate(block.lines):
            if line != line.rstrip():
                raise FormatError(f"{path}:{block.start + n + 1}: line ends in a blank")
        block.data = "".join(l + "\n" for l in block.lines).encode()
    elif block.arg.endswith(" hex"):
        block.data = decode_hex(block.lines, where)
    else:
        block.data = decode_text(block.lines, where)


def _setting(case, kind, arg, at, i):
    """Takes a one-line header: [args], [env], [fixture], [exit], [absent]."""
    if kind == "args":
        if case.args is not None:
            raise FormatError(f"{at}: second [args]")
        case.args = shlex.split(arg)
    elif kind == "env":
        k, eq, v = arg.partition("=")
        if not eq or not k:
            raise FormatError(f"{at}: [env NAME=VALUE]")
        case.env[k] = v
    elif kind == "fixture":
        words = arg.split()
        if len(words) == 1:
            words += ["as", words[0]]
        if len(words) != 3 or words[1] != "as":
            raise FormatError(f"{at}: [fixture NAME] or [fixture NAME as TARGET]")
        case.fixtures.append((safe_name(words[0], at), safe_name(words[2], at)))
    elif kind == "exit":
        if case.exit is not None or not re.fullmatch(r"-?\d+", arg):
            raise FormatError(f"{at}: bad or second [exit]")
        case.exit, case.exit_line = int(arg), i
    elif kind == "absent":
        if not arg:
            raise FormatError(f"{at}: [absent] names no file")
        case.absent += [safe_name(n, at) for n in arg.split()]


def _open_block(case, kind, arg, at, i):
    """The block a header starts, entered in the case."""
    block = Block(kind, arg, i, i + 1)
    if kind in ("sql", "stdin", "stdout", "stderr", "check") and arg:
        raise FormatError(f"{at}: [{kind}] takes no argument")
    if kind in ("setup", "file"):
        words = arg.split()
        if not (len(words) == 1 or (len(words) == 2 and words[1] == "hex")):
            raise FormatError(f"{at}: [{kind} NAME] or [{kind} NAME hex]")
        safe_name(words[0], at)
    if kind in ("sql", "stdin"):
        case.steps.append(block)
    elif kind == "stdout":
        case.stdout.append((len(case.steps) - 1, block))
    elif kind == "setup":
        case.setup.append(block)
    elif kind == "file":
        if arg.split()[0] in [b.arg.split()[0] for b in case.files]:
            raise FormatError(f"{at}: second [file {arg.split()[0]}]")
        case.files.append(block)
    else:
        if getattr(case, kind) is not None:
            raise FormatError(f"{at}: second [{kind}]")
        setattr(case, kind, block)
    return block


def parse(path, text=None):
    """(the cases of one .test file, its lines)."""
    if text is None:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    if "\r" in text:
        raise FormatError(f"{path}: CR in the file; write it as \\r")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    cases, names = [], set()
    case = block = None
    for i, line in enumerate(lines):
        at = f"{path}:{i + 1}"
        m = HEADER.fullmatch(line)
        if not m:
            if block is None and line != "" and not line.startswith("#"):
                raise FormatError(f"{at}: text outside a block")
            continue
        _close(block, lines, path)
        block = None
        kind, arg = m.group(1), (m.group(2) or "").strip()
        if kind == "case":
            if not NAME.fullmatch(arg) or arg in names:
                raise FormatError(f"{at}: bad or repeated case name {arg!r}")
            if case:
                case.end = i
            names.add(arg)
            case = Case(arg, path, i)
            cases.append(case)
        elif case is None:
            raise FormatError(f"{at}: [{kind}] before the first [case]")
        elif kind in ("args", "env", "fixture", "exit", "absent"):
            _setting(case, kind, arg, at, i)
        else:
            block = _open_block(case, kind, arg, at, i)
    _close(block, lines, path)
    if case:
        case.end = len(lines)
    for c in cases:
        if not c.expects_something():
            raise FormatError(f"{path}:{c.header + 1}: case {c.name} expects nothing")
    return cases, lines


# ---- lining the transcript up ----------------------------------------------

def _echo_at(out, text, pos):
    """Where the echo of text starts in out at or after pos: at pos itself
    or at the start of a line (so that a statement's text inside a result
    is not taken for its echo), or -1."""
    p = out.find(text, pos)
    while p >= 0 and p != pos and out[p - 1:p] != b"\n":
        p = out.find(text, p + 1)
    return p


def _find_echo(out, line, pos):
    """(where, length) of the echo of a command-file line in out at or after
    pos, or (-1, 0).  A statement that fails ends the run, and its echo
    stops where the error was found: output that ends with the start of
    the line counts as its echo too."""
    t = line.rstrip(b"\r\n")
    if len(t.strip()) < 3:
        return -1, 0
    p = _echo_at(out, t, pos)
    if p >= 0:
        return p, len(t)
    for q in (pos, out.rfind(b"\n") + 1):
        if q >= pos and len(out) - q >= 8 and t.startswith(out[q:]):
            return q, len(out) - q
    return -1, 0


def _silent(out_piece, in_piece):
    """True when a piece of output is nothing but the echo of its input."""
    return all(l.strip() == b"" or l.strip() in in_piece for l in out_piece.split(b"\n"))


def split_transcript(kind, text, out):
    """Splits an input (cmds.sql or stdin) and the output it produced into
    steps [(input piece, output piece)] whose pieces join to text and out:
    a step starts where the program echoes a statement (batch) or prompts
    for a line (console); steps whose output is only that echo or prompt
    are merged with the next."""
    lines = text.splitlines(keepends=True)
    if not lines:
        return [(text, out)]
    marks = [(0, 0)]
    if kind == "sql":
        p, n = _find_echo(out, lines[0], 0)
        pos = p + n if p == 0 else 0
        for i in range(1, len(lines)):
            p, n = _find_echo(out, lines[i], pos)
            if p >= 0:
                marks.append((i, p))
                pos = p + n
    else:
        prompts = [m.start() for m in re.finditer(re.escape(PROMPT), out)]
        if len(prompts) in (len(lines), len(lines) + 1):
            marks += [(i, prompts[i]) for i in range(1, len(lines))]
    pieces = []
    for k, (i, p) in enumerate(marks):
        i2, p2 = marks[k + 1] if k + 1 < len(marks) else (len(lines), len(out))
        pieces.append((b"".join(lines[i:i2]), out[p:p2]))
    steps = [pieces[0]]
    for k in range(1, len(pieces)):
        prev_in, prev_out = pieces[k - 1]
        quiet = (prev_out == PROMPT) if kind == "stdin" else _silent(prev_out, prev_in)
        if quiet:
            steps[-1] = (steps[-1][0] + pieces[k][0], steps[-1][1] + pieces[k][1])
        else:
            steps.append(pieces[k])
    return steps


def locate_steps(case, out):
    """Where the output of each of the case's steps starts in out, or None
    when some step's echo or prompt is not where it should be."""
    at, pos, prompts, done = [], 0, None, 0
    for j, step in enumerate(case.steps):
        lines = [l for l in step.data.splitlines(keepends=True) if l.strip()]
        if step.kind == "sql":
            for k, line in enumerate(lines):
                p, n = _find_echo(out, line, pos)
                if k == 0 and j > 0:
                    if p < 0:
                        return None
                    at.append(p)
                if p >= 0:
                    pos = p + n
            if j == 0:
                at.append(0)
            elif not lines:
                return None
        else:
            if prompts is None:
                prompts = [m.start() for m in re.finditer(re.escape(PROMPT), out)]
            if j > 0 and done >= len(prompts):
                return None
            at.append(0 if j == 0 else prompts[done])
            done += len(step.data.splitlines())
    return at


# ---- running a case --------------------------------------------------------

# Read by the program from the environment of whoever runs the suite: the
# editor EDIT falls back to and the screen size a terminal reports.
PERSONAL_VARIABLES = ("VISUAL", "EDITOR", "COLUMNS", "LINES")


def clean_env(extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("DORN_") and k not in PERSONAL_VARIABLES}
    env.update(extra)
    return env


def write_inputs(case, root, cmds_root):
    """Writes the setup files and fixtures into root, cmds.sql into cmds_root."""
    for b in case.setup:
        dest = os.path.join(root, b.arg.split()[0])
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        with open(dest, "wb") as f:
            f.write(b.data)
    for src, target in case.fixtures:
        dest = os.path.join(root, target)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copyfile(os.path.join(FIXTURES, src), dest)
    if any(s.kind == "sql" for s in case.steps):
        with open(os.path.join(cmds_root, "cmds.sql"), "wb") as f:
            f.write(case.stream("sql"))


def show_diff(name, want, got, binary):
    enc = encode_hex if binary else encode_text
    diff = list(difflib.unified_diff(enc(want), enc(got), "expected", "got", lineterm=""))
    if len(diff) > 120:
        diff = diff[:120] + [f"... ({len(diff) - 120} more lines)"]
    return f"{name} differs\n" + "\n".join(diff)


@dataclasses.dataclass
class Outcome:
    failures: list
    stdout: bytes = b""
    stderr: bytes = b""
    exit: int = None
    files: dict = dataclasses.field(default_factory=dict)   # file block name -> bytes or None


def run_check(dorn, case, work, scratch):
    inputs = os.path.join(scratch, "inputs")
    os.makedirs(inputs)
    write_inputs(case, os.path.join(inputs, "setup"), inputs)
    with open(os.path.join(inputs, "stdin"), "wb") as f:
        f.write(case.stream("stdin"))
    code = os.path.join(scratch, "check.py")
    with open(code, "w", encoding="utf-8") as f:
        f.write("\n" * (case.check.start) + case.check.data.decode())
    boot = ("import sys; sys.path.insert(0, %r); import caselib; caselib._run_check()" % HERE)
    try:
        c = subprocess.run([sys.executable, "-c", boot, dorn, inputs, code,
                            case.title.rpartition(":")[0]],
                           cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=2 * TIMEOUT, env=clean_env(case.env))
    except subprocess.TimeoutExpired:
        return [f"[check] timed out after {2 * TIMEOUT} s"]
    if c.returncode != 0:
        return ["[check] failed\n" + c.stdout.decode("utf-8", "replace").rstrip()]
    return []


def run_case(dorn, case):
    work = tempfile.mkdtemp(prefix="dorn-case-")
    scratch = tempfile.mkdtemp(prefix="dorn-check-")
    try:
        write_inputs(case, work, work)
        args = DEFAULT_ARGS if case.args is None else case.args
        try:
            p = subprocess.run([dorn] + args, cwd=work, input=case.stream("stdin"),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=TIMEOUT, env=clean_env(case.env))
        except subprocess.TimeoutExpired:
            return Outcome([f"timed out after {TIMEOUT} s"])
        res = Outcome([], p.stdout, p.stderr, p.returncode)
        if case.stdout:
            want = b"".join(b.data for _, b in case.stdout)
            if p.stdout != want:
                res.failures.append(show_diff("stdout", want, p.stdout, False))
        if case.stderr and p.stderr != case.stderr.data:
            res.failures.append(show_diff("stderr", case.stderr.data, p.stderr, False))
        if case.exit is not None and p.returncode != case.exit:
            res.failures.append(f"exit status {p.returncode}, expected {case.exit}")
        for b in case.files:
            name = b.arg.split()[0]
            path = os.path.join(work, name)
            if not os.path.isfile(path):
                res.files[name] = None
                res.failures.append(f"{name} was not written")
                continue
            with open(path, "rb") as f:
                got = f.read()
            res.files[name] = got
            if got != b.data:
                res.failures.append(show_diff(name, b.data, got, b.arg.endswith(" hex")))
        for name in case.absent:
            if os.path.lexists(os.path.join(work, name)):
                res.failures.append(f"{name} should not exist")
        if case.check and not res.failures:
            res.failures += run_check(dorn, case, work, scratch)
        return res
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)


# ---- --update ----------------------------------------------------------------

def _replace(edits, block, new_lines):
    edits.append((block.start, block.end, new_lines))


def plan_update(case, res):
    """Line edits [(start, end, new lines)] that make the case expect what
    the run did; returns None when the case expects that already."""
    edits = []
    if case.stdout:
        want = b"".join(b.data for _, b in case.stdout)
        if res.stdout != want:
            at = locate_steps(case, res.stdout)
            starts = None
            if at is not None:
                starts = [0 if owner < 0 else at[owner] for owner, _ in case.stdout]
                starts[0] = 0
                if starts != sorted(starts):
                    starts = None
            if starts is None:
                # The output no longer lines up with the steps: all of it
                # goes to the first [stdout] block, the others are dropped.
                _replace(edits, case.stdout[0][1], encode_text(res.stdout))
                for _, b in case.stdout[1:]:
                    edits.append((b.header, b.end, []))
            else:
                ends = starts[1:] + [len(res.stdout)]
                for (_, b), s, e in zip(case.stdout, starts, ends):
                    if res.stdout[s:e] != b.data:
                        _replace(edits, b, encode_text(res.stdout[s:e]))
    if case.stderr and res.stderr != case.stderr.data:
        _replace(edits, case.stderr, encode_text(res.stderr))
    if case.exit is not None and res.exit != case.exit:
        edits.append((case.exit_line, case.exit_line + 1, [f"[exit {res.exit}]"]))
    for b in case.files:
        got = res.files.get(b.arg.split()[0])
        if got is None or got == b.data:
            continue
        _replace(edits, b, encode_hex(got) if b.arg.endswith(" hex") else encode_text(got))
    return edits


def apply_edits(path, lines, edits):
    for start, end, new in sorted(edits, reverse=True):
        lines[start:end] = new
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(l + "\n" for l in lines))


# ---- main ------------------------------------------------------------------

def find_files(paths):
    out = []
    for p in paths or [HERE]:
        if os.path.isdir(p):
            for root, dirs, files in os.walk(p):
                dirs.sort()
                out += [os.path.join(root, f) for f in sorted(files) if f.endswith(".test")]
        else:
            out.append(p)
    return [os.path.abspath(p) for p in out]


def main(argv):
    if not argv or argv[0] in ("-h", "--help"):
        print(__doc__)
        return 2
    dorn = os.path.abspath(argv[0])
    update, jobs, paths, filters = False, 1, [], []
    rest = iter(argv[1:])
    for a in rest:
        if a == "--update":
            update = True
        elif a == "-j":
            jobs = int(next(rest))
        elif re.fullmatch(r"-j\d+", a):
            jobs = int(a[2:])
        elif a.endswith(".test") or os.path.isdir(a):
            paths.append(a)
        else:
            filters.append(a)
    work = []
    try:
        for path in find_files(paths):
            cases, lines = parse(path)
            chosen = [c for c in cases if not filters or any(f in c.title for f in filters)]
            work.append((path, lines, chosen))
    except (FormatError, OSError) as e:
        print(f"ERROR {e}")
        return 2
    todo = [c for _, _, cs in work for c in cs]
    with concurrent.futures.ThreadPoolExecutor(max(1, jobs)) as pool:
        results = dict(zip((id(c) for c in todo), pool.map(lambda c: run_case(dorn, c), todo)))
    passed = failed = 0
    for path, lines, cases in work:
        edits = []
        for c in cases:
            res = results[id(c)]
            if not res.failures:
                passed += 1
                continue
            failed += 1
            for f in res.failures:
                print(f"FAIL {c.title}: {f}")
            if update:
                edits += plan_update(c, res)
        if edits:
            apply_edits(path, lines, edits)
            print(f"updated {os.path.relpath(path)}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
