"""CHECK TABLE finds an index damaged on purpose, and REINDEX mends it.

Each case damages the files of one indexed table in its own way (entries
whose record numbers were swapped, an index older than the table, an index
newer than it, a table file cut short), runs CHECK TABLE, which must report
what disagrees and change no byte, then REINDEX, after which CHECK TABLE
finds nothing and the indexes list exactly the live rows
(modify_check.check_table, read by other dBASE tools).

Every kind of disagreement the report knows has a damaged fixture of its
own (pages in circles or leading off the tree, keys out of order, a record
listed twice, an empty leaf, a leaf the walk does not reach, an index of
another column, a page count or record count against the file's length,
more disagreements of one kind than are shown), and its exact report is
checked.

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


# A tree of two levels: keys of 100 bytes take 4 a page, so 12 rows make
# a root over four leaves.  Entered out of order, the rows of the first
# leaf (the lowest keys, 'key 00' to 'key 02') are records 1, 8 and 3, those
# of the third ('key 05' to 'key 08') records 12, 7, 2 and 9, those of the
# last ('key 09' to 'key 11') records 4, 11 and 6.
DEEP = ("create table w (a char(100) not null, n numeric(8));\n"
        "create index wa on w (a);\n" +
        "".join("insert into w values ('key %02d', %d);\n" % (i * 7 % 12, i * 7 % 12)
                for i in range(12)))


def index_pages(path):
    """The file as a bytearray, with its root page and entry size."""
    b = bytearray(open(path, "rb").read())
    return b, struct.unpack("<i", b[0:4])[0], struct.unpack("<H", b[18:20])[0]


def patch_index(path, change):
    b, root, entry = index_pages(path)
    change(b, root, entry)
    open(path, "wb").write(b)


def root_child_to_root(b, root, entry):
    """The root's first child pointer points at the root itself."""
    b[root * 512 + 4:root * 512 + 8] = struct.pack("<i", root)


def root_one_entry_more(b, root, entry):
    """The root claims one entry more, whose child pointer is 0."""
    n = struct.unpack("<i", b[root * 512:root * 512 + 4])[0]
    b[root * 512:root * 512 + 4] = struct.pack("<i", n + 1)


def swap_first_entries(b, root, entry):
    """The first two entries of the (leaf) root change places, keys and all."""
    first, second = root * 512 + 4, root * 512 + 4 + entry
    b[first:second], b[second:second + entry] = b[second:second + entry], b[first:second]


def first_entry_twice(b, root, entry):
    """The second entry of the (leaf) root becomes a copy of the first."""
    first = root * 512 + 4
    b[first + entry:first + 2 * entry] = b[first:first + entry]


def empty_third_leaf(b, root, entry):
    """The leaf of the root's third child holds no entry."""
    leaf = struct.unpack("<i", b[root * 512 + 4 + 2 * entry:root * 512 + 8 + 2 * entry])[0]
    b[leaf * 512:leaf * 512 + 4] = struct.pack("<i", 0)


def zero_first_separator(b, root, entry):
    """The root's first key becomes zero bytes, below even the key the walk
    starts from: the walk goes down the second child, past the first leaf."""
    key = root * 512 + 4 + 8
    b[key:key + 100] = bytes(100)


def more_pages_than_the_file(b, root, entry):
    b[4:8] = struct.pack("<i", 3)


