"""Two runs of the program sharing one table.

Every statement locks the tables it opens: shared when it only reads,
exclusive when it changes them, for the whole statement.  Two runs that
each insert 1000 rows into one indexed table must leave 2000 rows and
indexes that list every one of them.  A table another process holds
locked (here this test, through the same kind of lock) makes a statement
wait for DORN_LOCK_TIMEOUT seconds and then fail with error 188 naming the
table, having changed nothing.

Usage: test_table_locks.py BUILD_DIR
"""
import fcntl
import os
import struct
import subprocess
import sys
import unittest

import modify_check
from modify_env import Env

BUILD_DIR = None
ROWS_EACH = 1000


def ofd_lock(fd, kind):
    """Takes an open-file-description lock of kind (F_RDLCK or F_WRLCK) over
    the whole file without waiting: struct flock is type, whence, start, len,
    pid."""
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhqqi4x", kind, os.SEEK_SET, 0, 0, 0))


class Locks(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)
        self.saved_timeout = os.environ.get("DORN_LOCK_TIMEOUT")
        _, errs, _ = self.env.run("create table t (name char(12), n numeric(6));\n"
                                  "create index tn on t (n);\n"
                                  "create index tname on t (name);\n"
                                  "insert into t values ('first', 0);\n")
        self.assertEqual(errs, "")

    def tearDown(self):
        if self.saved_timeout is None:
            os.environ.pop("DORN_LOCK_TIMEOUT", None)
        else:
            os.environ["DORN_LOCK_TIMEOUT"] = self.saved_timeout
        self.env.close()

    def start(self, tag, sql):
        with open(self.env.path(tag + ".sql"), "w") as f:
            f.write(sql)
        return subprocess.Popen([self.env.dorn, "~", tag + ".sql", tag + ".msg", tag + ".err",
                                 "", "1"], cwd=self.env.dir, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def test_two_writers_lose_nothing(self):
        # A generous wait: each run holds the table one INSERT at a time.
        os.environ["DORN_LOCK_TIMEOUT"] = "120"
        runs = []
        for tag, base in (("a", 1), ("b", 100001)):
            sql = "".join("insert into t values ('%s%d', %d);\n" % (tag, i, base + i)
                          for i in range(ROWS_EACH))
            runs.append(self.start(tag, sql))
        for run in runs:
            self.assertEqual(run.wait(timeout=600), 0)
        for tag in ("a", "b"):
            self.assertEqual(self.env.read(tag + ".err"), "")
        rows = modify_check.check_table("t", {"tn": "n", "tname": "name"}, self.env.dir)
        expected = sorted([0.0] + [float(1 + i) for i in range(ROWS_EACH)] +
                          [float(100001 + i) for i in range(ROWS_EACH)])
        self.assertEqual(sorted(r["N"] for r in rows), expected)

    def files(self):
        out = {}
        for name in sorted(os.listdir(self.env.dir)):
            if name.lower().split(".")[-1] in ("dbf", "ndx", "sqd"):
                with open(self.env.path(name), "rb") as f:
                    out[name] = f.read()
        return out

    def test_a_locked_table_is_waited_for_then_refused(self):
        os.environ["DORN_LOCK_TIMEOUT"] = "0.2"
        table = self.env.path("t.dbf")
        # (lock this test holds, statement, refused?)
        cases = [
            (fcntl.F_WRLCK, "insert into t values ('x', 7);", True),
            (fcntl.F_WRLCK, "update t set n = 9;", True),
            (fcntl.F_WRLCK, "delete from t;", True),
            (fcntl.F_WRLCK, "create index tx on t (n);", True),
            (fcntl.F_WRLCK, "drop index tname on t;", True),
            (fcntl.F_WRLCK, "drop table t;", True),
            (fcntl.F_WRLCK, "select * from t;", True),
            (fcntl.F_RDLCK, "insert into t values ('x', 7);", True),
            (fcntl.F_RDLCK, "select * from t;", False),
        ]
        for kind, sql, refused in cases:
            with self.subTest(sql=sql, kind=kind):
                before = self.files()
                fd = os.open(table, os.O_RDWR)
                try:
                    ofd_lock(fd, kind)
                    msgs, errs, status = self.env.run(sql + "\n")
                finally:
                    os.close(fd)
                if refused:
                    self.assertEqual(status, 1, msgs)
                    self.assertEqual(errs.split()[0], "188", errs)
                    self.assertIn("Table t is in use by another process", errs)
                    self.assertEqual(self.files(), before)
                else:
                    self.assertEqual((errs, status), ("", 0))
        # Once the lock is gone the same change goes through.
        _, errs, _ = self.env.run("insert into t values ('x', 7);\n")
        self.assertEqual(errs, "")
        rows = modify_check.check_table("t", {"tn": "n", "tname": "name"}, self.env.dir)
        self.assertEqual(sorted(r["N"] for r in rows), [0.0, 7.0])


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
