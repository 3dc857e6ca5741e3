"""The tables views are built into, shared by runs of one directory.

A view is materialised into a table whose name belongs to its process and
statement, removed when the statement ends.  Two runs reading one view at
the same time never meet in one file; the table a run stopped by kill -9
left behind is removed by a later run once its process is gone, and one of
a process that still runs is left alone.

Usage: test_view_tables.py BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import unittest

from modify_env import Env

BUILD_DIR = None
READS = 150
ROWS = 500


def private_name(pid, count):
    digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    def part(v, width):
        out = ""
        for _ in range(width):
            out = digits[v % 36] + out
            v //= 36
        return out
    return "~V" + part(pid, 5) + part(count, 3)


class ViewTables(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)
        # A view of many rows: each run takes a while to build it, and the
        # two runs' buildings overlap.
        with open(self.env.path("rows.dat"), "w") as f:
            for i in range(ROWS):
                f.write('"%s",%d\n' % ("b" if i == ROWS - 1 else "a", i))
        _, errs, _ = self.env.run("create table t (name char(8), n numeric(4));\n"
                                  "import rows redirectto t;\n"
                                  "create view v as select name, n from t where n > 0;\n")
        self.assertEqual(errs, "")

    def tearDown(self):
        self.env.close()

    def leftovers(self):
        return sorted(n for n in os.listdir(self.env.dir) if n.startswith("~V"))

    def test_two_runs_read_one_view_at_once(self):
        runs = []
        for tag in ("a", "b"):
            with open(self.env.path(tag + ".sql"), "w") as f:
                f.write("select * from v;\n" * READS)
            runs.append(subprocess.Popen(
                [self.env.dorn, "~", tag + ".sql", tag + ".msg", tag + ".err", "", "1"],
                cwd=self.env.dir, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL))
        for tag, run in zip(("a", "b"), runs):
            out, _ = run.communicate(timeout=300)
            run.stdout.close()
            self.assertEqual(run.returncode, 0, self.env.read(tag + ".err"))
            self.assertEqual(self.env.read(tag + ".err"), "")
            # Every read saw the view whole: its last row, and no more.
            self.assertEqual(out.decode().count("b        "), READS)
            rows = [l for l in out.decode().splitlines() if l[:2] in ("a ", "b ")]
            self.assertEqual(len(rows), READS * (ROWS - 1))
        self.assertEqual(self.leftovers(), [])

    def test_the_tables_of_ended_runs_are_removed(self):
        gone = subprocess.Popen(["true"])
        gone.wait()
        dead = private_name(gone.pid, 0)
        alive = private_name(os.getpid(), 0)
        for base in (dead, alive):
            for ext in (".dbf", ".sqd"):
                shutil.copy(self.env.path("t" + ext), self.env.path(base + ext))
        _, errs, _ = self.env.run("create clone c as select * from v;\n")
        self.assertEqual(errs, "")
        self.assertEqual(self.leftovers(), [alive + ".dbf", alive + ".sqd"])


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
