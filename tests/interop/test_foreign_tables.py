"""Tables of other programs' layouts, read by DORN cell for cell as dbfread reads them.

Debian's python3-dbf writes the tables at test time: dBASE III with a .dbt
memo file (0x83), FoxPro with an .fpt (0xF5) and Visual FoxPro (0x30) with
its binary types (I, B, Y, T), a nullable field and the hidden _NullFlags.
Other shapes no writer at hand makes (no fields, 255 fields, a 254-wide
numeric, dBASE IV memo blocks, a dBASE 7 header) are built byte by byte
from the published layouts.  DORN's reading is taken from EXPORT; dbfread
is the reference (the GIS tools' NULLs too: a number of asterisks, the date
00000000).  Changes to a table with fields DORN does not write are
refused, leaving every file as it was, and a missing or damaged memo file
reads as NULL with a warning.

Memo text is whole for every statement: conditions, joins and ORDER BY see
all of it, EXPORT and the result files of every form carry all of it, and
the aligned display shows its first 50 characters.  A view's table shows
the first 254 characters, with a warning.

Usage: test_foreign_tables.py BUILD_DIR
"""

import csv
import datetime
import decimal
import json
import os
import struct
import sys
import unittest

import dbf
import dbfread

from modify_env import Env

BUILD_DIR = None
MEMO_SHOWN = 50  # the aligned display shows this much of a memo

DB3_ROWS = [
    ("Ann", 3.5, datetime.date(1999, 12, 31), True, "first memo text"),
    ("Bob", -2, None, False, ""),
    ("Cy", 12.25, datetime.date(2024, 2, 29), None, "x" * 300),
]
FOX_ROWS = [
    ("Ann", 3.5, 1.25, "fox memo"),
    ("Dee", 0, -7.5, "second fox memo with more words"),
]
VFP_ROWS = [
    ("Ann", 42, 3.25, 12.3456, datetime.datetime(2021, 5, 6, 7, 8, 9), 1.5, "vfp memo",
     datetime.date(2020, 1, 2), b"", b""),
    ("Bob", -7, -1e10, -5, None, None, None, None, b"xx", b""),
    ("Cat", -2147483647, 0.125, 922337203685.4775, datetime.datetime(1901, 1, 1, 23, 59, 59),
     -9.5, "", datetime.date(1901, 1, 1), b"", b"pp"),
]


def write_python_dbf_tables(directory):
    specs = [
        ("db3m", "name C(20); qty N(8,2); born D; ok L; note M", "db3", DB3_ROWS),
        ("fox", "name C(20); qty N(8,2); f F(10,3); note M", "fp", FOX_ROWS),
        ("vfp", "name C(20); i I; b B; y Y; t T; n N(5,1) null; note M null; d D; g G; p P",
         "vfp", VFP_ROWS),
    ]
    for name, fields, kind, rows in specs:
        t = dbf.Table(os.path.join(directory, name), fields, dbf_type=kind)
        t.open(dbf.READ_WRITE)
        for row in rows:
            t.append(row)
        t.close()


def descriptor(name, kind, length, decimals=0):
    return struct.pack("<11sc4xBB14x", name.encode(), kind.encode(), length, decimals)


def write_dbase(path, version, fields, records, memo=None):
    """A table from (name, type, length, decimals) fields and record byte strings."""
    header_length = 32 + 32 * len(fields) + 1
    record_length = 1 + sum(f[2] for f in fields)
    head = struct.pack("<BBBBIHH20x", version, 124, 5, 17, len(records), header_length,
                       record_length)
    body = b"".join(descriptor(*f) for f in fields) + b"\r"
    with open(path, "wb") as f:
        f.write(head + body + b"".join(b" " + r for r in records) + b"\x1a")
    if memo is not None:
        with open(path[:-4] + ".dbt", "wb") as f:
            f.write(memo)


def parse_export(line):
    """The values of one EXPORT line: quoted text or bare numbers."""
    values, i = [], 0
    while i < len(line):
        if line[i] in "'\"":
            end = line.index(line[i] + ",", i + 1) if line.find(line[i] + ",", i + 1) >= 0 \
                else len(line) - 1
            values.append(line[i + 1:end])
            i = end + 2
        else:
            end = line.find(",", i)
            end = len(line) if end < 0 else end
            values.append(line[i:end])
            i = end + 1
    return values


def expected_cell(value):
    """dbfread's value as DORN's EXPORT writes it, made comparable."""
    if value is None or value == "" or value == b"":
        return None
    if isinstance(value, bool):
        return "T" if value else "F"
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(value, datetime.date):
        return value.strftime("%m/%d/%Y")
    if isinstance(value, (int, float, decimal.Decimal)):
        return round(float(value), 4)
    if isinstance(value, bytes):
        return "marker"
    return value  # memo text whole, as every other text


