"""Statements that change many index keys: UPDATE, INSERT ... SELECT and
IMPORT keep the changed index pages in memory and write them when the
statement ends, or earlier when the cache must make room.

The same statements run with the cache forced down to a few pages
(DORN_INDEX_CACHE_PAGES), so that changed pages leave it all the time, and
with the cache as it is: the files must be the same byte for byte, CHECK
TABLE must find table and indexes in agreement, and other readers (Perl
XBase, dbfread: modify_check) must find every live row under its key.

When the index pages cannot be written, the statement leaves the table and
its indexes as it found them: an UPDATE puts its records back, an INSERT
... SELECT marks the rows it appended deleted.  When a row cannot be
written, the rows before it stay, with their keys.

Usage: test_index_batches.py BUILD_DIR
"""
import os
import sys
import unittest

import modify_check
from modify_env import Env

BUILD_DIR = None

# 40 values of k over 1200 rows: long runs of equal keys over many pages.
SETUP = ("create table t (id numeric(6), k numeric(4), name char(30) not null, unique(name));\n"
         "create index tk on t (k);\ncreate index tn on t (name);\n"
         "create table u (id numeric(6), k numeric(4), name char(30));\n"
         "create index uk on u (k);\n")
INDEXES = {"tk": "k", "tn": "name"}
ROWS = "".join("%d,%d,'row %05d'\n" % (i, i * 7 % 40, (i * 389) % 1200) for i in range(1200))
WORK = ("import rows redirectto t;\n"
        "update t set k = k + 1;\n"
        "update t set k = 0 where k < 12;\n"
        "insert into u select id, k, name from t where id < 600;\n"
        "update u set k = 50 - k;\n")


def k_after_work(i):
    k = i * 7 % 40 + 1
    return 0 if k < 12 else k


CHECK_T = "Table t and its 2 indexes agree\n"


def comparable(files):
    """The files with each table's date of last change blanked."""
    return {n: (d[:1] + b"\0\0\0" + d[4:] if n.endswith(".dbf") else d)
            for n, d in files.items()}


