"""UPDATE writes the records it changes in runs: the new images of
consecutive records go to the file together, not one write per row.

The files a statement over every row leaves are compared, byte for byte,
with those the same change leaves when it is made one row at a time (one
statement per row, so that no two rewrites can share a write):

- while the statement runs, a subquery of its condition reads the rows it
  has already changed, through another handle on the same file;
- tables of other programs with memo files (a dBASE III table with a .dbt,
  a Visual FoxPro table with an .fpt).

A write that fails in the middle of a run is an error 7 naming the table,
and the statement then leaves every file as it found it.

Usage: test_update_runs.py BUILD_DIR
"""
import os
import sys
import unittest

import dbf
from modify_env import Env

BUILD_DIR = None

ROW_COUNT = 1500
# k runs 0 .. 49 over and over; name fills the record out, so that the
# table spans several read-ahead blocks.
SETUP = ("create table t (id numeric(6), k numeric(8,2), name char(40));\n"
         "create index tk on t (k);\n"
         "import 'rows.dat' redirectto t;\n")
ROWS = "".join("%d,%d,'row %05d'\n" % (i, i % 50, i) for i in range(1, ROW_COUNT + 1))
# A row is changed when its k is 20 or when the row before it has a k
# above 40.  The condition sees the rows as the statement found them, while
# its subquery reads, through another handle on the file, rows the
# statement has already changed.
CONDITION = "(k = 20 or exists (select id from t t2 where t2.id = t.id - 1 and t2.k > 40))"
CHANGE = "k = k * 2 + 0.5"


def rows_changed():
    """The ids of the rows CONDITION lets in."""
    return [i for i in range(1, ROW_COUNT + 1) if i % 50 == 20 or (i > 1 and (i - 1) % 50 > 40)]


def comparable(files):
    """The files with each table's date of last change blanked."""
    return {n: (d[:1] + b"\0\0\0" + d[4:] if n.endswith(".dbf") else d)
            for n, d in files.items()}


class UpdateRuns(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)

    def tearDown(self):
        self.env.close()

    def files(self):
        out = {}
        for name in sorted(os.listdir(self.env.dir)):
            if name.split(".")[-1].lower() in ("dbf", "ndx", "sqd", "dbt", "fpt", "dj"):
                with open(self.env.path(name), "rb") as f:
                    out[name.lower()] = f.read()
        return out

    def restore(self, saved):
        for name in os.listdir(self.env.dir):
            if name.lower() not in saved and name.split(".")[-1].lower() == "dj":
                os.remove(self.env.path(name))
        for name, data in saved.items():
            with open(self.env.path(name), "wb") as f:
                f.write(data)

    def run_ok(self, sql):
        msgs, errs, _ = self.env.run(sql)
        self.assertEqual(errs, "", sql[:200])
        return msgs

    def one_at_a_time(self, saved, statement, ids):
        """The files the change leaves when made with one statement per
        row, from the files in saved."""
        self.restore(saved)
        self.run_ok("".join(statement % i for i in ids))
        return comparable(self.files())

    def load_rows(self):
        with open(self.env.path("rows.dat"), "w") as f:
            f.write(ROWS)
        self.run_ok(SETUP)
        return self.files()

    def test_rows_the_condition_reads_again_are_seen_as_changed(self):
        saved = self.load_rows()
        msgs = self.run_ok("update t set %s where %s;\ncheck table t;\n" % (CHANGE, CONDITION))
        ids = rows_changed()
        self.assertIn("%d rows updated\n" % len(ids), msgs)
        self.assertIn("Table t and its 1 indexes agree\n", msgs)
        batched = comparable(self.files())
        single = self.one_at_a_time(saved, "update t set %s where id = %%d;\n" % CHANGE, ids)
        self.assertEqual(batched, single)

    def test_tables_with_memo_files_match_one_row_at_a_time(self):
        for kind, name in (("db3", "m3"), ("vfp", "mv")):
            with self.subTest(kind=kind):
                t = dbf.Table(self.env.path(name + ".dbf"), "id N(6,0); k N(8,2); note M",
                              dbf_type=kind)
                t.open(dbf.READ_WRITE)
                for i in range(1, 401):
                    t.append((i, i % 37 / 4, "memo of row %d" % i))
                t.close()
                saved = {n: d for n, d in self.files().items() if n.startswith(name + ".")}
                self.run_ok("update %s set k = k * 3 + 1.25 where id > 2;\n" % name)
                batched = comparable(self.files())
                single = self.one_at_a_time(
                    saved, "update " + name + " set k = k * 3 + 1.25 where id = %d;\n",
                    range(3, 401))
                self.assertEqual(batched, single)
                self.assertNotEqual(batched, comparable(saved))

    def test_computed_numbers_are_stored_as_printf_formats_them(self):
        # k and what UPDATE makes of it in fields of several layouts: the
        # value to 6 decimals first, then to the field's decimals.
        ks = [0, 1, -1, 0.125, 0.375, 2.675, -0.0004, 0.0049996, 1.0049996, 33.333333,
              -12.3456, 1234.5678, 9999.99, 0.5, 1.5, 2.5]
        fields = [("a", 8, 2), ("b", 6, 0), ("c", 15, 6), ("d", 10, 3), ("e", 12, 1)]
        columns = ", ".join("%s numeric(%d,%d)" % f for f in fields)
        sql = "create table n (id numeric(4), k numeric(14,7), %s);\n" % columns
        sql += "".join("insert into n id, k values (%d, %.7f);\n" % (i, k)
                       for i, k in enumerate(ks))
        sql += "update n set %s;\n" % ", ".join("%s = k * 3 + 0.0005" % f[0] for f in fields)
        self.run_ok(sql)
        with open(self.env.path("n.dbf"), "rb") as f:
            data = f.read()
        header_length = int.from_bytes(data[8:10], "little")
        record_length = int.from_bytes(data[10:12], "little")
        for i, k in enumerate(ks):
            record = data[header_length + i * record_length:][:record_length].decode("ascii")
            offset = 1 + 4 + 14
            stored_k = float(record[5:19])
            for name, width, decimals in fields:
                with self.subTest(k=k, field=name):
                    value = float("%f" % (stored_k * 3 + 0.0005))
                    want = "%*.*f" % (width, decimals, value)
                    if float(want) == 0:
                        want = "%*.*f" % (width, decimals, 0.0)
                    self.assertEqual(record[offset:offset + width], want)
                offset += width

    def test_a_write_failing_in_a_run_leaves_the_files_as_before(self):
        saved = self.load_rows()
        statement = "update t set k = k + 1;\n"
        self.run_ok(statement)
        after = comparable(self.files())
        table_errors = 0
        # One write per row would take this sweep past its end.
        for n in range(1, 400):
            self.restore(saved)
            msgs, errs, _ = self.env.run(statement, file_faults="write:%d" % n)
            if self.env.faults_fired == 0:
                self.assertIn("%d rows updated\n" % ROW_COUNT, msgs)
                break
            with self.subTest(n=n):
                files = comparable(self.files())
                if files != after:
                    self.assertEqual(files, comparable(saved))
                    self.assertEqual(errs.split()[:1], ["7"], errs)
                if "t.dbf cannot be written" in errs:
                    table_errors += 1
        else:
            self.fail("the statement made 400 writes or more for %d rows" % ROW_COUNT)
        # The record runs are among the writes that failed.
        self.assertGreater(table_errors, 0)


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
