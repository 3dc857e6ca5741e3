"""Independent checks of a table and its indexes after statements changed them.

The table is read twice, by Debian's python3-dbfread and by Perl's XBase;
each index by Perl's XBase::Index.  check_table() asserts that both table
readers see the same live rows, and that every index lists the key of every
live record exactly once, no other record, in ascending key order, each key
being the value of the indexed column of its record (the day number of a
date, 0 for a NULL date; the value of a number; the text of a character
column).

Used by the end-to-end cases of tests/cases/modify (their [check] blocks) and by
the interop tests test_modify_*.py.
"""
import datetime
import math
import json
import os
import subprocess

import dbfread
from dbfread import FieldParser

# Day number of a date as the date indexes store it: trunc((Y - 1) x
# 365.2425) + the days of the months before M + D + 1721425.
_MONTHS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]


def day_number(stored):
    y, m, d = int(stored[:4]), int(stored[4:6]), int(stored[6:8])
    leap = (y % 4 == 0 and y % 100 != 0) or y % 400 == 0
    months = list(_MONTHS)
    months[1] = 29 if leap else 28
    scaled = (y - 1) * 3652425
    years = scaled // 10000 if scaled >= 0 else -((-scaled) // 10000)
    return years + sum(months[: m - 1]) + d + 1721425


class _Parser(FieldParser):
    """dbfread's parser, with the NULL date 19000000 read as None."""

    def parseD(self, field, data):
        s = data.strip(b" \0")
        if s in (b"", b"19000000"):
            return None
        return FieldParser.parseD(self, field, data)


PERL_DUMP = r'''
use strict; use warnings; use XBase; use XBase::Index; use JSON::PP;
my ($table, @indexes) = @ARGV;
my $t = XBase->new($table) or die XBase->errstr;
my (@recs, @del);
for my $i (0 .. $t->last_record) {
    my @r = $t->get_record($i) or die $t->errstr;
    push @del, (shift @r) ? 1 : 0;
    push @recs, [map { defined $_ ? unpack("H*", $_) : undef } @r];
}
my %idx;
for my $f (@indexes) {
    my $x = XBase::Index->new($f) or die XBase::Index->errstr;
    $x->prepare_select;
    my @e;
    while (my ($k, $v) = $x->fetch) { push @e, [unpack("H*", $k), $v + 0]; }
    $idx{$f} = \@e;
}
print JSON::PP->new->canonical->encode({records => \@recs, deleted => \@del,
    names => [$t->field_names], types => [$t->field_types], indexes => \%idx});
'''


class CheckFailed(AssertionError):
    pass


def _fail(msg):
    raise CheckFailed(msg)


def perl_dump(table_file, index_files):
    p = subprocess.run(["perl", "-e", PERL_DUMP, table_file] + list(index_files),
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if p.returncode != 0:
        _fail("Perl XBase cannot read %s %s: %s" % (table_file, index_files,
                                                   p.stderr.decode(errors="replace")))
    return json.loads(p.stdout)


def find_file(name, directory="."):
    """The path of the directory entry that matches name without regard to case."""
    for entry in os.listdir(directory):
        if entry.lower() == name.lower():
            return os.path.join(directory, entry)
    _fail("no file %s" % name)


def read_rows(table_file):
    """Live rows of the table as python3-dbfread reads them, in record order."""
    t = dbfread.DBF(table_file, parserclass=_Parser, encoding="cp437",
                    char_decode_errors="strict")
    return [dict(r) for r in t]


def _perl_value(typ, hexval):
    if hexval is None:
        return None
    raw = bytes.fromhex(hexval)
    if typ == "C":
        return raw.decode("cp437").rstrip(" ")
    if typ == "N":
        # A '-' with only zeros after it is the numeric NULL.
        s = raw.decode("ascii").strip()
        return None if not s or (s.startswith("-") and float(s) == 0) else float(s)
    if typ == "D":
        s = raw.decode("ascii").strip()
        # XBase drops the leading zeros of a year before 1000.
        return None if s in ("", "19000000") else s.zfill(8)
    if typ == "L":
        # XBase reads true as 1 and false as 0.
        return {"1": "T", "0": "F"}.get(raw.decode("ascii").strip())
    return raw


def _dbfread_value(typ, v):
    if v is None:
        return None
    if typ == "C":
        return v.rstrip(" ")
    if typ == "N":
        return None if v == 0 and math.copysign(1, v) < 0 else float(v)
    if typ == "D":
        return "%04d%02d%02d" % (v.year, v.month, v.day)
    if typ == "L":
        return {True: "T", False: "F"}.get(v, v)
    return v


def check_table(table, indexes, directory="."):
    """Checks table (a name without extension) and its indexes, a dict of
    index name -> column name.  Returns the live rows (dicts of column name ->
    value: text without trailing blanks, float, YYYYMMDD text or None)."""
    table_file = find_file(table + ".dbf", directory)
    index_files = {find_file(ix + ".ndx", directory): col.upper()
                   for ix, col in indexes.items()}
    dump = perl_dump(table_file, list(index_files))
    names, types = dump["names"], dump["types"]
    perl_rows = []
    live_recnos = []
    for i, rec in enumerate(dump["records"]):
        if dump["deleted"][i]:
            continue
        live_recnos.append(i + 1)
        perl_rows.append({n: _perl_value(t, v) for n, t, v in zip(names, types, rec)})

    fields = {f.name: f.type for f in dbfread.DBF(table_file).fields}
    py_rows = []
    for r in read_rows(table_file):
        py_rows.append({n: _dbfread_value(fields[n], v) for n, v in r.items()})
    # Perl reads a numeric NULL ("-0.00") as the number 0.
    for py, perl in zip(py_rows, perl_rows):
        for n in py:
            if fields[n] == "N" and py[n] is None and perl.get(n) == 0:
                perl[n] = None
    if py_rows != perl_rows:
        _fail("python3-dbfread and Perl XBase disagree on %s:\n%s\n%s" %
              (table_file, py_rows, perl_rows))

    by_recno = dict(zip(live_recnos, py_rows))
    for f, column in index_files.items():
        entries = dump["indexes"][f]
        typ = types[names.index(column)]
        recnos = [r for _, r in entries]
        if sorted(recnos) != live_recnos:
            _fail("index %s lists records %s, the table's live records are %s" %
                  (f, sorted(recnos), live_recnos))
        keys = []
        for hexkey, recno in entries:
            raw = bytes.fromhex(hexkey)
            value = by_recno[recno][column]
            if typ == "C":
                key = raw.decode("cp437").rstrip(" ")
                want = value or ""
            else:
                key = float(raw.decode("ascii"))
                if typ == "D":
                    want = 0 if value is None else day_number(value)
                else:
                    want = value or 0.0
            if key != want:
                _fail("index %s: record %d has key %r, its %s is %r" %
                      (f, recno, key, column, value))
            keys.append(raw if typ == "C" else key)
        if keys != sorted(keys):
            _fail("index %s is not in key order: %s" % (f, keys))
    return py_rows


def main_check(table, indexes, expected_rows=None, directory="."):
    """For check.py: runs check_table and compares the rows when given."""
    rows = check_table(table, indexes, directory)
    if expected_rows is not None and rows != expected_rows:
        _fail("rows of %s:\n got %s\nwant %s" % (table, rows, expected_rows))
    return rows
