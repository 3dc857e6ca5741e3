"""Helpers for the check.py scripts of the transfer, clone and views cases.

A check runs in the case's run directory after the run.  Error reports are
checked by their number (the first line of the error file), so the checks
hold whatever the message texts say.  Tables are read with
python3-dbfread, an independent dBASE reader.
"""
import os
import sys

import dbfread
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from checklib import error_number, expect_error, expect_no_error, fail  # noqa: F401


def find_file(name):
    for entry in os.listdir("."):
        if entry.lower() == name.lower():
            return entry
    fail(f"no file {name}")


def expect_absent(*names):
    present = {e.lower() for e in os.listdir(".")}
    for n in names:
        if n.lower() in present:
            fail(f"{n} should not exist")


class _Parser(dbfread.FieldParser):
    """Raw field texts: the checks compare exactly what is stored."""

    def parse(self, field, data):
        return data.decode("cp437")


def fields(table):
    """(name, type, length, decimals) of each field of a table."""
    t = dbfread.DBF(find_file(table + ".dbf"), parserclass=_Parser, load=False)
    return [(f.name, f.type, f.length, f.decimal_count) for f in t.fields]


def rows(table):
    """The live records of a table as tuples of their raw field texts."""
    t = dbfread.DBF(find_file(table + ".dbf"), parserclass=_Parser)
    return [tuple(r.values()) for r in t]


def expect_rows(table, want):
    got = rows(table)
    if got != want:
        fail(f"{table}: rows\n{got}\nexpected\n{want}")


def expect_fields(table, want):
    got = fields(table)
    if got != want:
        fail(f"{table}: fields {got}, expected {want}")
