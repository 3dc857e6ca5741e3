"""INSERT, UPDATE, DELETE and CREATE INDEX over a table of 1,000 rows, each
step checked by independent readers.

A table with a UNIQUE column and two indexes (a character and a date
column) receives 1,000 rows, 100 of them are updated (also their dates,
to one in 2024), ten have their unique column changed, 300 are deleted and
50 more inserted.  After every step python3-dbfread and Perl XBase must
read the same rows as a model of the statements predicts, row for row, and
Perl's XBase::Index must find in each index every live record's key exactly
once, in key order (modify_check.check_table).

Usage: test_modify_scenario.py BUILD_DIR
"""
import random
import sys
import unittest

import modify_check
from modify_env import Env

BUILD_DIR = None
INDEXES = {"sc": "code", "sd": "d"}


def date_of(i):
    """Every 50th row has a NULL date; the others spread over 1990-2030."""
    if i % 50 == 0:
        return None
    return "%04d%02d%02d" % (1990 + i % 41, i % 12 + 1, i % 28 + 1)


def typed(stored):
    return "NULL" if stored is None else "'%s/%s/%s'" % (stored[4:6], stored[6:8], stored[:4])


class Scenario(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)

    def tearDown(self):
        self.env.close()

    def run_ok(self, sql):
        msgs, errs, rc = self.env.run(sql)
        self.assertEqual(errs, "", "statement failed:\n%s\n%s" % (sql[:300], errs))
        self.assertEqual(rc, 0)
        return msgs

    def check(self, model):
        rows = modify_check.check_table("stock", INDEXES, self.env.dir)
        self.assertEqual(len(rows), len(model))
        for got, want in zip(rows, model):
            self.assertEqual(got, want)

    def test_thousand_rows_update_delete_insert(self):
        self.run_ok("create table stock (code char(8) not null, qty numeric(8,2),"
                    " d date, name char(12), unique(code));\n"
                    "create index sc on stock (code);\n"
                    "create index sd on stock (D);\n")
        model = []
        lines = []
        for i in range(1000):
            row = {"CODE": "C%04d" % i, "QTY": i * 1.5, "D": date_of(i),
                   "NAME": "n%d" % (i % 7) if i % 9 else ""}
            model.append(row)
            name = "'%s'" % row["NAME"] if row["NAME"] else "NULL"
            lines.append("insert into stock values ('%s', %.1f, %s, %s);"
                         % (row["CODE"], row["QTY"], typed(row["D"]), name))
        msgs = self.run_ok("\n".join(lines) + "\n")
        self.assertEqual(msgs.count("Row inserted\n"), 1000)
        self.check(model)

        # 100 rows: a computed number and a date of 2024 (a leap day).
        msgs = self.run_ok("update stock set qty = qty + 1000, d = '02/29/2024'"
                           " where qty < 150;\n")
        self.assertEqual(msgs, "100 rows updated\n")
        for i in range(100):
            model[i]["QTY"] += 1000
            model[i]["D"] = "20240229"
        self.check(model)

        # The unique column of ten rows; a row given its own value again is
        # not its own duplicate; the other columns keep their dates whatever
        # the century.
        sql = "".join("update stock set code = 'B%04d' where code = 'C%04d';\n" % (i, i)
                      for i in range(200, 210))
        sql += "update stock set code = 'C0300' where code = 'C0300';\n"
        sql += "update stock set name = 'kept' where code = 'C0341';\n"
        msgs = self.run_ok(sql)
        self.assertEqual(msgs, "1 rows updated\n" * 12)
        for i in range(200, 210):
            model[i]["CODE"] = "B%04d" % i
        model[341]["NAME"] = "kept"
        self.assertGreaterEqual(model[341]["D"], "2000")
        self.check(model)

        msgs = self.run_ok("delete from stock where code >= 'C0700';\n")
        self.assertEqual(msgs, " 300 deleted \n")
        model = [r for r in model if not r["CODE"] >= "C0700"]
        self.check(model)

        lines = []
        for i in range(50):
            row = {"CODE": "D%04d" % i, "QTY": float(i), "D": date_of(i + 3), "NAME": "late"}
            model.append(row)
            lines.append("insert into stock code, qty, d, name values ('%s', %d, %s, 'late');"
                         % (row["CODE"], i, typed(row["D"])))
        self.run_ok("\n".join(lines) + "\n")
        self.check(model)

    def test_checker_sees_a_damaged_index(self):
        # The check is only worth something if it can fail: an index that
        # misses one record is caught.
        self.run_ok("create table stock (code char(8), qty numeric(8,2), d date,"
                    " name char(12));\n"
                    "insert into stock values ('a', 1, '01/01/90', 'x');\n"
                    "create index sc on stock (code);\n"
                    "create index sd on stock (d);\n"
                    "insert into stock values ('b', 2, '01/01/91', 'y');\n")
        modify_check.check_table("stock", INDEXES, self.env.dir)
        # A second index built before the last row: it lacks record 2.
        self.run_ok("create index old on stock (code);\n")
        self.run_ok("insert into stock values ('c', 3, '01/01/92', 'z');\n")
        # old.ndx is not named in the dictionary any more (sc was replaced
        # for the code column), so it misses record 3.
        with self.assertRaises(modify_check.CheckFailed):
            modify_check.check_table("stock", {"sc": "code", "old": "code"}, self.env.dir)


