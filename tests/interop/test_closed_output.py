"""A run whose output pipe is closed by its reader (`dorn ... | head -c 30`).

The closed pipe ends what is displayed; it must never end the run: the
statements after the display, a changing one among them, run to their end
and the run ends as it would have with every line read.

Usage: test_closed_output.py BUILD_DIR
"""
import os
import subprocess
import sys
import unittest

import modify_check
from modify_env import Env

BUILD_DIR = None
ROWS = 20000


class ClosedOutput(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)
        with open(self.env.path("rows.dat"), "w") as f:
            for i in range(ROWS):
                f.write('"row%05d",%d\n' % (i, i))
        _, errs, _ = self.env.run("create table t (name char(12), n numeric(8));\n"
                                  "create index tn on t (n);\n"
                                  "import rows redirectto t;\n")
        self.assertEqual(errs, "")

    def tearDown(self):
        self.env.close()

    def test_update_after_a_closed_pipe_changes_every_row(self):
        with open(self.env.path("b.sql"), "w") as f:
            f.write("select * from t;\nupdate t set n = n + 1000000;\nselect * from t;\n")
        # Results and messages both go to standard output, as in `| head`.
        run = subprocess.Popen([self.env.dorn, "~", "b.sql", "", "errs.txt", "", "0"],
                               cwd=self.env.dir, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
        head = run.stdout.read(30)
        run.stdout.close()
        self.assertEqual(run.wait(timeout=300), 0)
        self.assertEqual(len(head), 30)
        self.assertEqual(self.env.read("errs.txt"), "")
        # Every row was changed, and the index says so too.
        rows = modify_check.check_table("t", {"tn": "n"}, self.env.dir)
        self.assertEqual(sorted(r["N"] for r in rows),
                         [float(1000000 + i) for i in range(ROWS)])


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
