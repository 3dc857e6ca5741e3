"""INSERT, UPDATE, DELETE and CREATE INDEX that fail: the error number of
every refusal, and the files each failure leaves behind.

Every case starts from the same small table and runs one failing
statement.  Afterwards the table must still be read by python3-dbfread and
Perl XBase with exactly the rows written before the failure, and every
index must list each live record's key once, in order
(modify_check.check_table): a refused value, a duplicate, a missing index
file, a failing pack and a read-only table file.

Usage: test_modify_failures.py BUILD_DIR
"""
import os
import stat
import sys
import unittest

import modify_check
from modify_env import Env

BUILD_DIR = None

SETUP = """create table t (name char(10) not null, qty numeric(6,2), d date, ok logical,
 code char(4) not null, unique(code));
create index tn on t (name);
create index tq on t (qty);
insert into t values ('a', 1, '01/02/93', 'y', 'A1');
"""
INDEXES = {"tn": "name", "tq": "qty"}
ROW_A = {"NAME": "a", "QTY": 1.0, "D": "19930102", "OK": "T", "CODE": "A1"}

# (statement, error number).  Each runs alone after SETUP and must leave
# the table as SETUP made it.
REFUSALS = [
    # INSERT
    ("insert t values ('b');", 90),
    ("insert into 5 values ('b');", 74),
    ("insert into t qty values (1);", 91),
    ("insert into t values ('b', 'x', '01/02/93', 'y', 'B1');", 92),
    ("insert into t values ('b', 1, 5, 'y', 'B1');", 92),
    ("insert into t values (NULL, 1, '01/02/93', 'y', 'B1');", 93),
    ("insert into t values ('b', 1, '01/02/93', 'y', 'A1');", 94),
    ("insert into t values 'b';", 95),
    ("insert into t values ('b' 1);", 96),
    ("insert into t values ('b', 1, '01/02/93', 'y', 'B1', 'x');", 97),
    ("insert into t values ('b', 1, '01/02/93', 'y');", 98),
    ("insert into t values ('b', 1, '01/02/93', y, 'B1');", 99),
    ("insert into t name, code select qty, code from t;", 100),
    ("insert into t name, code select name, code, qty from t;", 101),
    # Words after the query would be passed over (half a UNION's rows, an
    # order or a grouping not made): refused before any row is added.
    ("insert into t name, code select name, code from t union select name, code from t;", 80),
    ("insert into t name, code select name, code from t order by name;", 80),
    ("insert into t name, code select name, code from t group by name;", 80),
    ("insert into t values ('b', 1, '02/30/93', 'y', 'B1');", 145),
    ("insert into t values ('b', 1, '13/01/1993', 'y', 'B1');", 145),
    ("insert into t values ('b', 1, 'soon', 'y', 'B1');", 145),
    ("insert into t values ('b', 12345678, '01/02/93', 'y', 'B1');", 145),
    ("insert into t values ('b', 1, '01/02/93', 'x', 'B1');", 146),
    ("insert into t name, code ('b', 'B1');", 148),
    ("insert into t name values ('b');", 91),
    ("insert into t (name, qty) values ('b', 1);", 60),
    # CREATE INDEX
    ("create index 5 on t (name);", 28),
    ("create index ix t (name);", 151),
    ("create index ix on nosuch (name);", 152),
    ("create index ix on t name;", 153),
    ("create index ix on t (5);", 154),
    ("create index ix on t (nosuch);", 155),
    ("create index ix on t (name;", 156),
    ("create index ix on t (name) x;", 157),
    ("create index ix on t (ok);", 158),
    # UPDATE
    ("update 5 set qty = 1;", 50),
    ("update t qty = 1;", 102),
    ("update t set 5 = 1;", 83),
    ("update t set qty 1;", 103),
    ("update t set qty = 'x';", 104),
    ("update t set name = 5;", 104),
    ("update t set name = qty;", 104),
    ("update t set name = code + 1;", 117),
    ("update t set name = NULL;", 144),
    ("update t set qty = select qty from t;", 175),
    ("update t set qty = (select qty from t;", 176),
    ("update t set d = '02/29/93';", 145),
    ("update t set ok = 'x';", 146),
    # DELETE
    ("delete from t order by name;", 87),
]


class Refusals(unittest.TestCase):
    def test_every_refusal_has_its_number_and_changes_nothing(self):
        for statement, number in REFUSALS:
            with self.subTest(statement=statement):
                env = Env(BUILD_DIR)
                try:
                    _, errs, _ = env.run(SETUP)
                    self.assertEqual(errs, "")
                    self.assertEqual(env.error_number(statement), number)
                    rows = modify_check.check_table("t", INDEXES, env.dir)
                    self.assertEqual(rows, [ROW_A])
                finally:
                    env.close()


