"""Opening the tables other programs leave: read-only files, file names that
are no table names, and tables without a dictionary.

- A read-only table (and its read-only dictionary and index) is queried by a
  user who may not write it: SELECT through its index, STRUCT, EXPORT and a
  view work; INSERT, UPDATE, DELETE, IMPORT and CREATE INDEX fail with 186
  naming the file and leave every file as it was; so does DROP TABLE.
- A writable table whose index file is read-only: INSERT, DELETE, IMPORT and
  an UPDATE of the indexed column fail with 186 naming the index file,
  changing nothing; reading it and updating another column still work.
- A table file whose name is longer than 10 characters or holds a '-' is
  named in FROM, INSERT INTO, UPDATE and CREATE INDEX ON by its file name in
  quotes; the same name unquoted is refused with 187 (also by STRUCT,
  EXPORT and DROP) rather than cut to a name that may be another table.
  The quoted name qualifies columns (select list, WHERE, ORDER BY), whole.
- CREATE INDEX on a table without a dictionary writes one, so INSERT,
  UPDATE and DELETE keep the new index exact (modify_check.check_table
  reads the table and its index with python3-dbfread and Perl XBase); the
  columns still read as before, every one NOT NULL.

Usage: test_table_opening.py BUILD_DIR
"""
import os
import shutil
import stat
import sys
import unittest

import dbfread

import modify_check
from modify_env import Env

BUILD_DIR = None

READ_ONLY = stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH


def file_bytes(env, names):
    out = {}
    for name in names:
        with open(env.path(name), "rb") as f:
            out[name] = f.read()
    return out


class ReadOnlyTable(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)
        _, errs, _ = self.env.run(
            "create table t (name char(8) not null, qty numeric(5));\n"
            "create index tn on t (name);\n"
            "insert into t values ('pear', 3);\n"
            "insert into t values ('apple', 5);\n"
            "create view big as select name from t where qty > 4;\n"
            "export t redirectto rows;\n")
        self.assertEqual(errs, "")
        self.files = ["t.dbf", "t.sqd", "tn.ndx", "big.vie"]
        self.before = file_bytes(self.env, self.files)
        for name in self.files:
            os.chmod(self.env.path(name), READ_ONLY)

    def tearDown(self):
        self.env.close()

    def test_reading_statements_work(self):
        cases = [
            # The condition on the indexed column reads the index too.
            ("select qty from t where name = 'apple';", "    5"),
            ("select * from t where qty in (select qty from t where name = 'pear');", "pear"),
            ("select * from big;", "apple"),
            ("struct t;", "NAME"),
        ]
        for sql, shown in cases:
            with self.subTest(sql=sql):
                _, errs, _ = self.env.run(sql + "\n", as_other_user=True)
                self.assertEqual(errs, "")
                self.assertIn(shown, self.env.screen)
        _, errs, _ = self.env.run("export t redirectto out;\n", as_other_user=True)
        self.assertEqual(errs, "")
        with open(self.env.path("out.dat"), "rb") as f:
            self.assertIn(b"apple", f.read())
        self.assertEqual(file_bytes(self.env, self.files), self.before)

    def test_changing_statements_say_the_file_is_read_only(self):
        for sql in ("insert into t values ('fig', 1);", "update t set qty = 0;",
                    "delete from t where name = 'pear';", "create index tq on t (qty);",
                    "import rows redirectto t;"):
            with self.subTest(sql=sql):
                _, errs, _ = self.env.run(sql + "\n", as_other_user=True)
                self.assertEqual(errs.split("\n")[0], "186")
                self.assertIn("The file t.dbf is read-only", errs)
                self.assertEqual(file_bytes(self.env, self.files), self.before)
                self.assertFalse(os.path.exists(self.env.path("tq.ndx")))
        for name in self.files:
            os.chmod(self.env.path(name), stat.S_IRUSR | stat.S_IWUSR)
        self.assertEqual(len(modify_check.check_table("t", {"tn": "name"}, self.env.dir)), 2)


    def test_drop_table_says_the_file_is_read_only(self):
        _, errs, _ = self.env.run("drop table t;\n", as_other_user=True)
        self.assertEqual(errs.split("\n")[0], "186")
        self.assertIn("The file t.dbf is read-only", errs)
        self.assertEqual(file_bytes(self.env, self.files), self.before)


