"""IMPORT, EXPORT, CREATE CLONE and views, run by the real program.

- Data files written by Python's csv module (values quoted with the single
  quote, numbers bare, CR LF line ends) are imported, and what EXPORT
  writes is read back by the csv module; tables are read by
  python3-dbfread.
- IMPORT into an indexed table gives every new row its index keys (the
  indexes are read by Perl XBase through modify_check).
- Every refusal of the four statements has its error number, and leaves
  behind exactly what it promises: no data file from a failed EXPORT, no
  view file from a failed CREATE VIEW, no table from a refused CREATE CLONE
  or a view that cannot be built, the rows appended before a failed IMPORT.

Usage: test_transfer_statements.py BUILD_DIR
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import dbfread

import modify_check

BUILD_DIR = None


class _Raw(dbfread.FieldParser):
    def parse(self, field, data):
        return data.decode("cp437")


class Env:
    """A scratch directory in which command files run in batch mode, quiet."""

    def __init__(self):
        self.dorn = os.path.join(os.path.abspath(BUILD_DIR), "dorn")
        self.dir = tempfile.mkdtemp(prefix="dorn-transfer-")

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def run(self, sql):
        """Runs sql; returns (messages, error number or None)."""
        with open(self.path("cmds.sql"), "w", encoding="cp437") as f:
            f.write(sql)
        for name in ("msgs.txt", "errs.txt"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
        subprocess.run([self.dorn, "~", "cmds.sql", "msgs.txt", "errs.txt", "", "1"],
                       cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=300)
        errs = self.read("errs.txt")
        return self.read("msgs.txt"), (int(errs.split()[0]) if errs.strip() else None)

    def read(self, name):
        if not os.path.exists(self.path(name)):
            return ""
        with open(self.path(name), encoding="cp437", newline="") as f:
            return f.read()

    def files(self):
        return sorted(e.lower() for e in os.listdir(self.dir))

    def rows(self, table):
        t = dbfread.DBF(modify_check.find_file(table + ".dbf", self.dir), parserclass=_Raw)
        return [tuple(r.values()) for r in t]


class CsvModule(unittest.TestCase):
    def setUp(self):
        self.env = Env()

    def tearDown(self):
        self.env.close()

    def test_file_written_by_csv_module_is_imported(self):
        with open(self.env.path("people.dat"), "w", newline="", encoding="cp437") as f:
            w = csv.writer(f, quotechar="'", quoting=csv.QUOTE_NONNUMERIC)
            w.writerow(["Ann", 12.5, "01/15/2023", "T"])
            w.writerow(["Bob", 7, "12/31/1999", "f"])
            w.writerow(["", -0.25, "2/3/04", "N"])
            w.writerow(["Zo\u00eb", 100, "20000229", "y"])
            # A missing number: the csv module writes None as a quoted blank.
            w.writerow(["Cy", None, "", "t"])
        msgs, err = self.env.run(
            "CREATE TABLE p (name CHAR(8), qty NUMERIC(7,2), born DATE, ok LOGICAL);\n"
            "IMPORT people REDIRECTTO p;\n")
        self.assertIsNone(err, msgs)
        self.assertIn(" 5 imported \n", msgs)
        self.assertEqual(self.env.rows("p"), [
            ("Ann     ", "  12.50", "20230115", "T"),
            ("Bob     ", "   7.00", "19991231", "F"),
            ("        ", "  -0.25", "19040203", "N"),
            ("Zo\u00eb     ", " 100.00", "20000229", "Y"),
            ("Cy      ", "  -0.00", "19000000", "T"),
        ])

    def test_export_is_read_by_csv_module(self):
        msgs, err = self.env.run(
            "CREATE TABLE p (name CHAR(8), qty NUMERIC(7,2), born DATE, ok LOGICAL);\n"
            "INSERT INTO p VALUES ('Ann', 12.5, '01/15/2023', 't');\n"
            "INSERT INTO p VALUES ('Bob', NULL, NULL, 'n');\n"
            "EXPORT p REDIRECTTO p;\n")
        self.assertIsNone(err, msgs)
        with open(self.env.path("p.dat"), newline="", encoding="cp437") as f:
            got = list(csv.reader(f, quotechar="'"))
        self.assertEqual(got, [["Ann     ", "  12.50", "01/15/2023", "T"],
                               ["Bob     ", "  -0.00", "00/00/1900", "N"]])

    def test_import_keeps_indexes_and_uniqueness(self):
        with open(self.env.path("rows.dat"), "w", newline="") as f:
            f.write("'m',3\n'c',1\n'x',2\n")
        setup = ("CREATE TABLE t (name CHAR(4) NOT NULL UNIQUE, qty NUMERIC(3));\n"
                 "CREATE INDEX tn ON t (name);\nCREATE INDEX tq ON t (qty);\n"
                 "INSERT INTO t VALUES ('f', 9);\n")
        msgs, err = self.env.run(setup + "IMPORT rows REDIRECTTO t;\n")
        self.assertIsNone(err, msgs)
        rows = modify_check.check_table("t", {"tn": "name", "tq": "qty"}, self.env.dir)
        self.assertEqual([r["NAME"] for r in rows], ["f", "m", "c", "x"])
        # The same rows again break the uniqueness rule at the first row.
        msgs, err = self.env.run("IMPORT rows REDIRECTTO t;\n")
        self.assertEqual(err, 94)
        self.assertEqual(len(modify_check.check_table("t", {"tn": "name"}, self.env.dir)), 4)


# (setup, failing statement, error number, files that must not exist
# afterwards, {table: number of rows} afterwards).  Each case runs in a
# fresh directory holding the data files of DATA.
T = "CREATE TABLE t (name CHAR(4) NOT NULL, qty NUMERIC(4,1), d DATE);\n"
DATA = {
    "good.dat": "'a',1,'01/02/1993'\n'b',2,'01/03/1993'\n",
    "nulls.dat": "'a',1,'01/02/1993'\n'b',2,''\n'  ',3,'01/03/1993'\n'c',4,''\n",
    "comma.dat": "'a',1,''\n'b,c',2,''\n",
    "qnum.dat": "'a','1',''\n",
    "plain.dat": "ab,1,''\n",
    "baddate.dat": "'a',1,'01/02/1993'\n'b',2,'02/30/93'\n",
    "long.dat": "'" + "y" * 140 + "',1,''\n",
    # Lines with more or fewer values than the table has columns, and a
    # value holding its own quote: the rows before them are imported, and
    # nothing slides into the wrong column or row.
    "many.dat": "'a',1,'01/02/1993'\n'b',2,'01/03/1993',5\n'c',3,''\n",
    "few.dat": "'a',1,'01/02/1993'\n'b',2\n'',3,''\n",
    "fewcrlf.dat": "'a',1,'01/02/1993'\r\n'b'\r\n2,''\r\n",
    "quote.dat": "'a',1,''\n'it's',2,''\n",
    # Numbers the conversion would read as some other number (0, 12, 16).
    "notnum.dat": "'a', 1.5e1 ,''\n'b',abc,''\n",
    "numtail.dat": "'a',12abc,''\n",
    "hexnum.dat": "'a',0x10,''\n",
}
CASES = [
    # IMPORT
    (T, "IMPORT 5 REDIRECTTO t;", 47, [], {"t": 0}),
    (T, "IMPORT good t;", 64, [], {"t": 0}),
    (T, "IMPORT good REDIRECTTO 'x';", 48, [], {"t": 0}),
    (T, "IMPORT missing REDIRECTTO t;", 23, [], {"t": 0}),
    ("", "IMPORT good REDIRECTTO nosuch;", 2, [], {}),
    (T, "IMPORT nulls REDIRECTTO t;", 93, [], {"t": 2}),
    (T, "IMPORT comma REDIRECTTO t;", 92, [], {"t": 1}),
    (T, "IMPORT qnum REDIRECTTO t;", 92, [], {"t": 0}),
    (T, "IMPORT plain REDIRECTTO t;", 92, [], {"t": 0}),
    (T, "IMPORT baddate REDIRECTTO t;", 145, [], {"t": 1}),
    (T, "IMPORT long REDIRECTTO t;", 145, [], {"t": 0}),
    (T, "IMPORT many REDIRECTTO t;", 97, [], {"t": 1}),
    (T, "IMPORT few REDIRECTTO t;", 98, [], {"t": 1}),
    (T, "IMPORT fewcrlf REDIRECTTO t;", 98, [], {"t": 1}),
    (T, "IMPORT quote REDIRECTTO t;", 92, [], {"t": 1}),
    (T, "IMPORT notnum REDIRECTTO t;", 92, [], {"t": 1}),
    (T, "IMPORT numtail REDIRECTTO t;", 92, [], {"t": 0}),
    (T, "IMPORT hexnum REDIRECTTO t;", 92, [], {"t": 0}),
    # EXPORT
    (T, "EXPORT 'x' REDIRECTTO out;", 49, ["out.dat"], {"t": 0}),
    (T, "EXPORT t out;", 64, ["out.dat"], {"t": 0}),
    (T, "EXPORT t REDIRECTTO 5;", 40, [], {"t": 0}),
    ("", "EXPORT nosuch REDIRECTTO out;", 2, ["out.dat"], {}),
    # CREATE CLONE
    (T, "CREATE CLONE 5 AS SELECT name FROM t;", 73, [], {"t": 0}),
    (T, "CREATE CLONE c (x) AS SELECT name FROM t;", 85, ["c.dbf"], {"t": 0}),
    (T, "CREATE CLONE c (5 AS SELECT name FROM t;", 86, ["c.dbf"], {"t": 0}),
    (T, "CREATE CLONE c SELECT name FROM t;", 71, ["c.dbf"], {"t": 0}),
    (T, "CREATE CLONE c AS name FROM t;", 72, ["c.dbf"], {"t": 0}),
    (T, "CREATE CLONE t AS SELECT nosuch FROM t;", 19, [], {"t": 0}),
    (T + "CREATE TABLE c (a CHAR(1));\n",
     "CREATE CLONE c AS SELECT name FROM t;", 137, [], {"c": 0}),
    (T, "CREATE CLONE c AS SELECT a.name, b.name FROM t a, t b;", 10,
     ["c.dbf", "c.sqd"], {"t": 0}),
    ("CREATE TABLE t (n NUMERIC(15));\n",
     "CREATE CLONE c AS SELECT SUM(n) FROM t;", 84, ["c.dbf", "c.sqd"], {"t": 0}),
    # A UNION would be passed over, leaving the second block's rows out.
    (T, "CREATE CLONE c AS SELECT name FROM t UNION SELECT name FROM t;", 80,
     ["c.dbf", "c.sqd"], {"t": 0}),
    # CREATE VIEW and DROP VIEW
    (T, "CREATE VIEW 5 AS SELECT name FROM t;", 66, [], {"t": 0}),
    (T, "CREATE VIEW v.x AS SELECT name FROM t;", 68, ["v.vie"], {"t": 0}),
    (T, "CREATE VIEW v (a, 5) AS SELECT name, qty FROM t;", 119, ["v.vie"], {"t": 0}),
    (T, "CREATE VIEW v (a, b SELECT name, qty FROM t;", 119, ["v.vie"], {"t": 0}),
    (T, "CREATE VIEW v (a, b) SELECT name, qty FROM t;", 69, ["v.vie"], {"t": 0}),
    (T, "CREATE VIEW v AS name FROM t;", 70, ["v.vie"], {"t": 0}),
    (T, "CREATE VIEW v (a) AS SELECT name, qty FROM t;", 127, ["v.vie"], {"t": 0}),
    (T, "CREATE VIEW v (a, b, c) AS SELECT name, qty FROM t;", 128, ["v.vie"], {"t": 0}),
    (T, "CREATE VIEW v (a, b) AS SELECT name, qty;", 124, ["v.vie"], {"t": 0}),
    ("", "DROP VIEW nosuch;", 130, [], {}),
    ("", "DROP VIEW 5;", 66, [], {}),
    # Views that cannot be built: the error of their query, nothing left.
    (T + "CREATE VIEW v AS SELECT name FROM t;\nDROP TABLE t;\n",
     "SELECT * FROM v;", 2, ["v.dbf", "v.sqd"], {}),
    (T + "CREATE VIEW v AS SELECT nosuch FROM t;\n",
     "SELECT * FROM v;", 19, ["v.dbf", "v.sqd"], {"t": 0}),
    (T + "CREATE VIEW v AS SELECT name FROM t UNION SELECT name FROM t;\n",
     "SELECT * FROM v;", 80, ["v.dbf", "v.sqd"], {"t": 0}),
    # A view's table lasts one statement: a change to it would be reported
    # done and then lost, so the statements that change a table refuse it.
    (T + "INSERT INTO t VALUES ('a', 1, NULL);\nCREATE VIEW v AS SELECT name FROM t;\n",
     "INSERT INTO v VALUES ('b');", 6, ["v.dbf", "v.sqd"], {"t": 1}),
    (T + "INSERT INTO t VALUES ('a', 1, NULL);\nCREATE VIEW v AS SELECT name FROM t;\n",
     "UPDATE v SET name = 'b';", 6, ["v.dbf", "v.sqd"], {"t": 1}),
    (T + "INSERT INTO t VALUES ('a', 1, NULL);\nCREATE VIEW v AS SELECT name FROM t;\n",
     "DELETE FROM v;", 6, ["v.dbf", "v.sqd"], {"t": 1}),
    (T + "CREATE VIEW v AS SELECT name, qty, d FROM t;\n",
     "IMPORT good REDIRECTTO v;", 6, ["v.dbf", "v.sqd"], {"t": 0}),
]


class Failures(unittest.TestCase):
    def test_every_refusal(self):
        for setup, statement, number, absent, tables in CASES:
            with self.subTest(statement=statement):
                env = Env()
                try:
                    for name, text in DATA.items():
                        with open(env.path(name), "w", newline="") as f:
                            f.write(text)
                    if setup:
                        msgs, err = env.run(setup)
                        self.assertIsNone(err, msgs)
                    _, err = env.run(statement + "\n")
                    self.assertEqual(err, number)
                    for name in absent:
                        self.assertNotIn(name, env.files())
                    # Nor is anything left of a view's private table.
                    self.assertEqual([n for n in env.files() if n.startswith("~v")], [])
                    for table, count in tables.items():
                        self.assertEqual(len(env.rows(table)), count, table)
                finally:
                    env.close()

    def test_export_of_a_missing_table_keeps_an_existing_data_file(self):
        env = Env()
        try:
            with open(env.path("keep.dat"), "w") as f:
                f.write("'a',1,''\n")
            _, err = env.run("EXPORT nosuch REDIRECTTO keep;\n")
            self.assertEqual(err, 2)
            self.assertEqual(env.read("keep.dat"), "'a',1,''\n")
        finally:
            env.close()

    def test_view_keeps_a_semicolon_inside_a_literal(self):
        env = Env()
        try:
            _, err = env.run(T + "INSERT INTO t VALUES ('x;y', 1, NULL);\n"
                             "INSERT INTO t VALUES ('z', 2, NULL);\n"
                             "CREATE VIEW v AS SELECT name FROM t WHERE name = 'x;y'"
                             " OR name = \"q;\";\n"
                             "CREATE CLONE c AS SELECT * FROM v;\n")
            self.assertIsNone(err)
            self.assertEqual(env.read("v.vie"),
                             "SELECT  name FROM t WHERE name = 'x;y' OR name = \"q;\";")
            self.assertEqual([r[0].rstrip() for r in env.rows("c")], ["x;y"])
        finally:
            env.close()

    def test_view_file_refused_twice_keeps_the_first(self):
        env = Env()
        try:
            msgs, err = env.run(T + "CREATE VIEW v AS SELECT name FROM t;\n")
            self.assertIsNone(err, msgs)
            before = env.read("v.vie")
            _, err = env.run("CREATE VIEW V AS SELECT qty FROM t;\n")
            self.assertEqual(err, 136)
            self.assertEqual(env.read("v.vie"), before)
        finally:
            env.close()

    def test_clone_copies_every_row_of_a_wide_result(self):
        # 100 rows of 200 bytes: 20000 bytes of rows, all copied.
        env = Env()
        try:
            sql = "CREATE TABLE w (a CHAR(200));\n" + "".join(
                "INSERT INTO w VALUES ('r%d');\n" % i for i in range(100))
            msgs, err = env.run(sql)
            self.assertIsNone(err, msgs)
            msgs, err = env.run("CREATE CLONE c AS SELECT a FROM w;\n")
            self.assertIsNone(err, msgs)
            self.assertEqual([r[0].rstrip() for r in env.rows("c")],
                             ["r%d" % i for i in range(100)])
            self.assertIn("100 rows selected\n", msgs)
        finally:
            env.close()


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
