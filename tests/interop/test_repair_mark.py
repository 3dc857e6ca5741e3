"""A table found with a damaged index is refused changes until REINDEX.

CHECK TABLE that finds an index disagreeing with its table, or a query,
INSERT or UPDATE that finds an index's pages leading in circles, leaves a
marker file (the table's name with ".dmg") beside the table.  Every later run then refuses
the statements that change the table (error 195, naming it and REINDEX),
leaving every file as it was, while reading statements go on.  REINDEX
takes the marker away once the indexes are rebuilt.

Usage: test_repair_mark.py BUILD_DIR
"""
import os
import re
import struct
import sys
import unittest

import modify_check
from modify_env import Env

BUILD_DIR = None

NEEDS_REPAIR = 195
DAMAGED_TABLE = 8

SETUP = ("create table t (name char(8) not null, n numeric(5));\n"
         "create index tn on t (n);\n"
         "create index tname on t (name);\n"
         "insert into t values ('b', 2);\n"
         "insert into t values ('a', 1);\n"
         "insert into t values ('c', 3);\n")

CHANGES = [
    "delete from t where n = 9;",
    "delete from t;",
    "insert into t values ('d', 4);",
    "insert into t name, n select name, n from t;",
    "update t set n = 5 where name = 'a';",
    "import 'rows.dat' redirectto t;",
    "drop table t;",
]

RUN_FILES = {"cmds.sql", "msgs.txt", "errs.txt", "res.txt"}


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def swap_first_records(path):
    """Swaps the record numbers of the first two entries of the root leaf."""
    b = bytearray(read_bytes(path))
    root = struct.unpack("<i", b[0:4])[0]
    entry = struct.unpack("<H", b[18:20])[0]
    first, second = root * 512 + 4, root * 512 + 4 + entry
    b[first + 4:first + 8], b[second + 4:second + 8] = b[second + 4:second + 8], b[first + 4:first + 8]
    write_bytes(path, b)


