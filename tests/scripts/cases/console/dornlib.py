"""Helpers for the console cases' check.py scripts.

The checks compute what the program must print from the message file
that lies beside the binary, so they hold whatever the message texts say.
"""
import os
import subprocess

STARS = b"*" * 75 + b"\n"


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


def run(dorn, args, stdin=b"", cwd=".", env=None):
    e = dict(os.environ)
    e.pop("DORN_MESSAGE_FILE", None)
    if env:
        e.update(env)
    p = subprocess.run([dorn] + args, input=stdin, cwd=cwd, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=60, env=e)
    return p.returncode, p.stdout


def expect_equal(what, got, want):
    if got != want:
        raise SystemExit("%s differs\n--- expected\n%r\n--- got\n%r" % (what, want, got))
