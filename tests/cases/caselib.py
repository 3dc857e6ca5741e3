"""What the [check] blocks of the case files have in scope.

A check runs in its case's run directory after the run.  Error reports are
checked by their number (the first line of the error file), so the checks
hold whatever the message texts say; where a check needs a message text it
reads it from the message file that lies beside the binary.  Tables are read
with python3-dbfread, an independent dBASE reader, and the modify checks
also with Perl's XBase (through tests/interop/modify_check.py).
"""
import os
import struct
import subprocess
import sys

_INPUTS = None  # the case's own stdin and setup files, laid out by the driver


def fail(msg):
    print(msg)
    sys.exit(1)


# ---- the case's input --------------------------------------------------------

def case_stdin():
    """The bytes the case fed to standard input."""
    with open(os.path.join(_INPUTS, "stdin"), "rb") as f:
        return f.read()


def case_setup(name):
    """The bytes of the case's setup file (or fixture) NAME."""
    with open(os.path.join(_INPUTS, "setup", name), "rb") as f:
        return f.read()


# ---- error reports -----------------------------------------------------------

def error_number():
    """The number of the error reported last (first line of errs.txt), or None."""
    if not os.path.exists("errs.txt"):
        return None
    with open("errs.txt", "rb") as f:
        first = f.readline().strip()
    return int(first) if first else None


def expect_error(n):
    got = error_number()
    if got != n:
        fail(f"error reported: {got}, expected {n}")


def expect_no_error():
    expect_error(None)


# ---- files -------------------------------------------------------------------

def find_file(name):
    """The entry of the run directory that is NAME in any letter case."""
    for entry in os.listdir("."):
        if entry.lower() == name.lower():
            return entry
    fail(f"no file {name}")


def expect_absent(*names):
    """None of the names exists, in any letter case."""
    present = {e.lower() for e in os.listdir(".")}
    for n in names:
        if n.lower() in present:
            fail(f"{n} should not exist")


# ---- table and dictionary layout ---------------------------------------------

def dbf_layout(path):
    """(version, record count, header length, record length, fields, bytes) of
    a table file, fields as (name, type, length, decimals)."""
    with open(path, "rb") as f:
        data = f.read()
    version = data[0]
    count, hlen, rlen = struct.unpack("<IHH", data[4:12])
    fields = []
    pos = 32
    while data[pos] != 0x0D:
        d = data[pos:pos + 32]
        name = d[:11].split(b"\0")[0].decode("cp437")
        if d[:11] != d[:11].split(b"\0")[0].ljust(11, b"\0"):
            fail(f"{path}: name area of {name} not zero-padded")
        if any(d[12:16]) or any(d[18:32]):
            fail(f"{path}: reserved bytes of {name} not zero")
        fields.append((name, chr(d[11]), d[16], d[17]))
        pos += 32
    if any(data[12:29]) or any(data[30:32]):
        fail(f"{path}: reserved header bytes not zero")
    if data[29] != 0x01:
        fail(f"{path}: language driver is {data[29]:#04x}, not 0x01 (code page 437)")
    if not (1 <= data[2] <= 12 and 1 <= data[3] <= 31 and data[1] >= 80):
        fail(f"{path}: bad last-update date {tuple(data[1:4])}")
    return version, count, hlen, rlen, fields, data


def expect_empty_table(path, fields):
    """An empty table of the given fields; the file ends right after the
    header terminator and the end-of-file byte."""
    version, count, hlen, rlen, got, data = dbf_layout(path)
    if version != 3 or count != 0:
        fail(f"{path}: version {version} count {count}")
    if got != fields:
        fail(f"{path}: fields {got}, expected {fields}")
    if hlen != 32 * len(fields) + 33 or rlen != 1 + sum(f[2] for f in fields):
        fail(f"{path}: header length {hlen}, record length {rlen}")
    if data[hlen - 1:] != b"\x0d\x1a":
        fail(f"{path}: does not end in 0D 1A after the descriptors")


def dictionary(records):
    """The 1664 bytes of a dictionary with records given as
    {index: (not_null, index_name, unique_group)}."""
    out = bytearray(1664)
    for i, (nn, name, ug) in records.items():
        out[i * 13] = nn
        out[i * 13 + 1:i * 13 + 1 + len(name)] = name.encode("cp437")
        out[i * 13 + 12] = ug
    return bytes(out)