class PartialFailures(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)
        _, errs, _ = self.env.run(SETUP)
        self.assertEqual(errs, "")

    def tearDown(self):
        self.env.close()

    def rows(self, indexes=INDEXES):
        return modify_check.check_table("t", indexes, self.env.dir)

    def work_files(self):
        """The work files of packs and rebuilds left in the directory."""
        return sorted(n for n in os.listdir(self.env.dir) if n.startswith("&&"))

    def test_insert_select_stops_at_a_duplicate_keeping_earlier_rows(self):
        _, errs, _ = self.env.run(
            "create table src (name char(10), code char(4));\n"
            "insert into src values ('x1', 'X1');\n"
            "insert into src values ('x2', 'X2');\n"
            "insert into src values ('dup', 'A1');\n"
            "insert into src values ('x3', 'X3');\n")
        self.assertEqual(errs, "")
        self.assertEqual(self.env.error_number("insert into t name, code select name, code from src;"),
                         94)
        self.assertEqual([r["NAME"] for r in self.rows()], ["a", "x1", "x2"])

    def test_update_stops_at_a_refused_value_keeping_earlier_rows(self):
        _, errs, _ = self.env.run("insert into t values ('b', 2, '01/02/93', 'n', 'B1');\n"
                                  "insert into t values ('c', 500, '01/02/93', 'n', 'C1');\n"
                                  "insert into t values ('d', 3, '01/02/93', 'n', 'D1');\n")
        self.assertEqual(errs, "")
        # 500 x 100 does not fit NUMERIC(6,2): the third row is refused.
        self.assertEqual(self.env.error_number("update t set qty = qty * 100;"), 145)
        self.assertEqual([r["QTY"] for r in self.rows()], [100.0, 200.0, 500.0, 3.0])

    def test_update_duplicate_leaves_row_and_index(self):
        self.env.run("insert into t values ('b', 2, '01/02/93', 'n', 'B1');\n")
        self.assertEqual(self.env.error_number("update t set code = 'A1', qty = 7"
                                               " where name = 'b';"), 94)
        self.assertEqual([(r["CODE"], r["QTY"]) for r in self.rows()],
                         [("A1", 1.0), ("B1", 2.0)])

    def test_missing_index_file(self):
        os.remove(self.env.path("tq.ndx"))
        # INSERT appends the row and gives every index that exists its key.
        _, errs, _ = self.env.run("insert into t values ('b', 2, '01/02/93', 'n', 'B1');\n")
        self.assertEqual(int(errs.split()[0]), 174)
        self.assertIn("TQ.ndx", errs.replace("tq.ndx", "TQ.ndx"))
        self.assertEqual([r["NAME"] for r in self.rows({"tn": "name"})], ["a", "b"])
        # UPDATE of the column refuses before it changes anything.
        msgs, errs, _ = self.env.run("update t set qty = 9;\n")
        self.assertTrue(msgs.startswith("return code in update is -"), msgs)
        self.assertEqual([r["QTY"] for r in self.rows({"tn": "name"})], [1.0, 2.0])
        # DELETE rebuilds every index the dictionary names, the missing one too.
        msgs, errs, _ = self.env.run("delete from t where name = 'a';\n")
        self.assertEqual((msgs, errs), (" 1 deleted \n", ""))
        self.assertEqual([r["NAME"] for r in self.rows()], ["b"])

    def test_failed_pack_keeps_table_and_rebuilds_indexes(self):
        self.env.run("insert into t values ('b', 2, '01/02/93', 'n', 'B1');\n"
                     "insert into t values ('c', 3, '01/02/93', 'n', 'C1');\n")
        # The packed table cannot replace the old one: its rename fails.
        _, errs, _ = self.env.run("delete from t where name = 'b';\n", file_faults="rename:1")
        self.assertEqual(int(errs.split()[0]), 177)
        # The failed statement is undone: the row is there, unmarked, and
        # every index lists it.
        self.assertEqual([r["NAME"] for r in self.rows()], ["a", "b", "c"])
        self.assertEqual(self.work_files(), [])
        msgs, errs, _ = self.env.run("delete from t where name = 'zz';\n")
        self.assertEqual((msgs, errs), (" none deleted \n", ""))
        self.assertEqual(len(modify_check.read_rows(self.env.path("t.dbf"))), 3)
        with open(self.env.path("t.dbf"), "rb") as f:
            self.assertEqual(f.read()[4], 3)  # the record count
        self.assertEqual(self.work_files(), [])

    def test_failed_pack_leaves_an_index_it_cannot_rebuild(self):
        # Writes past a limit below the table's size fail, as on a full
        # disk: the pack fails, and so does the rebuild of the wide index
        # over the marked table.  That index stays as it was (listing the
        # marked record, whose mark every reader sees) instead of going
        # missing while the dictionary names it; the narrow one is rebuilt.
        self.env.run("create table w (a char(60) not null, n numeric(8), unique(a));\n"
                     "create index wn on w (n);\ncreate index wa on w (a);\n" +
                     "".join("insert into w values ('k%03d', %d);\n" % (i, i)
                             for i in range(150)))
        limit = os.path.getsize(self.env.path("w.dbf")) - 200
        self.assertGreater(os.path.getsize(self.env.path("wa.ndx")), limit)
        with open(self.env.path("wa.ndx"), "rb") as f:
            wide_index = f.read()
        _, errs, _ = self.env.run("delete from w where n = 3;\n", file_size_limit=limit)
        self.assertEqual(int(errs.split()[0]), 177)
        with open(self.env.path("wa.ndx"), "rb") as f:
            self.assertEqual(f.read(), wide_index)
        # The failed statement is undone: the row it was to delete is there.
        self.assertEqual(len(modify_check.check_table("w", {"wn": "n"}, self.env.dir)), 150)
        self.assertEqual(self.work_files(), [])
        msgs, errs, _ = self.env.run("insert into w values ('new', 500);\n")
        self.assertEqual((msgs, errs), ("Row inserted\n", ""))
        msgs, errs, _ = self.env.run("delete from w where n = 5;\n")
        self.assertEqual((msgs, errs), (" 1 deleted \n", ""))
        rows = modify_check.check_table("w", {"wn": "n", "wa": "a"}, self.env.dir)
        self.assertEqual([r["N"] for r in rows],
                         [float(i) for i in range(150) if i != 5] + [500.0])

    def test_unreadable_dictionary_changes_nothing(self):
        # A dictionary of the wrong length: the statements that maintain
        # indexes refuse (the catch-all report) before they change anything.
        with open(self.env.path("t.sqd"), "r+b") as f:
            f.truncate(1000)
        for statement in ("insert into t values ('b', 2, '01/02/93', 'n', 'B1');",
                          "delete from t;", "create index ix on t (code);"):
            with self.subTest(statement=statement):
                self.assertEqual(self.env.error_number(statement + "\n"), 177)
                self.assertEqual(self.rows(), [ROW_A])
        self.assertFalse(os.path.exists(self.env.path("ix.ndx")))

    def test_read_only_table_file(self):
        path = self.env.path("t.dbf")
        with open(path, "rb") as f:
            before = f.read()
        os.chmod(path, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        try:
            for statement in ("insert into t values ('b', 2, '01/02/93', 'n', 'B1');",
                              "update t set qty = 5;", "delete from t;",
                              "create index ix on t (code);"):
                with self.subTest(statement=statement):
                    _, errs, _ = self.env.run(statement + "\n", as_other_user=True)
                    self.assertNotEqual(errs, "")
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), before)
        finally:
            os.chmod(path, stat.S_IRUSR | stat.S_IWUSR)
        self.assertEqual(self.rows(), [ROW_A])

    def test_read_only_index_file_changes_nothing(self):
        # An index that exists but cannot be written: INSERT and DELETE
        # refuse with 186 (the file is read-only) before they touch the
        # table (else the row would be appended without its key, or the
        # pack would leave the index with the old record numbers); UPDATE
        # refuses as well.
        self.env.run("insert into t values ('b', 2, '01/02/93', 'n', 'B1');\n")
        os.chmod(self.env.dir, 0o777)
        for name in ("t.dbf", "t.sqd", "tn.ndx"):
            os.chmod(self.env.path(name), 0o666)
        os.chmod(self.env.path("tq.ndx"), 0o444)
        rows = self.rows()
        for statement in ("insert into t values ('c', 3, '01/02/93', 'n', 'C1');",
                          "delete from t where name = 'a';", "delete from t;",
                          "update t set qty = 5;"):
            with self.subTest(statement=statement):
                msgs, errs, _ = self.env.run(statement + "\n", as_other_user=True)
                self.assertNotEqual(errs, "")
                if not statement.startswith("update"):
                    self.assertEqual(int(errs.split()[0]), 186)
                    self.assertIn("tq.ndx", errs.lower())
                self.assertEqual(self.rows(), rows)


    def test_index_refusing_a_key_withdraws_the_row(self):
        # Writes past 6000 bytes fail, as on a full disk: the insertion that
        # needs a new page of the wide index fails after the row was
        # appended and the other index was given its key.  The row is taken
        # out again (key removed, record marked), so the table and both
        # indexes still agree; the rows before it stay.
        self.env.run("create table w (a char(40) not null, n numeric(8), unique(a));\n"
                     "create index wn on w (n);\ncreate index wa on w (a);\n")
        sql = "".join("insert into w values ('key number %03d', %d);\n" % (i, i)
                      for i in range(200))
        _, errs, _ = self.env.run(sql, file_size_limit=6000)
        # Reported as the write error it is, naming the index.
        self.assertEqual(int(errs.split()[0]), 7)
        self.assertIn("wa.ndx", errs.lower())
        rows = modify_check.check_table("w", {"wa": "a", "wn": "n"}, self.env.dir)
        self.assertGreater(len(rows), 10)
        self.assertEqual([r["N"] for r in rows], [float(i) for i in range(len(rows))])


    def test_half_built_index_of_a_delete_is_removed(self):
        # The pack fits under the limit, the wide index rebuilt after it
        # does not: it is removed rather than left missing rows; the other
        # index lists exactly the packed rows, and the next DELETE builds
        # the removed one again.
        self.env.run("create table w (a char(60) not null, n numeric(8), unique(a));\n"
                     "create index wn on w (n);\ncreate index wa on w (a);\n" +
                     "".join("insert into w values ('k%03d', %d);\n" % (i, i)
                             for i in range(150)))
        limit = os.path.getsize(self.env.path("w.dbf")) + 100
        self.assertGreater(os.path.getsize(self.env.path("wa.ndx")), limit)
        _, errs, _ = self.env.run("delete from w where n = 3;\n", file_size_limit=limit)
        self.assertNotEqual(errs, "")
        # The failed statement is undone: both indexes list every row.
        rows = modify_check.check_table("w", {"wn": "n", "wa": "a"}, self.env.dir)
        self.assertEqual(len(rows), 150)
        msgs, errs, _ = self.env.run("delete from w where n = 5;\n")
        self.assertEqual((msgs, errs), (" 1 deleted \n", ""))
        self.assertEqual(len(modify_check.check_table("w", {"wn": "n", "wa": "a"},
                                                      self.env.dir)), 149)


