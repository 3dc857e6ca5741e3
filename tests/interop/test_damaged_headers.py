"""Table and index headers that disagree with their files.

A record count that is negative, or claims more records than the file
holds, is not trusted: reading goes by the records the file holds, and
every statement that would change the table refuses (the damaged-table
error, naming the file) and leaves every file as it was.  A file of the
length its count gives, with or without the end-of-file byte and with a
few bytes to spare, is in order.  An index whose page count claims pages
the file does not have is not written to.

Usage: test_damaged_headers.py BUILD_DIR
"""
import os
import struct
import sys
import unittest

import modify_check
from modify_env import Env

BUILD_DIR = None

DAMAGED_TABLE = 8
INDEX_UNUSABLE = 174

SETUP = """create table t (name char(10) not null, n numeric(5));
create index tn on t (n);
insert into t values ('a', 1);
insert into t values ('b', 2);
insert into t values ('c', 3);
"""
NAMES = ["a", "b", "c"]

# Statements that change the table, each refused on a damaged header.
CHANGES = [
    "delete from t where n = 9;",
    "delete from t;",
    "insert into t values ('d', 4);",
    "insert into t name, n select name, n from t;",
    "update t set n = 5 where name = 'a';",
    "import 'rows.dat' redirectto t;",
    "drop table t;",
]


class Base(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)
        _, errs, _ = self.env.run(SETUP)
        self.assertEqual(errs, "")
        with open(self.env.path("rows.dat"), "w") as f:
            f.write("'e',5\n")

    def tearDown(self):
        self.env.close()

    def patch(self, name, offset, fmt, value):
        with open(self.env.path(name), "r+b") as f:
            f.seek(offset)
            f.write(struct.pack(fmt, value))

    def contents(self):
        out = {}
        for n in ("t.dbf", "t.sqd", "tn.ndx"):
            with open(self.env.path(n), "rb") as f:
                out[n] = f.read()
        return out

    def selected_names(self, where=""):
        msgs, errs, _ = self.env.run("select name from t %s redirectto res;\n" % where)
        self.assertEqual(errs, "")
        lines = self.env.read("res.txt").splitlines()
        rule = next(i for i, line in enumerate(lines) if line.startswith("---"))
        return [line.strip() for line in lines[rule + 1:] if line.strip()]


class DamagedRecordCount(Base):
    def test_counts_beyond_the_file_read_what_it_holds_and_refuse_changes(self):
        for count in (-1, 4, 1000, 0x7FFFFFFF):
            with self.subTest(count=count):
                self.patch("t.dbf", 4, "<i", count)
                self.assertEqual(self.selected_names(), NAMES)
                before = self.contents()
                for sql in CHANGES:
                    with self.subTest(sql=sql):
                        _, errs, _ = self.env.run(sql + "\n")
                        self.assertNotEqual(errs, "", sql)
                        self.assertEqual(int(errs.split()[0]), DAMAGED_TABLE, errs)
                        self.assertIn("t.dbf", errs.lower())
                        self.assertEqual(self.contents(), before)
        # Mended by hand, the table takes changes again.
        self.patch("t.dbf", 4, "<i", 3)
        msgs, errs, _ = self.env.run("insert into t values ('d', 4);\n")
        self.assertEqual(errs, "")
        rows = modify_check.check_table("t", {"tn": "n"}, self.env.dir)
        self.assertEqual([r["NAME"] for r in rows], NAMES + ["d"])

    def test_lengths_other_tools_leave_are_in_order(self):
        path = self.env.path("t.dbf")
        with open(path, "rb") as f:
            whole = f.read()
        self.assertEqual(whole[-1], 0x1A)
        for tail in (b"", b"\x1a\x00\x00", b"\x1a\r\n"):
            with self.subTest(tail=tail):
                with open(path, "wb") as f:
                    f.write(whole[:-1] + tail)
                # Extra bytes draw the length warning, nothing more.
                msgs, errs, _ = self.env.run("update t set n = 7 where name = 'b';\n")
                self.assertEqual(errs, "")
                self.assertTrue(msgs.endswith("1 rows updated\n"), msgs)
        # A count below what the file holds is taken as it stands.
        self.patch("t.dbf", 4, "<i", 2)
        msgs, errs, _ = self.env.run("delete from t where n = 9;\n")
        self.assertEqual(errs, "")
        self.assertTrue(msgs.endswith(" none deleted \n"), msgs)
        self.assertEqual([r["NAME"] for r in modify_check.check_table("t", {"tn": "n"},
                                                                      self.env.dir)],
                         ["a", "b"])


class DamagedPageCount(Base):
    def test_an_index_claiming_pages_it_lacks_is_not_written(self):
        for count in (3, 1 << 20, 0x7FFFFFFF):
            with self.subTest(count=count):
                self.patch("tn.ndx", 4, "<i", count)
                before = self.contents()
                for sql in ("insert into t values ('d', 4);", "update t set n = 9;",
                            "import 'rows.dat' redirectto t;"):
                    with self.subTest(sql=sql):
                        _, errs, _ = self.env.run(sql + "\n")
                        self.assertEqual(int(errs.split()[0]), INDEX_UNUSABLE, errs)
                        self.assertIn("tn.ndx", errs.lower())
                        self.assertEqual(self.contents(), before)
                # The pages it has are read.
                self.assertEqual(self.selected_names("where n = 2"), ["b"])
        # DELETE builds the index anew, which mends it.
        msgs, errs, _ = self.env.run("delete from t where n = 1;\n")
        self.assertEqual((msgs, errs), (" 1 deleted \n", ""))
        self.assertEqual(os.path.getsize(self.env.path("tn.ndx")), 1024)
        self.assertEqual([r["NAME"] for r in modify_check.check_table("t", {"tn": "n"},
                                                                      self.env.dir)],
                         ["b", "c"])


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