def expect_dictionary(path, records):
    with open(path, "rb") as f:
        got = f.read()
    want = dictionary(records)
    if got != want:
        diffs = [i for i in range(max(len(got), len(want)))
                 if i >= len(got) or i >= len(want) or got[i] != want[i]]
        fail(f"{path}: differs at bytes {diffs[:10]} (length {len(got)})")


# ---- rows, read by dbfread ---------------------------------------------------

def _dbf(table, load):
    import dbfread

    class RawParser(dbfread.FieldParser):
        """Raw field texts: the checks compare exactly what is stored."""

        def parse(self, field, data):
            return data.decode("cp437")

    return dbfread.DBF(find_file(table + ".dbf"), parserclass=RawParser, load=load)


def fields(table):
    """(name, type, length, decimals) of each field of a table."""
    return [(f.name, f.type, f.length, f.decimal_count) for f in _dbf(table, False).fields]


def rows(table):
    """The live records of a table as tuples of their raw field texts."""
    return [tuple(r.values()) for r in _dbf(table, True)]


def expect_rows(table, want):
    got = rows(table)
    if got != want:
        fail(f"{table}: rows\n{got}\nexpected\n{want}")


def expect_fields(table, want):
    got = fields(table)
    if got != want:
        fail(f"{table}: fields {got}, expected {want}")


# ---- rows and indexes, checked by two independent readers ----------------------

def _modify_check():
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "interop"))
    import modify_check
    return modify_check


def check_table(table, indexes):
    """The live rows of a table as dicts, after asserting that two readers
    agree on them and that each index {name: column} lists exactly them."""
    return _modify_check().check_table(table, indexes)


def expect_rows_and_indexes(table, indexes, want):
    got = check_table(table, indexes)
    if got != want:
        sys.exit("rows of %s:\n got %s\nwant %s" % (table, got, want))


# ---- the files a run leaves, byte for byte --------------------------------------

def file_digests():
    """{name: sha256} of every table, index and dictionary in the run
    directory, a table's date of last change (header bytes 1-3) blanked."""
    import hashlib
    out = {}
    for name in sorted(os.listdir(".")):
        ext = name.rsplit(".", 1)[-1].lower()
        if ext not in ("dbf", "ndx", "sqd", "dbt", "fpt"):
            continue
        with open(name, "rb") as f:
            data = f.read()
        if ext == "dbf" and len(data) >= 4:
            data = data[:1] + b"\0\0\0" + data[4:]
        out[name] = hashlib.sha256(data).hexdigest()
    return out


def expect_same_files(want):
    expect_equal("the files left behind", file_digests(), want)


def check_table_report(dorn, table):
    """What CHECK TABLE says of the table, in another run in the run directory."""
    with open("check_table.sql", "w") as f:
        f.write("check table %s;\n" % table)
    run(dorn, ["~", "check_table.sql", "check_table.msg", "check_table.err"])
    with open("check_table.msg", "rb") as f:
        report = f.read().decode("cp437")
    for name in ("check_table.sql", "check_table.msg", "check_table.err"):
        if os.path.exists(name):
            os.remove(name)
    return report


def expect_check_table(dorn, table, want):
    expect_equal("CHECK TABLE " + table, check_table_report(dorn, table), want)


# ---- what the console prints ---------------------------------------------------

STARS = b"*" * 75 + b"\n"
PROMPT = b"DORN> "
CONTINUATION_PROMPT = b"    > "
PAUSE_PROMPT = b"**** PRESS ESC TO STOP, ANY OTHER KEY TO CONTINUE *** "


def message_file(dorn):
    d = os.path.dirname(os.path.abspath(dorn))
    for name in os.listdir(d):
        if name.lower() == "dorneng.err":
            return os.path.join(d, name)
    raise SystemExit("no DORNENG.ERR beside " + dorn)


def record(dorn, k, error_text=b""):
    """Record k as the program prints it: the text up to its first NUL,
    the first %s replaced by error_text, %% as %, and a line end."""
    with open(message_file(dorn), "rb") as f:
        f.seek(81 * k)
        text = f.read(78).split(b"\0")[0]
    out = bytearray()
    i = 0
    done = False
    while i < len(text):
        if text[i:i + 2] == b"%%":
            out += b"%"
            i += 2
        elif text[i:i + 2] == b"%s" and not done:
            out += error_text
            done = True
            i += 2
        else:
            out.append(text[i])
            i += 1
    return bytes(out) + b"\n"