class RandomSequence(unittest.TestCase):
    """A fixed-seed random run of INSERT, UPDATE, DELETE and CREATE INDEX in
    batches of one to four statements, on a table with a two-column
    uniqueness rule and indexes on character, numeric and date columns
    (NULLs and duplicates among them).  A model predicts each batch's rows
    and the error of its failing statement, if any (the batch ends there);
    after every batch both readers and every index must agree with it."""

    COLS = ["CODE", "QTY", "D", "NAME", "K"]

    def setUp(self):
        self.env = Env(BUILD_DIR)
        self.rnd = random.Random(20261222)

    def tearDown(self):
        self.env.close()

    def value(self, col):
        r = self.rnd
        if col == "CODE":
            return r.choice("ABCDEFGH") + str(r.randint(0, 9))
        if col == "QTY":
            return r.choice([None, 0.0, 1.0, -2.5, 7.25, 30.0])
        if col == "D":
            return r.choice([None, "19000101", "19991231", "20000229", "20500615", "18991231"])
        if col == "NAME":
            return r.choice([None, "ann", "o'hara", "bob"])
        return float(r.randint(0, 1))

    @staticmethod
    def literal(col, v):
        if v is None:
            return "NULL"
        if col in ("QTY", "K"):
            return "%.2f" % v
        if col == "D":
            return "'%s/%s/%s'" % (v[4:6], v[6:8], v[:4])
        return '"%s"' % v if "'" in v else "'%s'" % v

    def condition(self):
        k = self.rnd.randint(0, 3)
        if k == 0:
            c = self.value("CODE")
            return "code = '%s'" % c, lambda r: r["CODE"] == c
        if k == 1:
            return "qty > 1", lambda r: r["QTY"] is not None and r["QTY"] > 1
        if k == 2:
            return "d < '01/01/2000'", lambda r: r["D"] is not None and r["D"] < "20000101"
        return "name is null", lambda r: r["NAME"] is None

    @staticmethod
    def duplicate(rows, cand, skip=None):
        return any(i != skip and r["CODE"] == cand["CODE"] and r["K"] == cand["K"]
                   for i, r in enumerate(rows))

    def statement(self, model, indexes):
        """One statement applied to the model; returns (sql, error or None)."""
        op = self.rnd.random()
        if op < 0.5 or not model:
            row = {c: self.value(c) for c in self.COLS}
            sql = "insert into t values (%s);\n" % ", ".join(
                self.literal(c, row[c]) for c in self.COLS)
            if self.duplicate(model, row):
                return sql, 94
            model.append(row)
            return sql, None
        if op < 0.75:
            col = self.rnd.choice(["CODE", "QTY", "D", "NAME", "K"])
            v = self.value(col)
            where, pred = self.condition()
            sql = "update t set %s = %s where %s;\n" % (col.lower(), self.literal(col, v), where)
            for i, r in enumerate(model):
                if not pred(r):
                    continue
                cand = dict(r, **{col: v})
                if col in ("CODE", "K") and self.duplicate(model, cand, skip=i):
                    return sql, 94
                model[i] = cand
            return sql, None
        if op < 0.9:
            where, pred = self.condition()
            model[:] = [r for r in model if not pred(r)]
            return "delete from t where %s;\n" % where, None
        col = self.rnd.choice(["code", "qty", "d", "name"])
        for name in [n for n, c in indexes.items() if c == col]:
            del indexes[name]
        # Names are shared between columns: an index made anew under a name
        # another column had serves the new column only.
        name = self.rnd.choice(["x1", "x2", "x3"])
        indexes[name] = col
        return "create index %s on t (%s);\n" % (name, col), None

    def test_random_batches_match_the_model(self):
        _, errs, _ = self.env.run("create table t (code char(4) not null, qty numeric(6,2),"
                                  " d date, name char(8), k numeric(2) not null,"
                                  " unique(code, k));\n"
                                  "create index xcode on t (code);\n")
        self.assertEqual(errs, "")
        model, indexes = [], {"xcode": "code"}
        for batch in range(45):
            sql, error = "", None
            for _ in range(self.rnd.randint(1, 4)):
                text, error = self.statement(model, indexes)
                sql += text
                if error:
                    break
            _, errs, _ = self.env.run(sql)
            got = int(errs.split()[0]) if errs.strip() else None
            self.assertEqual(got, error, "batch %d:\n%s%s" % (batch, sql, errs))
            rows = modify_check.check_table("t", indexes, self.env.dir)
            want = [dict(r, NAME=r["NAME"] or "") for r in model]
            self.assertEqual(rows, want, "batch %d:\n%s" % (batch, sql))


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