def dorn_cell(text):
    text = text.rstrip()
    if text.strip() in ("", "?"):  # "?" is the logical NULL
        return None
    if text.startswith("(") and text.endswith(")"):
        return "marker"
    try:
        return round(float(text), 4)
    except ValueError:
        return text


class ForeignTables(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)
        write_python_dbf_tables(self.env.dir)

    def tearDown(self):
        self.env.close()

    def contents(self, name):
        with open(self.env.path(name), "rb") as f:
            return f.read()

    def exported(self, table):
        msgs, errs, _ = self.env.run("export %s redirectto out;\n" % table)
        self.assertEqual(errs, "", msgs)
        with open(self.env.path("out.dat"), encoding="latin-1") as f:
            return [[dorn_cell(v) for v in parse_export(line.rstrip("\n"))] for line in f], msgs

    def reference(self, table):
        rows = []
        for r in dbfread.DBF(self.env.path(table + ".dbf"), load=True):
            rows.append([expected_cell(v) for k, v in r.items() if k != "_NULLFLAGS"])
        return rows

    def test_every_cell_reads_as_dbfread_reads_it(self):
        for table in ("db3m", "fox", "vfp"):
            with self.subTest(table=table):
                got, msgs = self.exported(table)
                self.assertEqual(got, self.reference(table))
                self.assertNotIn("WARNING", msgs)

    def test_memo_text_serves_conditions_and_sorting(self):
        sql = ("select name from db3m where note like '%memo%' redirectto a;\n"
               "select name from db3m where note is null redirectto b;\n"
               "select name from fox where note = 'fox memo' redirectto c;\n"
               "select name, note from db3m redirectto d order by note;\n")
        _, errs, _ = self.env.run(sql)
        self.assertEqual(errs, "")

        def names(f):
            lines = self.env.read(f + ".txt").splitlines()
            rule = next(i for i, line in enumerate(lines) if line.startswith("---"))
            return [line.split()[0] for line in lines[rule + 1:] if line.strip()]
        self.assertEqual(names("a"), ["Ann"])
        self.assertEqual(names("b"), ["Bob"])
        self.assertEqual(names("c"), ["Ann"])
        self.assertEqual(names("d"), ["Bob", "Ann", "Cy"])

    def test_changes_are_refused_and_leave_every_file_as_it_was(self):
        # The Visual FoxPro table holds a general (G) and a picture (P)
        # field, whose OLE data DORN does not write.
        files = sorted(n for n in os.listdir(self.env.dir) if n.split(".")[-1] in
                       ("dbf", "dbt", "fpt"))
        before = {n: self.contents(n) for n in files}
        for statement in ("insert into vfp name values ('new');",
                          "update vfp set name = 'x';",
                          "delete from vfp;",
                          "create index ix on vfp (name);"):
            with self.subTest(statement=statement):
                _, errs, _ = self.env.run(statement + "\n")
                self.assertEqual(errs.split("\n")[0], "180", errs)
                self.assertIn("vfp.dbf, a field of type G", errs)
        after = {n: self.contents(n) for n in files}
        self.assertEqual(after, before)
        self.assertFalse(os.path.exists(self.env.path("ix.ndx")))

    def test_a_missing_or_damaged_memo_file_reads_as_null(self):
        want = {}
        for table in ("db3m", "fox"):
            # The memo is the last column: without its file it reads as NULL.
            want[table] = [row[:-1] + [None] for row in self.reference(table)]
        os.remove(self.env.path("db3m.dbt"))
        with open(self.env.path("fox.fpt"), "r+b") as f:
            f.truncate(520)  # the header and a few bytes of the first block
        for table in ("db3m", "fox"):
            with self.subTest(table=table):
                got, msgs = self.exported(table)
                self.assertIn("WARNING! THE MEMO FILE OF %s.dbf IS MISSING OR DAMAGED" % table,
                              msgs)
                self.assertEqual(got, want[table])


# Memos alike in their first 300 characters (and so in the first 254).
NOTES = [("long", "a" * 300 + "tail end"), ("short", "brief"), ("none", ""),
         ("longer", "a" * 300 + "b" * 700 + "zz")]


