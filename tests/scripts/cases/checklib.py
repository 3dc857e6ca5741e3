"""What every case group's check.py helpers share: failing a check, and the
error the run reported.  A check runs in the case's run directory, after
the run; error reports are checked by their number (the first line of the
error file), so the checks hold whatever the message texts say."""
import os
import sys


def fail(msg):
    print(msg)
    sys.exit(1)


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