class ReadOnlyIndex(unittest.TestCase):
    """A writable table whose index file is read-only: a statement that
    would have to change the index fails before it changes anything."""

    def setUp(self):
        self.env = Env(BUILD_DIR)
        _, errs, _ = self.env.run(
            "create table t (name char(8) not null, qty numeric(5));\n"
            "create index tn on t (name);\n"
            "insert into t values ('pear', 3);\n"
            "insert into t values ('apple', 5);\n"
            "export t redirectto rows;\n")
        self.assertEqual(errs, "")
        self.files = ["t.dbf", "t.sqd", "tn.ndx"]
        # The table may be written by the other user; its index may not.
        for name in ("t.dbf", "t.sqd"):
            os.chmod(self.env.path(name), 0o666)
        os.chmod(self.env.path("tn.ndx"), READ_ONLY)
        self.before = file_bytes(self.env, self.files)

    def tearDown(self):
        self.env.close()

    def test_changing_statements_name_the_index_file(self):
        for sql in ("insert into t values ('fig', 1);",
                    "update t set name = 'plum' where name = 'pear';",
                    "delete from t where name = 'pear';",
                    "insert into t select name, qty from t;",
                    "import rows redirectto t;"):
            with self.subTest(sql=sql):
                _, errs, _ = self.env.run(sql + "\n", as_other_user=True)
                self.assertEqual(errs.split("\n")[0], "186")
                self.assertIn("The file tn.ndx is read-only", errs)
                self.assertEqual(file_bytes(self.env, self.files), self.before)
        # The index is still read, and a column it does not serve may change.
        _, errs, _ = self.env.run("select name from t where name = 'apple';\n"
                                  "update t set qty = 4 where name = 'pear';\n",
                                  as_other_user=True)
        self.assertEqual(errs, "")
        self.assertIn("apple", self.env.screen)
        self.assertEqual(sorted(r["QTY"] for r in dbfread.DBF(self.env.path("t.dbf"))), [4, 5])

