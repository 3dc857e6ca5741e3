"""CSV and JSON between the real program and Python's csv and json modules.

- A file written by csv.writer as spreadsheets write CSV (QUOTE_MINIMAL,
  CR LF line ends; fields with commas, quotes and line breaks; None as an
  empty field) is imported through its header line, and what EXPORT
  writes is read back by csv.reader and csv.DictReader to the same values.
- SELECT in FORMAT JSON is parsed by json.loads: numbers as numbers, NULL
  as None, logicals as booleans, letters from 128 up (code page 437 in the
  table) as their Unicode characters.
- --format=csv and --format=json in batch mode: the results file, and
  standard output in quiet mode, are read by the csv and json modules.
- On a UTF-8 terminal JSON is converted to UTF-8 once (the screen converts
  what it is given), and the rows never stop at a screen pause.

Text in CSV files is the table's bytes: code page 437 both ways.

Usage: test_csv_json.py BUILD_DIR
"""
import csv
import datetime
import io
import json
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import unittest

import dbfread

import modify_check

BUILD_DIR = None

TABLE = ("CREATE TABLE p (id NUMERIC(4) NOT NULL UNIQUE, name CHAR(20), born DATE, "
         "qty NUMERIC(10,2), ok LOGICAL);\n")

# (id, name, born, qty, ok) as Python values; None is NULL.
ROWS = [
    (1, "Ann", datetime.date(2023, 1, 15), 12.5, True),
    (2, 'say "hi", then go', None, None, False),
    (3, "two\r\nlines", datetime.date(1999, 12, 31), -0.25, None),
    (4, "Zo\u00eb \u2554\u2550\u2557", datetime.date(2000, 2, 29), 1234567.89, True),
    (5, None, None, 0, None),
]


class _Raw(dbfread.FieldParser):
    def parse(self, field, data):
        return data.decode("cp437")