class Reports(unittest.TestCase):
    """The exact report of each kind of damage; REINDEX mends every one."""

    def setUp(self):
        self.env = Env(BUILD_DIR)

    def tearDown(self):
        self.env.close()

    def run_ok(self, sql):
        msgs, errs, _ = self.env.run(sql)
        self.assertEqual(errs, "", msgs)
        return msgs

    def test_each_kind_of_damage(self):
        w_leaf_1 = ["Index wa: record %d is not found by its key" % r for r in (1, 3, 8)]
        cases = [
            ("pages in circles", DEEP, "wa", root_child_to_root,
             w_leaf_1 + ["Index wa: its pages lead nowhere or in circles"]),
            ("a child pointer off the tree", DEEP, "wa", root_one_entry_more,
             ["Index wa: record %d is not found by its key" % r for r in (4, 6, 11)] +
             ["Index wa: its pages lead nowhere or in circles"]),
            # Keys 2, 1, 3: the search for 2 goes right of the 1 it meets.
            ("keys out of order", SETUP, "tn", swap_first_entries,
             ["Index tn: record 1 is not found by its key",
              "Index tn: record 2 has a key out of order"]),
            ("a record listed twice", SETUP, "tn", first_entry_twice,
             ["Index tn: record 1 is not found by its key",
              "Index tn: record 2 is listed more than once"]),
            ("an empty leaf", DEEP, "wa", empty_third_leaf,
             ["Index wa: record %d is not found by its key" % r for r in (2, 7, 9, 12)] +
             ["Index wa: an entry cannot be read"]),
            ("a leaf the walk does not reach", DEEP, "wa", zero_first_separator,
             w_leaf_1 + ["Index wa: 9 entries walked, 12 in its leaves"]),
            ("a page count beyond the file", SETUP, "tn", more_pages_than_the_file,
             ["Index tn: its page count disagrees with the file length"]),
        ]
        for title, setup, index, damage, lines in cases:
            with self.subTest(title):
                self.tearDown()
                self.setUp()
                self.run_ok(setup)
                table = "w" if setup is DEEP else "t"
                patch_index(self.env.path(index + ".ndx"), damage)
                report = self.run_ok("check table %s;\n" % table).splitlines()
                self.assertEqual(report, lines + ["Table %s: %d problems found"
                                                  % (table, len(lines))])
                self.run_ok("reindex %s;\n" % table)
                self.assertTrue(self.run_ok("check table %s;\n" % table).endswith(" agree\n"))

    def test_an_index_of_another_column(self):
        # An index file copied over another; the keys cannot be compared.
        cases = [("tname.ndx", "tn.ndx", "Index tn: its keys are those of NAME, not of column N"),
                 ("uname.ndx", "tname.ndx", "Index tname: its keys do not fit column NAME")]
        for source, target, line in cases:
            with self.subTest(target):
                self.tearDown()
                self.setUp()
                self.run_ok(SETUP + "create table u (name char(6));\n"
                            "create index uname on u (name);\n"
                            "insert into u values ('b');\n")
                shutil.copy(self.env.path(source), self.env.path(target))
                self.assertEqual(self.run_ok("check table t;\n").splitlines(),
                                 [line, "Table t: 1 problems found"])
                self.run_ok("reindex t;\n")
                self.assertEqual(self.run_ok("check table t;\n"),
                                 "Table t and its 2 indexes agree\n")

    def test_more_of_one_kind_than_are_shown(self):
        # The index, or the table, as it was before 13 rows came.
        cases = [("tn.ndx", "is not found by its key", "are not found by their keys"),
                 ("t.dbf", "is listed but is no active record",
                  "are listed but are no active records")]
        for older, one, many in cases:
            with self.subTest(older):
                self.tearDown()
                self.setUp()
                self.run_ok("create table t (name char(8), n numeric(6));\n"
                            "create index tn on t (n);\n")
                with open(self.env.path(older), "rb") as f:
                    empty = f.read()
                self.run_ok("".join("insert into t values ('r%d', %d);\n" % (i, i)
                                    for i in range(13)))
                with open(self.env.path(older), "wb") as f:
                    f.write(empty)
                report = self.run_ok("check table t;\n").splitlines()
                self.assertEqual(report, ["Index tn: record %d %s" % (r, one)
                                          for r in range(1, 11)] +
                                 ["Index tn: 3 more records %s" % many,
                                  "Table t: 13 problems found"])

    def test_a_count_beyond_the_file(self):
        self.run_ok(SETUP)
        path = self.env.path("t.dbf")
        with open(path, "r+b") as f:
            f.truncate(os.path.getsize(path) - 10)
        # The last record is cut: the indexes list one record the table
        # no longer holds.
        self.assertEqual(self.run_ok("check table t;\n").splitlines(),
                         ["WARNING! FILE LENGTH IS INCORRECT!",
                          "Table t: the header's record count disagrees with the file length",
                          "Index tname: record 3 is listed but is no active record",
                          "Index tn: record 3 is listed but is no active record",
                          "Table t: 3 problems found"])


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

    def test_read_only_files_are_checked(self):
        for name in self.files():
            os.chmod(self.env.path(name), 0o444)
        msgs, errs, _ = self.env.run("check table t;\n", as_other_user=True)
        self.assertEqual((msgs, errs), ("Table t and its 2 indexes agree\n", ""))
        self.assertFalse(os.path.exists(self.env.path("t.dmg")))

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