class FileNames(unittest.TestCase):
    """Tables made by DORN and renamed, without their dictionaries, as a
    file another program wrote would come."""

    def setUp(self):
        self.env = Env(BUILD_DIR)
        _, errs, _ = self.env.run(
            "create table a (city char(12), pop numeric(8));\n"
            "insert into a values ('Oslo', 700000);\n"
            "insert into a values ('Bergen', 290000);\n"
            "create table b (city char(12), pop numeric(8));\n"
            "insert into b values ('Tromso', 77000);\n"
            "create table c (city char(12), pop numeric(8));\n"
            "insert into c values ('Cut', 1);\n"
            "create index cc on c (city);\n")
        self.assertEqual(errs, "")
        for stem, name in (("a", "naturalearth_cities"), ("b", "naturalearth_towns"),
                           ("c", "naturalear"), ("b", "fylk-val")):
            shutil.copy(self.env.path(stem + ".dbf"), self.env.path(name + ".dbf"))

    def tearDown(self):
        self.env.close()

    def test_quoted_file_names_name_the_whole_file(self):
        cases = [
            ('select city from "naturalearth_cities";', ["Oslo", "Bergen"], ["Cut"]),
            ('select city from "fylk-val.dbf";', ["Tromso"], ["Oslo"]),
            # Two names alike in their first 10 characters are two tables.
            ('select x.city, y.city from "naturalearth_cities" x, "naturalearth_towns" y '
             "where x.pop > 500000;", ["Oslo", "Tromso"], ["Bergen", "Cut"]),
            ('select city from "NATURALEARTH_CITIES" where pop < 300000;', ["Bergen"], ["Oslo"]),
        ]
        for sql, shown, not_shown in cases:
            with self.subTest(sql=sql):
                _, errs, _ = self.env.run(sql + "\n")
                self.assertEqual(errs, "")
                for text in shown:
                    self.assertIn(text, self.env.screen)
                for text in not_shown:
                    self.assertNotIn(text, self.env.screen)

    def test_quoted_file_names_qualify_columns(self):
        def shown(screen):
            # The cities of the result rows, in order.
            return [w for w in screen.split() if w in ("Oslo", "Bergen", "Tromso", "Cut")]

        cases = [
            ('select "fylk-val".city from "fylk-val";', ["Tromso"]),
            ('select "fylk-val.dbf".city from "fylk-val.dbf" where "fylk-val.dbf".pop > 1;',
             ["Tromso"]),
            # A join of a quoted name with an aliased one, qualified in the
            # select list, the condition and ORDER BY.
            ('select x.city, "fylk-val".pop from "naturalearth_cities" x, "fylk-val" '
             'where x.pop > "fylk-val".pop and "fylk-val".city = \'Tromso\' '
             'order by x.city;', ["Bergen", "Oslo"]),
            ('select city from "naturalearth_cities" where "naturalearth_cities".pop '
             'between 100000 and 800000 order by "naturalearth_cities".city desc;',
             ["Oslo", "Bergen"]),
            # Names alike in their first 10 characters qualify their own table.
            ('select "naturalearth_towns".city from "naturalearth_cities", '
             '"naturalearth_towns" where "naturalearth_cities".pop > 500000;', ["Tromso"]),
            ('select "naturalearth_cities".city from "naturalearth_towns", '
             '"naturalearth_cities" where "naturalearth_towns".pop > 500;',
             ["Oslo", "Bergen"]),
        ]
        for sql, rows in cases:
            with self.subTest(sql=sql):
                _, errs, _ = self.env.run(sql + "\n")
                self.assertEqual(errs, "")
                self.assertEqual(shown(self.env.screen.split("\n", 1)[1]), rows)
        # A quoted name that is no FROM entry is an unknown qualifier.
        self.assertEqual(self.env.error_number(
            'select "naturalearth".city from "naturalearth_cities";\n'), 21)

    def test_changing_a_table_named_by_its_file_name(self):
        _, errs, _ = self.env.run(
            "insert into \"fylk-val\" values ('Bodo', 52000);\n"
            "update \"fylk-val\" set pop = 78000 where city = 'Tromso';\n"
            "delete from \"fylk-val\" where city = 'Bodo';\n"
            "insert into \"fylk-val\" values ('Alta', 21000);\n"
            "create index fv on \"fylk-val\" (city);\n"
            "insert into \"fylk-val\" values ('Harstad', 25000);\n"
            "insert into \"fylk-val\" values ('Narvik', 22000);\n"
            "delete from \"fylk-val\" where city = 'Alta';\n"
            "update \"fylk-val\" set city = 'Vardo' where city = 'Narvik';\n")
        self.assertEqual(errs, "")
        rows = modify_check.check_table("fylk-val", {"fv": "city"}, self.env.dir)
        self.assertEqual([(r["CITY"], r["POP"]) for r in rows],
                         [("Tromso", 78000), ("Harstad", 25000), ("Vardo", 22000)])
        self.assertTrue(os.path.exists(self.env.path("fylk-val.sqd")))
        with open(self.env.path("b.dbf"), "rb") as f, \
                open(self.env.path("naturalearth_towns.dbf"), "rb") as g:
            self.assertEqual(f.read(), g.read())

    def test_a_name_that_would_be_cut_is_refused(self):
        for sql in ("select city from naturalearth_cities;",
                    "select * from b, naturalearth_cities;",
                    "insert into naturalearth_cities values ('X', 1);",
                    "update naturalearth_cities set pop = 1;",
                    "delete from naturalearth_cities;",
                    "create index nc on naturalearth_cities (city);",
                    "struct naturalearth_cities;",
                    "export naturalearth_cities redirectto out;",
                    "drop table naturalearth_cities;",
                    "drop index cc on naturalearth_cities;"):
            with self.subTest(sql=sql):
                before = file_bytes(self.env, ["naturalear.dbf", "naturalearth_cities.dbf"])
                _, errs, _ = self.env.run(sql + "\n")
                self.assertEqual(errs.split("\n")[0], "187")
                self.assertIn("Table name naturalearth_cities is longer than 10 characters",
                              errs)
                self.assertNotIn("Cut", self.env.screen)
                self.assertEqual(file_bytes(self.env, ["naturalear.dbf",
                                                       "naturalearth_cities.dbf"]), before)
                self.assertFalse(os.path.exists(self.env.path("out.dat")))
        # Ten characters are a name as before.
        _, errs, _ = self.env.run("select city from naturalear;\n")
        self.assertEqual(errs, "")
        self.assertIn("Cut", self.env.screen)


