"""Helpers for the SELECT cases' check.py scripts (run in the run directory)."""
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
    got = error_number()
    if got is not None:
        fail(f"unexpected error {got}")