class MemoText(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)
        # The same memos in a .dbt (dBASE III) and an .fpt (FoxPro).
        for name, kind in (("notes", "db3"), ("fnotes", "fp")):
            t = dbf.Table(self.env.path(name), "name C(8); note M", dbf_type=kind)
            t.open(dbf.READ_WRITE)
            for row in NOTES:
                t.append(row)
            t.close()

    def tearDown(self):
        self.env.close()

    def names(self, sql):
        """The first column of the rows a query shows."""
        _, errs, _ = self.env.run(sql + "\n")
        self.assertEqual(errs, "", sql)
        lines = self.env.screen.splitlines()
        rule = next((i for i, line in enumerate(lines) if line.startswith("---")), None)
        if rule is None:
            return []
        return [line.split()[0] for line in lines[rule + 1:] if line.strip()]

    def test_conditions_joins_and_sorting_see_the_whole_text(self):
        cases = [
            ("select name from notes where note like '%tail end';", ["long"]),
            ("select name from notes where note like '%bzz';", ["longer"]),
            ("select name from notes where note like 'aaa%';", ["long", "longer"]),
            ("select name from notes where note = 'brief';", ["short"]),
            ("select name from notes where note is null;", ["none"]),
            ("select name from notes where note is not null and note not like '%b%';",
             ["long"]),
            ("select name, note from notes order by note;", ["none", "longer", "long", "short"]),
            # Alike in their first 254 characters, the two long memos differ.
            ("select a.name from notes a, notes b where a.note = b.note and a.name <> b.name;",
             []),
            ("select name from notes where note in (select note from notes where name = 'long');",
             ["long"]),
        ]
        for table in ("notes", "fnotes"):
            for sql, names in cases:
                sql = sql.replace("notes", table)
                with self.subTest(sql=sql):
                    self.assertEqual(self.names(sql), names)

    def test_the_display_shows_the_start_and_the_files_all(self):
        _, errs, _ = self.env.run("select name, note from notes;\n")
        self.assertEqual(errs, "")
        lines = self.env.screen.splitlines()
        rule = next(i for i, line in enumerate(lines) if line.startswith("---"))
        self.assertEqual(lines[rule], "-" * 8 + " " + "-" * MEMO_SHOWN + " ")
        self.assertEqual(lines[rule + 1], "long     " + "a" * MEMO_SHOWN + " ")
        self.assertEqual(lines[rule + 2], "short    brief" + " " * (MEMO_SHOWN - 4))
        _, errs, _ = self.env.run(
            "export notes redirectto out;\nexport notes redirectto outc format csv;\n"
            "format csv;\nselect name, note from notes redirectto qc;\n"
            "format json;\nselect name, note from notes redirectto qj;\n")
        self.assertEqual(errs, "")
        with open(self.env.path("out.dat")) as f:
            self.assertEqual([parse_export(line.rstrip("\n"))[1].rstrip() for line in f],
                             [note for _, note in NOTES])
        for name in ("outc.csv", "qc.txt"):
            with self.subTest(file=name), open(self.env.path(name), newline="") as f:
                rows = list(csv.reader(f))
                self.assertEqual([tuple(r) for r in rows[1:]], NOTES)
        with open(self.env.path("qj.txt")) as f:
            self.assertEqual([(r["name"], r["note"] or "") for r in json.load(f)], NOTES)

    def test_a_view_shows_the_first_254_characters_of_a_memo(self):
        # A clone carries the whole text (test_memo_clone.py); a view's
        # table, gone when the statement ends, holds a memo's first 254
        # characters, and says so.
        self.assertEqual(self.names("create view v as select name, note from notes;\n"
                                    "select name from v where note like 'aaa%';"),
                         ["long", "longer"])
        self.assertIn("WARNING! THE VIEW SHOWS THE FIRST 254 CHARACTERS OF MEMO note!",
                      self.env.read("msgs.txt"))
        self.assertEqual(self.names("select name from v where note like '%tail end';"), [])