class IndexWithoutDictionary(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)
        _, errs, _ = self.env.run(
            "create table t (name char(8), qty numeric(5));\n"
            "insert into t values ('pear', 3);\n"
            "insert into t values ('apple', 5);\n")
        self.assertEqual(errs, "")
        os.remove(self.env.path("t.sqd"))

    def tearDown(self):
        self.env.close()

    def test_the_new_index_is_kept_up_to_date(self):
        _, errs, _ = self.env.run(
            "create index tn on t (name);\n"
            "insert into t values ('fig', 1);\n"
            "insert into t select name, qty from t where name = 'pear';\n"
            "update t set name = 'banana' where name = 'apple';\n"
            "delete from t where qty = 3;\n"
            "insert into t values ('kiwi', 2);\n")
        self.assertEqual(errs, "")
        rows = modify_check.check_table("t", {"tn": "name"}, self.env.dir)
        self.assertEqual(sorted(r["NAME"] for r in rows), ["banana", "fig", "kiwi"])
        _, errs, _ = self.env.run("select name from t where name = 'kiwi';\n")
        self.assertEqual(errs, "")
        self.assertIn("kiwi", self.env.screen)

    def test_the_columns_read_as_before(self):
        _, errs, _ = self.env.run("create index tn on t (name);\n")
        self.assertEqual(errs, "")
        # Every column is NOT NULL, as without a dictionary: an INSERT that
        # leaves one out is refused.
        self.assertEqual(self.env.error_number("insert into t name values ('fig');\n"), 91)
        _, errs, _ = self.env.run("struct t;\n")
        self.assertEqual(errs, "")
        self.assertIn("NAME         character      8           X            tn\n"
                      "QTY          numeric        5     0     X            \n", self.env.screen)

    def test_a_failed_statement_leaves_no_dictionary(self):
        # Each file operation of the statement fails in turn: the table
        # then reads as before, without dictionary or index.
        for kind in ("write", "rename", "open"):
            for n in range(1, 40):
                _, errs, _ = self.env.run("create index tn on t (name);\n",
                                          file_faults="%s:%d" % (kind, n))
                if self.env.faults_fired == 0:
                    self.assertEqual(errs, "")
                    os.remove(self.env.path("t.sqd"))
                    os.remove(self.env.path("tn.ndx"))
                    break
                with self.subTest(fault="%s:%d" % (kind, n)):
                    self.assertNotEqual(errs, "")
                    self.assertFalse(os.path.exists(self.env.path("t.sqd")))
                    self.assertFalse(os.path.exists(self.env.path("tn.ndx")))
            else:
                self.fail("the statement never ran without a fault")

if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