class Uniqueness(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)
        _, errs, _ = self.env.run(SETUP)
        self.assertEqual(errs, "")

    def tearDown(self):
        self.env.close()

    def test_values_with_quotes_are_compared_not_quoted(self):
        # A value holding both quote characters, and one written to change
        # what a text probe would test, are compared as values.
        # No literal can hold both quotes: that value is written into a
        # source table's file directly.
        _, errs, _ = self.env.run("create table s2 (name char(10), code char(4));\n"
                                  "insert into s2 values ('q', \"x'y#\");\n")
        self.assertEqual(errs, "")
        with open(self.env.path("s2.dbf"), "r+b") as f:
            data = bytearray(f.read())
            data[data.index(b"x'y#") + 3] = ord('"')
            f.seek(0)
            f.write(bytes(data))
        msgs, errs, _ = self.env.run("insert into t name, code select name, code from s2;\n")
        self.assertEqual(errs, "")
        self.assertEqual(self.env.error_number(
            "insert into t name, code select name, code from s2;\n"), 94)
        _, errs, _ = self.env.run(
            "insert into t name, code values ('c1', \"z' o\");\n"
            "insert into t name, code values ('c2', \"A1'\");\n")
        self.assertEqual(errs, "")
        self.assertEqual([r["CODE"] for r in modify_check.check_table("t", INDEXES, self.env.dir)],
                         ["A1", "x'y\"", "z' o", "A1'"])

    def test_equality_rules(self):
        # Trailing blanks do not count; a blank code matches nothing, so two
        # rows may both leave it blank; letter case counts.
        _, errs, _ = self.env.run("insert into t name, code values ('b', '');\n"
                                  "insert into t name, code values ('c', '');\n"
                                  "insert into t name, code values ('d', 'a1');\n")
        self.assertEqual(errs, "")
        self.assertEqual(self.env.error_number("insert into t name, code values ('e', 'A1  ');"), 94)

    def test_combined_rule_of_two_unique_columns(self):
        _, errs, _ = self.env.run(
            "create table p (a char(2) not null unique, b numeric(4) not null unique,"
            " c char(2));\n"
            "insert into p values ('x', 1, 'c');\n"
            "insert into p values ('x', 2, 'c');\n"
            "insert into p values ('y', 1, 'c');\n")
        self.assertEqual(errs, "")
        self.assertEqual(self.env.error_number("insert into p values ('x', 1.0, 'd');"), 94)
        self.assertEqual(self.env.error_number("update p set a = 'x' where a = 'y';"), 94)
        # Its own values again: not a duplicate of itself.
        msgs, errs, _ = self.env.run("update p set a = 'x', b = 2 where b = 2;\n")
        self.assertEqual((msgs, errs), ("1 rows updated\n", ""))


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