class Env:
    """A scratch directory in which command files run in batch mode."""

    def __init__(self):
        self.dorn = os.path.join(os.path.abspath(BUILD_DIR), "dorn")
        self.dir = tempfile.mkdtemp(prefix="dorn-csv-json-")

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def run(self, sql, options=(), results="", quiet=True):
        """Runs sql; returns (stdout bytes, messages, error number or None)."""
        with open(self.path("cmds.sql"), "w", encoding="cp437") as f:
            f.write(sql)
        for name in ("msgs.txt", "errs.txt"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
        args = [self.dorn, *options, "~", "cmds.sql", "msgs.txt", "errs.txt", results,
                "1" if quiet else "0"]
        p = subprocess.run(args, cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=300)
        errs = self.read("errs.txt")
        return p.stdout, self.read("msgs.txt"), (int(errs.split()[0]) if errs.strip() else None)

    def read(self, name):
        if not os.path.exists(self.path(name)):
            return ""
        with open(self.path(name), encoding="cp437", newline="") as f:
            return f.read()

    def rows(self, table):
        t = dbfread.DBF(modify_check.find_file(table + ".dbf", self.dir), parserclass=_Raw)
        return [tuple(r.values()) for r in t]


def write_sheet(path, header, rows):
    """A CSV file as a spreadsheet writes it: csv.writer's defaults
    (QUOTE_MINIMAL, CR LF), dates in ISO form, the table's code page."""
    with open(path, "w", newline="", encoding="cp437") as f:
        w = csv.writer(f)
        w.writerow(header)
        for r in rows:
            w.writerow(["" if v is None else v.isoformat() if isinstance(v, datetime.date) else v
                        for v in r])


def expected_csv(row):
    """A row as EXPORT writes it and csv.reader gives it back."""
    id_, name, born, qty, ok = row
    return [str(id_), name or "", born.isoformat() if born else "",
            "" if qty is None else "%.2f" % qty, "" if ok is None else "T" if ok else "F"]


class CsvFiles(unittest.TestCase):
    def setUp(self):
        self.env = Env()

    def tearDown(self):
        self.env.close()

    def test_spreadsheet_file_is_imported(self):
        # The header in another order and letter case than the table.
        order = [4, 3, 1, 0, 2]
        write_sheet(self.env.path("sheet.csv"), ["OK", "Qty", "name", "ID", "born"],
                    [[r[k] for k in order] for r in ROWS])
        _, msgs, err = self.env.run(TABLE + "IMPORT sheet.csv REDIRECTTO p;\n")
        self.assertIsNone(err, msgs)
        self.assertIn(" 5 imported \n", msgs)
        self.assertEqual(self.env.rows("p"), [
            ("   1", "Ann".ljust(20), "20230115", "     12.50", "T"),
            ("   2", 'say "hi", then go'.ljust(20), "19000000", "     -0.00", "F"),
            ("   3", "two\r\nlines".ljust(20), "19991231", "     -0.25", " "),
            ("   4", "Zo\u00eb \u2554\u2550\u2557".ljust(20), "20000229", "1234567.89", "T"),
            ("   5", " " * 20, "19000000", "      0.00", " "),
        ])

    def test_export_is_read_back_by_the_csv_module(self):
        write_sheet(self.env.path("sheet.csv"), ["id", "name", "born", "qty", "ok"], ROWS)
        _, msgs, err = self.env.run(TABLE + "IMPORT sheet.csv REDIRECTTO p;\n"
                                    "EXPORT p REDIRECTTO out.csv;\n")
        self.assertIsNone(err, msgs)
        text = self.env.read("out.csv")
        self.assertTrue(text.endswith("\r\n"))
        got = list(csv.reader(io.StringIO(text, newline="")))
        self.assertEqual(got[0], ["ID", "NAME", "BORN", "QTY", "OK"])
        self.assertEqual(got[1:], [expected_csv(r) for r in ROWS])
        # The export is itself a file IMPORT takes, and gives the same file.
        _, msgs, err = self.env.run(TABLE.replace(" p ", " q ") +
                                    "IMPORT out.csv REDIRECTTO q;\n"
                                    "EXPORT q REDIRECTTO again.csv;\n")
        self.assertIsNone(err, msgs)
        self.assertEqual(self.env.read("again.csv"), text)

    def test_refused_row_is_named_and_rows_before_it_stay(self):
        # The third record repeats a UNIQUE id: rows 1 and 2 are appended.
        write_sheet(self.env.path("dup.csv"), ["id", "name"],
                    [(7, "a"), (8, "b,c"), (7, "again")])
        _, msgs, err = self.env.run(TABLE + "IMPORT dup.csv REDIRECTTO p;\n")
        self.assertEqual(err, 94)
        self.assertIn(" 2 imported, row 3 (line 4) refused \n", msgs)
        self.assertEqual([r[0] for r in self.env.rows("p")], ["   7", "   8"])


class JsonResults(unittest.TestCase):
    def setUp(self):
        self.env = Env()
        write_sheet(self.env.path("sheet.csv"), ["id", "name", "born", "qty", "ok"], ROWS)
        _, msgs, err = self.env.run(TABLE + "IMPORT sheet.csv REDIRECTTO p;\n")
        self.assertIsNone(err, msgs)

    def tearDown(self):
        self.env.close()

    def expected_objects(self):
        return [{"id": r[0], "name": r[1], "born": r[2].isoformat() if r[2] else None,
                 "qty": r[3], "ok": r[4]} for r in ROWS]

    def test_select_in_json_is_parsed_by_json_loads(self):
        out, msgs, err = self.env.run(
            "FORMAT JSON;\nSELECT id, name, born, qty, ok FROM p ORDER BY id;\n")
        self.assertIsNone(err, msgs)
        got = json.loads(out.decode("utf-8"))
        self.assertEqual(got, self.expected_objects())
        # Numbers are numbers, not strings.
        self.assertIsInstance(got[0]["id"], int)
        self.assertIsInstance(got[0]["qty"], float)

    def test_aggregates_and_an_empty_result(self):
        out, msgs, err = self.env.run(
            "FORMAT JSON;\nSELECT COUNT(*), SUM(qty), MIN(name) FROM p;\n")
        self.assertIsNone(err, msgs)
        self.assertEqual(json.loads(out), [{"CNT(*)": 5, "SUM(qty)": 1234580.14,
                                            "MIN(name)": "Ann"}])
        out, _, err = self.env.run("FORMAT JSON;\nSELECT id FROM p WHERE id > 99;\n")
        self.assertIsNone(err)
        self.assertEqual(json.loads(out), [])

    def test_format_option_in_batch_mode(self):
        # Quiet: standard output holds the rows and nothing else.
        out, msgs, err = self.env.run("SELECT id, name, born, qty, ok FROM p;\n",
                                      options=["--format=json"])
        self.assertIsNone(err, msgs)
        self.assertEqual(json.loads(out), self.expected_objects())
        out, msgs, err = self.env.run("SELECT id, name, born, qty, ok FROM p;\n",
                                      options=["--format", "csv"])
        self.assertIsNone(err, msgs)
        rows = list(csv.reader(io.StringIO(out.decode("cp437"), newline="")))
        self.assertEqual(rows, [["id", "name", "born", "qty", "ok"]] +
                         [expected_csv(r) for r in ROWS])
        # The results file of batch mode, with the echo and the count going
        # elsewhere.
        out, msgs, err = self.env.run("SELECT * FROM p WHERE qty > 0;\n",
                                      options=["--format=csv"], results="res.csv", quiet=False)
        self.assertIsNone(err, msgs)
        self.assertIn("2 rows selected", msgs)
        with open(self.env.path("res.csv"), newline="", encoding="cp437") as f:
            got = list(csv.DictReader(f))
        self.assertEqual([(r["ID"], r["QTY"]) for r in got], [("1", "12.50"), ("4", "1234567.89")])


PAUSE = b"**** PRESS ESC TO STOP, ANY OTHER KEY TO CONTINUE ***"


def run_on_terminal(env, options, sql):
    """Runs sql in quiet batch mode with a UTF-8 pseudo-terminal as standard
    input and output; answers every screen pause with a key.  Returns what
    the terminal showed, its line ends as the program wrote them."""
    with open(env.path("cmds.sql"), "w", encoding="cp437") as f:
        f.write(sql)
    master, slave = pty.openpty()
    e = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    # The pause depends on the screen's size: the pseudo-terminal's own, not
    # one the caller's environment names.
    e.pop("COLUMNS", None)
    e.pop("LINES", None)
    p = subprocess.Popen([env.dorn, *options, "~", "cmds.sql", "msgs.txt", "errs.txt", "", "1"],
                         cwd=env.dir, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                         env=e, start_new_session=True)
    os.close(slave)
    shown = b""
    answered = 0
    try:
        while True:
            ready, _, _ = select.select([master], [], [], 60)
            if not ready:
                raise AssertionError("the program stopped answering: %r" % shown[-200:])
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
            while shown.count(PAUSE) > answered:
                os.write(master, b"x")
                answered += 1
    finally:
        os.close(master)
        p.wait(timeout=60)
    return shown.replace(b"\r\n", b"\n")


class Terminal(unittest.TestCase):
    def setUp(self):
        self.env = Env()
        sql = "CREATE TABLE t (n NUMERIC(3), name CHAR(8));\n" + "".join(
            "INSERT INTO t VALUES (%d, 'Zo\u00eb \u2554');\n" % i for i in range(30))
        _, msgs, err = self.env.run(sql)
        self.assertIsNone(err, msgs)

    def tearDown(self):
        self.env.close()

    def test_json_is_utf8_once_and_never_paused(self):
        # The table pauses on this terminal: the check below can fail.
        shown = run_on_terminal(self.env, [], "SELECT n FROM t;\nEXIT;\n")
        self.assertIn(PAUSE, shown)
        shown = run_on_terminal(self.env, ["--format=json"], "SELECT n, name FROM t;\nEXIT;\n")
        self.assertNotIn(PAUSE, shown)
        self.assertEqual(json.loads(shown.decode("utf-8")),
                         [{"n": i, "name": "Zo\u00eb \u2554"} for i in range(30)])


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
