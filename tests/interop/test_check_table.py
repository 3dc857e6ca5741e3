"""CHECK TABLE finds an index damaged on purpose, and REINDEX mends it.

Each case damages the files of one indexed table in its own way (entries
whose record numbers were swapped, an index older than the table, an index
newer than it, a table file cut short), runs CHECK TABLE, which must report
what disagrees and change no byte, then REINDEX, after which CHECK TABLE
finds nothing and the indexes list exactly the live rows
(modify_check.check_table, read by other dBASE tools).

Usage: test_check_table.py BUILD_DIR
"""
import os
import shutil
import struct
import sys
import unittest

import modify_check
from modify_env import Env

BUILD_DIR = None
SETUP = ("create table t (name char(8), n numeric(6));\n"
         "create index tn on t (n);\n"
         "create index tname on t (name);\n"
         "insert into t values ('b', 2);\n"
         "insert into t values ('a', 1);\n"
         "insert into t values ('c', 3);\n")


def swap_first_records(path):
    """Swaps the record numbers of the first two entries of the root leaf."""
    b = bytearray(open(path, "rb").read())
    root = struct.unpack("<i", b[0:4])[0]
    entry = struct.unpack("<H", b[18:20])[0]
    first, second = root * 512 + 4, root * 512 + 4 + entry
    b[first + 4:first + 8], b[second + 4:second + 8] = b[second + 4:second + 8], b[first + 4:first + 8]
    open(path, "wb").write(b)


def point_root_past_the_end(path):
    """Makes the header's root page one the file does not have."""
    b = bytearray(open(path, "rb").read())
    b[0:4] = struct.pack("<i", 99)
    open(path, "wb").write(b)


class CheckTable(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)
        _, errs, _ = self.env.run(SETUP)
        self.assertEqual(errs, "")

    def tearDown(self):
        self.env.close()

    def files(self):
        out = {}
        for name in sorted(os.listdir(self.env.dir)):
            if name.split(".")[-1].lower() in ("dbf", "ndx", "sqd"):
                out[name] = open(self.env.path(name), "rb").read()
        return out

    def copy(self, name, to):
        shutil.copy(self.env.path(name), self.env.path(to))

    def check(self):
        before = self.files()
        msgs, errs, status = self.env.run("check table t;\n")
        self.assertEqual((errs, status), ("", 0), msgs)
        self.assertEqual(self.files(), before, "CHECK TABLE changed a file")
        return msgs

    def test_a_sound_table_agrees(self):
        self.assertEqual(self.check(), "Table t and its 2 indexes agree\n")

    def test_damage_is_reported_and_reindex_mends_it(self):
        cases = [
            ("swapped entries", lambda: swap_first_records(self.env.path("tn.ndx")),
             ["Index tn: record 1 is not found by its key",
              "Index tn: record 2 is not found by its key",
              "Index tn: record 1 has a key that is not its value",
              "Index tn: record 2 has a key that is not its value"]),
            ("root page past the end", lambda: point_root_past_the_end(self.env.path("tn.ndx")),
             ["Index tn: the file tn.ndx cannot be opened"]),
            # The index as it was before the last row came.
            ("index older than the table",
             lambda: (self.copy("tname.ndx", "old.ndx"),
                      self.env.run("insert into t values ('d', 4);\n"),
                      self.copy("old.ndx", "tname.ndx")),
             ["Index tname: record 4 is not found by its key"]),
            # The table as it was before the last row came, its indexes after.
            ("index newer than the table",
             lambda: (self.copy("t.dbf", "old.dbf"),
                      self.env.run("insert into t values ('d', 4);\n"),
                      self.copy("old.dbf", "t.dbf")),
             ["Index tname: record 4 is listed but is no active record",
              "Index tn: record 4 is listed but is no active record"]),
        ]
        for title, damage, lines in cases:
            with self.subTest(title):
                self.tearDown()
                self.setUp()
                damage()
                report = self.check().splitlines()
                self.assertEqual(report[:-1], lines)
                self.assertEqual(report[-1], "Table t: %d problems found" % len(lines))
                msgs, errs, _ = self.env.run("reindex t;\n")
                self.assertEqual((msgs, errs), ("2 indexes rebuilt\n", ""))
                self.assertEqual(self.check(), "Table t and its 2 indexes agree\n")
                rows = modify_check.check_table("t", {"tn": "n", "tname": "name"},
                                                self.env.dir)
                self.assertEqual(len(rows), 3 if title != "index older than the table" else 4)

    def test_a_table_cut_short_is_reported_and_not_reindexed(self):
        path = self.env.path("t.dbf")
        size = os.path.getsize(path)
        with open(path, "r+b") as f:
            f.truncate(size - 10)  # into the last record (and its end mark)
        report = self.check().splitlines()
        self.assertIn("Table t: the header's record count disagrees with the file length",
                      report)
        _, errs, _ = self.env.run("reindex t;\n")
        self.assertEqual(errs.split()[0], "8", errs)

    def test_the_words_are_still_column_names(self):
        msgs, errs, _ = self.env.run(
            "create table c (check char(3), reindex numeric(2));\n"
            "insert into c values ('x', 1);\n"
            "create clone d as select check, reindex from c where check = 'x';\n")
        self.assertEqual(errs, "", msgs)
        self.assertIn("1 rows selected", msgs)
        _, errs, _ = self.env.run("check t;\n")
        self.assertNotEqual(errs, "")
        _, errs, _ = self.env.run("create view v as select n from t;\nreindex v;\n")
        self.assertEqual(errs.split()[0], "6", errs)


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