class RepairMark(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)
        self.run_ok(SETUP)
        with open(self.env.path("rows.dat"), "w") as f:
            f.write("'e',5\n")

    def tearDown(self):
        self.env.close()

    def run_ok(self, sql):
        msgs, errs, _ = self.env.run(sql)
        self.assertEqual(errs, "", msgs)
        return msgs

    def files(self):
        out = {}
        for name in sorted(os.listdir(self.env.dir)):
            if name not in RUN_FILES:
                out[name] = read_bytes(self.env.path(name))
        return out

    def names(self, table="t", column="name"):
        self.run_ok("select %s from %s redirectto res;\n" % (column, table))
        lines = self.env.read("res.txt").splitlines()
        rule = next(i for i, line in enumerate(lines) if line.startswith("---"))
        return sorted(line.strip() for line in lines[rule + 1:] if line.strip())

    def assert_changes_refused(self, table="t"):
        before = self.files()
        for sql in CHANGES:
            with self.subTest(sql=sql):
                _, errs, _ = self.env.run(re.sub(r"\bt\b", table, sql, count=1) + "\n")
                self.assertEqual(errs.splitlines(),
                                 [str(NEEDS_REPAIR), "Table %s has a damaged index: run REINDEX"
                                  " on it before changing it." % table])
                self.assertEqual(self.files(), before)

    def test_damage_found_by_check_table_is_refused_until_reindex(self):
        self.run_ok("check table t;\n")
        self.assertFalse(os.path.exists(self.env.path("t.dmg")), "a sound table was marked")
        swap_first_records(self.env.path("tn.ndx"))
        self.assertTrue(self.run_ok("check table t;\n").endswith("4 problems found\n"))
        self.assertEqual(self.env.read("t.dmg"),
                         "CHECK TABLE found 4 problems in index tn of table t\n")
        self.assert_changes_refused()
        # Reading goes on.
        self.assertEqual(self.names(), ["a", "b", "c"])
        self.assertEqual(self.run_ok("reindex t;\n"), "2 indexes rebuilt\n")
        self.assertFalse(os.path.exists(self.env.path("t.dmg")))
        self.run_ok("insert into t values ('d', 4);\n")
        rows = modify_check.check_table("t", {"tn": "n", "tname": "name"}, self.env.dir)
        self.assertEqual(sorted(r["NAME"] for r in rows), ["a", "b", "c", "d"])

    def test_a_mark_that_cannot_be_written_is_said(self):
        swap_first_records(self.env.path("tn.ndx"))
        before = self.files()
        for fault in ("write:1", "rename:1"):
            with self.subTest(fault=fault):
                msgs, errs, _ = self.env.run("check table t;\n", file_faults=fault)
                self.assertEqual(self.env.faults_fired, 1)
                self.assertEqual(errs, "")
                self.assertEqual(msgs.splitlines()[-2:],
                                 ["Table t cannot be marked for REINDEX: t.dmg cannot be written",
                                  "Table t: 4 problems found"])
                # No mark, and no work file left behind.
                self.assertEqual(self.files(), before)

    def make_circling_index(self):
        """Table w whose name index has a root over leaves (keys of 100 bytes
        take 4 a page), the root's first child pointing back at the root:
        the keys 'k00' to 'k02' of that leaf lead in circles."""
        self.run_ok("create table w (name char(100) not null, n numeric(5));\n"
                    "create index wa on w (name);\n" +
                    "".join("insert into w values ('k%02d', %d);\n" % (i * 7 % 12, i * 7 % 12)
                            for i in range(12)))
        path = self.env.path("wa.ndx")
        b = bytearray(read_bytes(path))
        root = struct.unpack("<i", b[0:4])[0]
        b[root * 512 + 4:root * 512 + 8] = struct.pack("<i", root)
        write_bytes(path, b)

    def test_a_statement_that_finds_pages_in_circles_marks_the_table(self):
        cases = [
            # The query reads the table instead, and finds its row.
            ("select", lambda: self.assertEqual(self.names("w where name = 'k05'", "n"), ["5"])),
            # A key that goes down the circling page is refused, the row
            # taken back.
            ("insert", lambda: self.assertEqual(
                self.env.error_number("insert into w values ('k00a', 50);\n"), 174)),
            ("update", lambda: self.assertNotEqual(
                self.env.run("update w set name = 'k00b' where n = 9;\n")[1], "")),
        ]
        for title, statement in cases:
            with self.subTest(title):
                self.tearDown()
                self.setUp()
                self.make_circling_index()
                statement()
                self.assertTrue(os.path.exists(self.env.path("w.dmg")))
                self.assert_changes_refused("w")
                self.run_ok("reindex w;\n")
                self.assertTrue(self.run_ok("check table w;\n").endswith("agree\n"))
                self.assertEqual(self.run_ok("update w set n = 99 where name = 'k05';\n"),
                                 "1 rows updated\n")
                self.assertEqual(self.names("w"), ["k%02d" % i for i in range(12)])

    def test_a_count_mended_by_hand_still_needs_reindex(self):
        path = self.env.path("t.dbf")
        with open(path, "r+b") as f:
            f.truncate(os.path.getsize(path) - 10)
        self.run_ok("check table t;\n")
        # REINDEX cannot trust the count; changes are refused for it first.
        _, errs, _ = self.env.run("reindex t;\n")
        self.assertEqual(int(errs.split()[0]), DAMAGED_TABLE, errs)
        _, errs, _ = self.env.run("insert into t values ('d', 4);\n")
        self.assertEqual(int(errs.split()[0]), DAMAGED_TABLE, errs)
        # The count put right by hand and the cut record taken away (a header
        # of 97 bytes, records of 14), the indexes still list record 3.
        with open(path, "r+b") as f:
            f.seek(4)
            f.write(struct.pack("<i", 2))
            f.truncate(97 + 2 * 14)
        self.assertEqual(self.env.error_number("insert into t values ('d', 4);\n"), NEEDS_REPAIR)
        self.run_ok("reindex t;\n")
        self.run_ok("insert into t values ('d', 4);\n")
        rows = modify_check.check_table("t", {"tn": "n", "tname": "name"}, self.env.dir)
        self.assertEqual(sorted(r["NAME"] for r in rows), ["a", "b", "d"])

    def test_a_new_table_of_the_name_is_not_marked(self):
        with open(self.env.path("u.dmg"), "w") as f:
            f.write("left by a table deleted by hand\n")
        self.run_ok("create table u (x char(3));\ninsert into u values ('x');\n")
        self.assertFalse(os.path.exists(self.env.path("u.dmg")))


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
