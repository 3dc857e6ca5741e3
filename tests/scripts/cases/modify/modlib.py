"""Shared by the check.py files of the modify cases: the independent table
and index checks of tests/interop/modify_check.py, run in the case's
directory."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "..", "interop"))

from modify_check import check_table, day_number, read_rows  # noqa: E402,F401


def expect_rows(table, indexes, rows):
    got = check_table(table, indexes)
    if got != rows:
        sys.exit("rows of %s:\n got %s\nwant %s" % (table, got, rows))
