"""Memo text carried whole into new tables and between memo columns.

CREATE CLONE of a query that selects a memo column makes a dBASE III table
with memo (0x83, field M of 10, a .dbt beside it) holding every memo's whole
text; python3-dbfread, Perl's DBD::XBase and DORN read the texts back as
they were, a NULL memo as no text.  A clone without memo columns stays a
plain dBASE III table (0x03) with no .dbt.  UPDATE ... SET m = n and
INSERT ... SELECT copy a memo's text exactly: whole, and without the blanks
that fill it to the widest memo of its table.  A clone that fails at any
file write leaves none of its files behind.

Usage: test_memo_clone.py BUILD_DIR
"""

import json
import os
import subprocess
import sys
import unittest

import dbf
import dbfread

from modify_env import Env
from test_foreign_tables import parse_export
from test_foreign_writes import PERL_DUMP

BUILD_DIR = None
# Short, over one 512-byte .dbt block, over two, and NULL.
NOTES = [("short", "brief"), ("long", "a" * 300 + "tail end"), ("none", ""),
         ("longer", "a" * 300 + "b" * 700 + "zz")]


def perl_texts(path):
    """DBD::XBase's records: each field's bytes decoded, None for undef."""
    p = subprocess.run(["perl", "-e", PERL_DUMP, path], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    if p.returncode != 0:
        raise AssertionError("Perl XBase cannot read %s: %s" % (path, p.stderr.decode()))
    dump = json.loads(p.stdout)
    return [[None if v is None else bytes.fromhex(v).decode("cp437") for v in rec]
            for rec in dump["records"]]


def dbfread_texts(path):
    return [list(r.values()) for r in dbfread.DBF(path, encoding="cp437")]


def no_text(value):
    """A memo without text: the readers give None or the empty text."""
    return value if value else ""


class MemoClone(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)
        t = dbf.Table(self.env.path("notes"), "name C(8); note M", dbf_type="db3")
        t.open(dbf.READ_WRITE)
        for row in NOTES:
            t.append(row)
        t.close()

    def tearDown(self):
        self.env.close()

    def run_ok(self, sql):
        _, errs, _ = self.env.run(sql)
        self.assertEqual(errs, "", sql)

    def clone_files(self, name):
        return [n for n in (name + ".dbf", name + ".sqd", name + ".dbt")
                if os.path.exists(self.env.path(n))]

    def test_clone_of_memo_column_is_read_whole_by_every_reader(self):
        self.run_ok("create clone c as select name, note from notes;\n")
        with open(self.env.path("c.dbf"), "rb") as f:
            self.assertEqual(f.read(1), b"\x83")
        self.assertEqual(self.clone_files("c"), ["c.dbf", "c.sqd", "c.dbt"])
        table = dbfread.DBF(self.env.path("c.dbf"))
        self.assertEqual([(f.name, f.type, f.length) for f in table.fields],
                         [("NAME", "C", 8), ("NOTE", "M", 10)])
        want = [[name, note] for name, note in NOTES]
        for reader, rows in (("dbfread", dbfread_texts(self.env.path("c.dbf"))),
                             ("DBD::XBase", perl_texts(self.env.path("c.dbf")))):
            with self.subTest(reader=reader):
                self.assertEqual([[n.rstrip(), no_text(m)] for n, m in rows], want)
        # DORN reads the clone's field as a memo: the whole text, and the
        # NULL memo as NULL.
        self.run_ok("export c redirectto out;\n")
        with open(self.env.path("out.dat"), encoding="cp437") as f:
            self.assertEqual([parse_export(line.rstrip("\n"))[1].rstrip() for line in f],
                             [note for _, note in NOTES])
        self.env.run("select name from c where note is null;\n")
        self.assertEqual([line.strip() for line in self.env.screen.splitlines()
                          if line.strip() in dict(NOTES)], ["none"])
        # A memo of the clone goes whole into a clone of the clone, and so
        # does the MIN of a memo (here the longest text).
        for sql, field in (
                ("create clone d as select note from c where name = 'longer';", "NOTE"),
                ("create clone e as select min(note) low from notes;", "LOW")):
            with self.subTest(sql=sql):
                self.run_ok(sql + "\n")
                table = dbfread.DBF(self.env.path(sql.split()[2] + ".dbf"))
                self.assertEqual([f.type for f in table.fields], ["M"])
                self.assertEqual([r[field] for r in table], [NOTES[3][1]])

    def test_clone_without_memo_column_stays_plain(self):
        self.run_ok("create clone c as select name from notes;\n")
        with open(self.env.path("c.dbf"), "rb") as f:
            self.assertEqual(f.read(1), b"\x03")
        self.assertEqual(self.clone_files("c"), ["c.dbf", "c.sqd"])

    def test_copies_between_memo_columns_keep_the_exact_text(self):
        t = dbf.Table(self.env.path("tgt"), "name C(8); m M; m2 M", dbf_type="db3")
        t.open(dbf.READ_WRITE)
        t.append(("x", "old", "y" * 600))
        t.append(("z", "zz", "short"))
        t.close()
        self.run_ok("update tgt set m = m2;\n"
                    "insert into tgt select name, note, note from notes "
                    "where note is not null;\n"
                    "update tgt set m2 = name where name = 'short';\n")
        want = [["x", "y" * 600, "y" * 600], ["z", "short", "short"]]
        want += [[name, note, note] for name, note in NOTES if note]
        want[2][2] = "short"
        for reader, rows in (("dbfread", dbfread_texts(self.env.path("tgt.dbf"))),
                             ("DBD::XBase", perl_texts(self.env.path("tgt.dbf")))):
            with self.subTest(reader=reader):
                self.assertEqual([[n.rstrip(), m, m2] for n, m, m2 in rows], want)

    def test_a_memo_a_dbt_cannot_hold_is_refused(self):
        # The byte 0x1A ends a dBASE III memo; a FoxPro memo may hold it.
        t = dbf.Table(self.env.path("fn"), "name C(8); note M", dbf_type="fp")
        t.open(dbf.READ_WRITE)
        t.append(("a", "fine"))
        t.append(("b", "cut\x1ahere"))
        t.close()
        _, errs, _ = self.env.run("create clone c as select name, note from fn;\n")
        self.assertEqual(errs.split("\n")[:2],
                         ["170", "A value of the query cannot be stored in the new table."])
        # As for any refused value, the rows before it stay.
        self.assertEqual(dbfread_texts(self.env.path("c.dbf")), [["a", "fine"]])

    def test_a_failed_write_during_the_clone_leaves_no_files(self):
        failures = 0
        for n in range(1, 100):
            _, errs, _ = self.env.run("create clone c as select name, note from notes;\n",
                                      file_faults="write:%d" % n)
            if not errs:
                break
            failures += 1
            with self.subTest(write=n):
                self.assertEqual(self.clone_files("c"), [], errs)
        # The table file, the .dbt, the dictionary and every memo and
        # record each failed once before the clone went through.
        self.assertGreaterEqual(failures, 6)
        self.assertEqual(self.clone_files("c"), ["c.dbf", "c.sqd", "c.dbt"])
        self.assertEqual([r["NOTE"] or "" for r in dbfread.DBF(self.env.path("c.dbf"))],
                         [note for _, note in NOTES])


def main():
    global BUILD_DIR
    BUILD_DIR = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]], verbosity=1)


if __name__ == "__main__":
    main()
