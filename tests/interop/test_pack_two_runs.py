"""Two runs of the program packing two tables of one directory at once.

DELETE packs its table through a work file.  One run is stopped while its
work file exists, in the middle of its pack; a second run deletes rows of
another table in the same directory and finishes; then the first goes on.
Both statements must report their counts, and afterwards each table must
hold exactly its own remaining rows, with every index listing them
(modify_check.check_table), and no work file may be left.

Usage: test_pack_two_runs.py BUILD_DIR
"""
import os
import signal
import subprocess
import sys
import unittest

import modify_check
from modify_env import Env

BUILD_DIR = None
ROWS = 20000
# A stopped run is caught with its work file present well before this many
# tries; each try that misses (the pack finished first) starts over.
TRIES = 20


def setup_sql():
    sql = ""
    for table in ("t1", "t2"):
        sql += ("create table %s (name char(20), n numeric(8));\n"
                "create index %sn on %s (n);\n"
                "import rows redirectto %s;\n" % (table, table, table, table))
    return sql


class TwoRuns(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)

    def tearDown(self):
        self.env.close()

    def start(self, tag, sql):
        with open(self.env.path(tag + ".sql"), "w") as f:
            f.write(sql)
        return subprocess.Popen([self.env.dorn, "~", tag + ".sql", tag + ".msg", tag + ".err",
                                 "", "1"], cwd=self.env.dir, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def work_files(self):
        return [n for n in os.listdir(self.env.dir) if n.startswith("&&")]

    def stop_during_pack(self, run):
        """Stops run while a work file exists; False when its pack ended
        before it could be caught (run has then been let go on)."""
        while run.poll() is None:
            if self.work_files():
                os.kill(run.pid, signal.SIGSTOP)
                _, status = os.waitpid(run.pid, os.WUNTRACED)
                if not os.WIFSTOPPED(status):
                    return False  # it ended just before the stop
                if self.work_files():
                    return True
                os.kill(run.pid, signal.SIGCONT)
                break
        run.wait()
        return False

    def fresh_tables(self):
        for name in os.listdir(self.env.dir):
            os.remove(self.env.path(name))
        with open(self.env.path("rows.dat"), "w") as f:
            for i in range(ROWS):
                f.write('"row%05d",%d\n' % (i, i))
        _, errs, _ = self.env.run(setup_sql())
        self.assertEqual(errs, "")

    def test_each_table_keeps_its_own_rows(self):
        for _ in range(TRIES):
            self.fresh_tables()
            first = self.start("first", "delete from t1 where n >= 100;\n")
            if self.stop_during_pack(first):
                break
        else:
            self.fail("no pack could be caught while its work file existed")
        second = self.start("second", "delete from t2 where n < 10;\n")
        self.assertEqual(second.wait(), 0)
        os.kill(first.pid, signal.SIGCONT)
        self.assertEqual(first.wait(), 0)

        # The count ends the messages (a progress line may lead up to it).
        self.assertTrue(self.env.read("second.msg").endswith(" 10 deleted \n"),
                        self.env.read("second.msg"))
        self.assertEqual(self.env.read("second.err"), "")
        self.assertTrue(self.env.read("first.msg").endswith(" %d deleted \n" % (ROWS - 100)),
                        self.env.read("first.msg"))
        self.assertEqual(self.env.read("first.err"), "")
        t1 = modify_check.check_table("t1", {"t1n": "n"}, self.env.dir)
        self.assertEqual([r["N"] for r in t1], [float(i) for i in range(100)])
        t2 = modify_check.check_table("t2", {"t2n": "n"}, self.env.dir)
        self.assertEqual([r["N"] for r in t2], [float(i) for i in range(10, ROWS)])
        self.assertEqual(self.work_files(), [])


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
