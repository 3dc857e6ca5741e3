"""Helpers for the SELECT cases' check.py scripts (run in the run directory)."""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from checklib import error_number, expect_error, expect_no_error, fail  # noqa: F401


def expect_no_error():
    got = error_number()
    if got is not None:
        fail(f"unexpected error {got}")
