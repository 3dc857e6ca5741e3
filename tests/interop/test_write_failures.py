"""Writes that fail, as on a full disk: every file limit of the process
makes each write past that many bytes of a file fail.

- A result file (EXPORT's data file, a REDIRECTTO or COPYOUT target, a
  STRUCT listing) that cannot be written in full is an error that names
  the file, and the cut file is removed; no success message is shown.
- An index or table file that cannot be written is reported as a write
  error naming it, not as a file that cannot be opened.  A CREATE INDEX
  that fails leaves no index file behind and the dictionary as it was.

Usage: test_write_failures.py BUILD_DIR
"""
import os
import sys
import unittest

import modify_check
from modify_env import Env

BUILD_DIR = None

WRITE_ERROR = 7

SETUP = ("create table t (name char(40) not null, n numeric(8), unique(name));\n" +
         "".join("insert into t values ('row number %03d', %d);\n" % (i, i)
                 for i in range(200)))


class Base(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)
        _, errs, _ = self.env.run(SETUP)
        self.assertEqual(errs, "")

    def tearDown(self):
        self.env.close()

    def files(self):
        return {e.lower() for e in os.listdir(self.env.dir)}

    def snapshot(self, *names):
        out = {}
        for n in names:
            with open(self.env.path(n), "rb") as f:
                out[n] = f.read()
        return out


class ResultFiles(Base):
    # (statements, the file the result goes to)
    CASES = [
        ("export t redirectto out;", "out.dat"),
        ("export t redirectto 'whole.csv';", "whole.csv"),
        ("select * from t redirectto res;", "res.txt"),
        ("copyout cout;\nselect name from t;", "cout"),
        ("struct t redirectto listing;", "listing.def"),
    ]

    def test_a_cut_result_file_is_an_error_and_is_removed(self):
        for sql, name in self.CASES:
            with self.subTest(sql=sql):
                msgs, errs, _ = self.env.run(sql + "\n", file_size_limit=100)
                self.assertEqual(int(errs.split()[0]), WRITE_ERROR, errs)
                self.assertIn(name, errs.lower())
                self.assertNotIn("exported", msgs)
                self.assertNotIn(name, self.files())

    def test_the_same_results_are_written_when_there_is_room(self):
        for sql, name in self.CASES:
            with self.subTest(sql=sql):
                msgs, errs, _ = self.env.run(sql + "\n")
                self.assertEqual(errs, "")
                self.assertIn(name, self.files())
        self.assertEqual(len(self.env.read("out.dat").splitlines()), 200)

    def test_a_file_that_had_room_is_kept(self):
        # The limit lies above the whole data file: nothing fails.
        msgs, errs, _ = self.env.run("export t redirectto out;\n", file_size_limit=1 << 20)
        self.assertEqual((msgs, errs), (" 200 exported \n", ""))
        self.assertEqual(len(self.env.read("out.dat").splitlines()), 200)


class IndexAndTableFiles(Base):
    def test_create_index_on_a_full_disk_leaves_no_index_and_the_dictionary(self):
        before = self.snapshot("t.dbf", "t.sqd")
        # The table is some 8 KB, its index more than 10 KB.
        _, errs, _ = self.env.run("create index tn on t (name);\n", file_size_limit=6000)
        self.assertEqual(int(errs.split()[0]), WRITE_ERROR, errs)
        self.assertIn("tn.ndx", errs.lower())
        self.assertNotIn("tn.ndx", self.files())
        self.assertEqual(self.snapshot("t.dbf", "t.sqd"), before)
        # With room, the same statement builds the index.
        msgs, errs, _ = self.env.run("create index tn on t (name);\n")
        self.assertEqual((msgs, errs), ("Index created\n", ""))
        self.assertEqual(len(modify_check.check_table("t", {"tn": "name"}, self.env.dir)), 200)

    def test_an_insert_whose_row_finds_no_room_names_the_table_file(self):
        before = self.snapshot("t.dbf")
        _, errs, _ = self.env.run("insert into t values ('one more', 1);\n",
                                  file_size_limit=len(before["t.dbf"]))
        self.assertEqual(int(errs.split()[0]), WRITE_ERROR, errs)
        self.assertIn("t.dbf", errs.lower())
        # What part of the row reached the file is cut off again.
        self.assertEqual(self.snapshot("t.dbf"), before)

    def test_an_update_whose_index_finds_no_room_is_a_write_error(self):
        _, errs, _ = self.env.run(
            "create table u (name char(40), n numeric(8));\ncreate index un on u (name);\n" +
            "".join("insert into u values ('row number %03d', %d);\n" % (i, i)
                    for i in range(200)))
        self.assertEqual(errs, "")
        size = os.path.getsize(self.env.path("un.ndx"))
        # The keys of the last rows move into the first leaf, which must split.
        msgs, errs, _ = self.env.run("update u set name = 'a name' where n >= 190;\n",
                                     file_size_limit=size)
        self.assertEqual(int(errs.split()[0]), WRITE_ERROR, errs)
        self.assertIn("un.ndx", errs.lower())


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