def screen_report(dorn, n, records, error_text=b""):
    body = b"".join(record(dorn, k, error_text) for k in records)
    return (b"\n" + STARS + b"*** ERROR *** %d   (%d)\n" % (n, records[0]) + body + STARS)


def file_report(dorn, n, records, error_text=b""):
    return b"%d\n" % n + b"".join(record(dorn, k, error_text) for k in records)


def program_env(env):
    """The environment for another run: the driver's, less what would make
    the run depend on who runs it (a message file, an editor, a screen
    size), plus env."""
    e = dict(os.environ)
    for name in ("DORN_MESSAGE_FILE", "VISUAL", "EDITOR", "COLUMNS", "LINES"):
        e.pop(name, None)
    if env:
        e.update(env)
    return e


def run(dorn, args, stdin=b"", cwd=".", env=None):
    """(exit status, stdout) of another run of the program."""
    e = program_env(env)
    if env:
        e.update(env)
    p = subprocess.run([dorn] + args, input=stdin, cwd=cwd, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=60, env=e)
    return p.returncode, p.stdout


def run_at_terminal(dorn, args, typed, cwd=".", env=None, size=None, keys=None):
    """(exit status, output) of a run whose standard input and output are a
    pseudo-terminal, as when a person types at the prompt.  Each item of
    typed is sent once as many prompts (DORN> or the continuation prompt)
    as items before it, plus one, have appeared; when typed is used up, the
    terminal's end of input (Ctrl-D) follows at the next prompt, unless the
    program has ended by then.  size (lines, columns) is the terminal's
    size (else the pseudo-terminal's own, which reports none); keys, when
    given, answers each screen pause with its next byte."""
    import pty
    import select
    import time
    e = program_env(env)
    pid, fd = pty.fork()
    if pid == 0:
        try:
            if size:
                import fcntl
                import termios
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", size[0], size[1], 0, 0))
            os.chdir(cwd)
            os.execve(dorn, [dorn] + list(args), e)
        finally:
            os._exit(127)
    out = b""
    pending = list(typed)
    sent = 0
    answered = 0
    eof_sent = False
    give_up = time.monotonic() + 60  # a run that hangs fails instead of hanging the suite
    while time.monotonic() < give_up:
        ready, _, _ = select.select([fd], [], [], 1)
        if ready:
            try:
                data = os.read(fd, 4096)
            except OSError:  # the program has ended and closed the terminal
                break
            if not data:
                break
            out += data
        while keys is not None and out.count(PAUSE_PROMPT) > answered:
            os.write(fd, keys[answered:answered + 1] or b"x")
            answered += 1
        if out.count(PROMPT) + out.count(CONTINUATION_PROMPT) > sent:
            if pending:
                os.write(fd, pending.pop(0))
                sent += 1
            elif not eof_sent:
                os.write(fd, b"\x04")
                eof_sent = True
    else:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), out



def sample_database(dorn, into="."):
    """Builds the sample database of examples/sample.sql in the directory
    into, as the run command does; fails the check when any statement of it
    fails."""
    here = os.path.dirname(os.path.abspath(__file__))
    sample = os.path.join(here, "..", "..", "examples", "sample.sql")
    os.makedirs(into, exist_ok=True)
    rc, _ = run(dorn, ["~", os.path.abspath(sample), "sample.msg", "sample.err"], cwd=into)
    if rc != 0 or os.path.exists(os.path.join(into, "sample.err")):
        fail("the sample database could not be built (status %d)" % rc)
    os.remove(os.path.join(into, "sample.msg"))


def expect_equal(what, got, want):
    if got != want:
        raise SystemExit("%s differs\n--- expected\n%r\n--- got\n%r" % (what, want, got))


# ---- the driver's entry point ----------------------------------------------------

def _run_check():
    """Runs a check: argv is the program, the inputs directory, the file
    holding the check's code and the name to show in tracebacks."""
    global _INPUTS
    dorn, _INPUTS, code_path, shown = sys.argv[1:5]
    scope = {k: v for k, v in globals().items() if not k.startswith("_")}
    scope.update(__name__="__check__", dorn=dorn, __file__=os.path.join(_INPUTS, "check.py"))
    sys.argv = [scope["__file__"], dorn]
    with open(code_path, encoding="utf-8") as f:
        code = compile(f.read(), shown, "exec")
    exec(code, scope)