class IndexBatches(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)
        _, errs, _ = self.env.run(SETUP)
        self.assertEqual(errs, "")
        with open(self.env.path("rows.dat"), "w") as f:
            f.write(ROWS)
        self.saved = self.files()

    def tearDown(self):
        self.env.close()

    def files(self):
        out = {}
        for name in sorted(os.listdir(self.env.dir)):
            if name.split(".")[-1].lower() in ("dbf", "ndx", "sqd", "dat"):
                with open(self.env.path(name), "rb") as f:
                    out[name.lower()] = f.read()
        return out

    def restore(self):
        for name, data in self.saved.items():
            with open(self.env.path(name), "wb") as f:
                f.write(data)

    def run_with_cache(self, sql, pages, **kw):
        extra = {"DORN_INDEX_CACHE_PAGES": str(pages)} if pages else {}
        return self.env.run(sql, environment_extra=extra, **kw)

    def test_a_small_cache_writes_the_same_files(self):
        results = {}
        for pages in (5, 8, None):
            with self.subTest(pages=pages):
                self.restore()
                msgs, errs, _ = self.run_with_cache(WORK, pages)
                self.assertEqual(errs, "", msgs)
                self.assertEqual(msgs.split("\n")[:3],
                                 [" 1200 imported ", "1200 rows updated", "330 rows updated"])
                results[pages] = comparable(self.files())
                msgs, errs, _ = self.env.run("check table t;\ncheck table u;\n")
                self.assertEqual((msgs, errs),
                                 (CHECK_T + "Table u and its 1 indexes agree\n", ""))
                rows = modify_check.check_table("t", INDEXES, self.env.dir)
                self.assertEqual([r["K"] for r in rows],
                                 [float(k_after_work(i)) for i in range(1200)])
                rows = modify_check.check_table("u", {"uk": "k"}, self.env.dir)
                self.assertEqual([r["K"] for r in rows],
                                 [50.0 - k_after_work(i) for i in range(600)])
        self.assertEqual(results[5], results[None])
        self.assertEqual(results[8], results[None])

    def writes_of(self, sql, pages):
        """How many writes a run of sql makes from the present files (the
        files are put back after each probe)."""
        files = self.files()
        low, high = 0, 1 << 14  # low fails something, high does not
        while high - low > 1:
            middle = (low + high) // 2
            self.run_with_cache(sql, pages, file_faults="write:%d" % middle)
            fired = self.env.faults_fired
            self.put_back(files)
            if fired:
                low = middle
            else:
                high = middle
        return low

    def put_back(self, files):
        for name in os.listdir(self.env.dir):
            if name.lower() not in files and name.split(".")[-1].lower() in ("dbf", "ndx"):
                os.remove(self.env.path(name))
        for name, data in files.items():
            with open(self.env.path(name), "wb") as f:
                f.write(data)

    def failing_runs(self, prepare, sql, pages):
        """Runs sql from the files prepare leaves, with the nth write of the
        run failing: the first few, some spread over the run, and the last
        few (with the whole cache, the index pages); yields (files before,
        error report, n, whether n is among the last) for each run that
        failed something, the files left as the run left them."""
        self.restore()
        _, errs, _ = self.env.run(prepare)
        self.assertEqual(errs, "")
        before = self.files()
        total = self.writes_of(sql, pages)
        self.assertGreater(total, 20)
        points = sorted(set(list(range(1, 6)) + list(range(6, total - 6, 97)) +
                            list(range(total - 6, total + 1))))
        for n in points:
            self.put_back(before)
            _, errs, _ = self.run_with_cache(sql, pages, file_faults="write:%d" % n)
            if self.env.faults_fired:
                yield before, errs, n, n > total - 6
        self.put_back(before)

    def test_an_update_whose_writes_fail_keeps_table_and_indexes_agreeing(self):
        tail_failures = 0
        for pages in (6, None):
            for before, errs, n, last in self.failing_runs(
                    "import rows redirectto t;\n", "update t set k = k + 3;\n", pages):
                where = "pages %s, write:%d\n%s" % (pages, n, errs)
                msgs, check_errs, _ = self.env.run("check table t;\n")
                self.assertEqual((msgs, check_errs), (CHECK_T, ""), where)
                rows = modify_check.check_table("t", INDEXES, self.env.dir)
                # The rows before the failed one changed, none after it.
                changed = [r["K"] != float(i * 7 % 40) for i, r in enumerate(rows)]
                self.assertEqual(changed, sorted(changed, reverse=True), where)
                if errs and last and pages is None:
                    # An index page: every row as it was.
                    self.assertEqual(comparable(self.files()), comparable(before), where)
                    tail_failures += 1
        self.assertGreater(tail_failures, 2)

    def test_an_insert_select_whose_writes_fail_keeps_table_and_indexes_agreeing(self):
        tail_failures = 0
        for pages in (6, None):
            for before, errs, n, last in self.failing_runs(
                    "import rows redirectto t;\ninsert into u select id, k, name from t "
                    "where id < 300;\n",
                    "insert into u select id, k, name from t where id >= 300 and id < 900;\n",
                    pages):
                where = "pages %s, write:%d\n%s" % (pages, n, errs)
                msgs, check_errs, _ = self.env.run("check table u;\n")
                self.assertEqual((msgs, check_errs), ("Table u and its 1 indexes agree\n", ""),
                                 where)
                ids = [int(r["ID"]) for r in modify_check.check_table("u", {"uk": "k"},
                                                                       self.env.dir)]
                # The rows before the statement and those it appended before
                # the failed one.
                self.assertEqual(ids, list(range(len(ids))), where)
                if errs and last and pages is None:
                    self.assertEqual(ids, list(range(300)), where)
                    tail_failures += 1
        self.assertGreater(tail_failures, 2)


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