class HandBuiltTables(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)

    def tearDown(self):
        self.env.close()

    def test_shapes_other_tools_write(self):
        wide = [("F%d" % i, "C", 1) for i in range(255)]
        write_dbase(self.env.path("wide.dbf"), 0x03, wide,
                    [bytes(chr(65 + i % 26), "ascii") * 255 for i in range(2)])
        write_dbase(self.env.path("nofields.dbf"), 0x03, [], [b"", b""])
        write_dbase(self.env.path("bignum.dbf"), 0x03, [("N", "N", 254, 2)],
                    [b" " * 240 + b"12345678901.25"])
        for name in ("wide", "bignum"):
            got, msgs = ForeignTables.exported(self, name)
            self.assertEqual(got, [[expected_cell(v) for v in r.values()]
                                   for r in dbfread.DBF(self.env.path(name + ".dbf"))])
        msgs, errs, _ = self.env.run("struct nofields;\nselect * from wide where f254 = 'U';\n")
        self.assertEqual(errs, "", msgs)
        # Changing a table of more than 128 fields is refused: no dictionary holds them.
        self.assertEqual(self.env.error_number("delete from wide;\n"), 180)

    def test_the_gis_tools_nulls_read_as_null(self):
        # A number of asterisks only and the date 00000000 are how the GIS
        # tools write a value that is not there; dbfread reads both as None.
        write_dbase(self.env.path("gis.dbf"), 0x03,
                    [("NAME", "C", 6, 0), ("ELEV", "N", 8, 2), ("DAY", "D", 8, 0)],
                    [b"Oslo     23.5020240229", b"Bodo  ********00000000"])
        got, _ = ForeignTables.exported(self, "gis")
        self.assertEqual(got, [[expected_cell(v) for v in r.values()]
                               for r in dbfread.DBF(self.env.path("gis.dbf"))])
        self.assertEqual([row[1:] for row in got], [[23.5, "02/29/2024"], [None, None]])
        _, errs, _ = self.env.run("select name from gis where elev is null and day is null;\n")
        self.assertEqual(errs, "")
        self.assertIn("\nBodo", self.env.screen)
        self.assertNotIn("Oslo", self.env.screen)

    def test_dbase_iv_memo_blocks(self):
        # Block size 512 at offset 20 of the header; each memo block starts
        # FF FF 08 00 and a length that counts those 8 bytes.
        text = b"dBASE IV memo text"
        memo = struct.pack("<I16xH", 2, 512).ljust(512, b"\0")
        memo += (b"\xff\xff\x08\x00" + struct.pack("<I", 8 + len(text)) + text).ljust(512, b"\0")
        write_dbase(self.env.path("db4.dbf"), 0x8B, [("NAME", "C", 4), ("NOTE", "M", 10)],
                    [b"one " + b"         1", b"two " + b"          "], memo)
        got, _ = ForeignTables.exported(self, "db4")
        self.assertEqual(got, [["one", text.decode()], ["two", None]])
        # Changed, the memo of the row left keeps reading.
        _, errs, _ = self.env.run("delete from db4 where name = 'two';\n")
        self.assertEqual(errs, "")
        got, _ = ForeignTables.exported(self, "db4")
        self.assertEqual(got, [["one", text.decode()]])

    def test_visual_foxpro_null_flags_and_varchar(self):
        # N may be NULL (flag 0x02): bit 0 of _NullFlags.  V keeps its length
        # in its last byte when bit 1 is set.  dbfread ignores both, so the
        # values are stated here.
        def fox_descriptor(name, kind, offset, length, flags):
            return struct.pack("<11scIBBB13x", name.encode(), kind.encode(), offset, length, 0,
                               flags)
        fields = [("A", "C", 1, 1, 0), ("N", "N", 2, 5, 2), ("V", "V", 7, 6, 0),
                  ("_NullFlags", "0", 13, 1, 5)]
        fields = [fox_descriptor(*f) for f in fields]
        records = [b" x  1.5ab\0\0\0\x02\x02", b" y  2.5abcdef\x01"]
        header_length = 32 + 32 * len(fields) + 1 + 263
        head = struct.pack("<BBBBIHH20x", 0x32, 124, 5, 17, len(records), header_length, 14)
        with open(self.env.path("nulls.dbf"), "wb") as f:
            f.write(head + b"".join(fields) + b"\r" + b"\0" * 263 + b"".join(records))
        got, _ = ForeignTables.exported(self, "nulls")
        self.assertEqual(got, [["x", 1.5, "ab"], ["y", None, "abcdef"]])

    def test_a_version_not_read_is_named(self):
        write_dbase(self.env.path("d7.dbf"), 0x04, [("A", "C", 1)], [b"x"])
        msgs, errs, _ = self.env.run("select * from d7;\n")
        self.assertEqual(errs.split("\n")[:2], [
            "178", "DORN cannot read this kind of table file: d7.dbf, version byte 0x04 (dBASE 7)"])

    def test_a_type_not_read_is_named(self):
        write_dbase(self.env.path("odd.dbf"), 0x30, [("A", "C", 1), ("WHEN", "@", 8)],
                    [b"x" + b"\0" * 8])
        _, errs, _ = self.env.run("select * from odd;\n")
        self.assertEqual(errs.split("\n")[:2], [
            "179", "A field of the table has a type DORN cannot read: odd.dbf, field WHEN of type @"])


def main():
    global BUILD_DIR
    BUILD_DIR = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]], verbosity=1)


if __name__ == "__main__":
    main()
