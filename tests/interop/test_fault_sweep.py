"""Every changing statement, failed at each of its file operations in turn.

Each statement runs once without failures on a small indexed table, which
gives the files as it leaves them (the "after" state).  Then, from the same
starting files (the "before" state), it runs again for each kind of fault
the program's failure seam knows (DORN_FILE_FAULTS) and n = 1, 2, ...,
failing the nth operation of that kind, until a run in which the seam
failed nothing.  After every run:

- the files of the directory equal, byte for byte, either the before or
  the after state: no file half written, no work file left behind;
- a run that left the files other than after reported an error, and one
  that left them as before did not say it succeeded;
- every table file of the directory is read by dbfread.

STATEMENTS_NOT_YET_ATOMIC lists the statements known to break the first
rule today; that test of theirs is expected to fail, and one that starts
passing fails the run, so that the entry is taken out.  The other two rules
hold for every statement.

Usage: test_fault_sweep.py BUILD_DIR
"""
import os
import sys
import unittest

import dbfread
from modify_env import Env

BUILD_DIR = None

# Statements that can still leave a state between before and after, and why.
STATEMENTS_NOT_YET_ATOMIC = {}

SETUP = ("create table t (name char(8) not null, n numeric(4));\n"
         "create index tn on t (n);\n"
         "create index tname on t (name);\n"
         "insert into t values ('b', 2);\n"
         "insert into t values ('a', 1);\n")
# After it, both indexes as they are now are one record short: REINDEX
# starts from them, and from the mark CHECK TABLE leaves on such a table,
# so that it has something to change in each.
SETUP_REST = ("insert into t values ('c', 3);\n"
              "create table e (x char(3));\n"
              "create index ex on e (x);\n"
              "create view v as select name from t where n > 1;\n")
ROWS = "'d',4\n'e',5\n"

# (test name, statement) on the tables of SETUP and SETUP_REST.
STATEMENTS = [
    ("insert", "insert into t values ('d', 4);"),
    ("insert_select", "insert into t name, n select name, n from t where n < 3;"),
    ("update", "update t set n = 7 where name = 'a';"),
    ("delete", "delete from t where n = 2;"),
    ("import", "import 'rows.dat' redirectto t;"),
    ("create_index", "create index tn2 on t (n);"),
    ("create_clone", "create clone c as select name, n from t where n > 1;"),
    ("create_table", "create table u (a char(4) not null, b numeric(3));"),
    ("drop_table", "drop table e;"),
    ("drop_index", "drop index tname on t;"),
    ("create_view", "create view w as select name, n from t where n < 3;"),
    ("drop_view", "drop view v;"),
    ("reindex", "reindex t;"),
]

# Kinds of fault; one the seam does not know fails nothing, and its sweep
# ends at its first run.
KINDS = ("write", "rename", "truncate", "open", "full", "sync")
# No statement here comes near this many operations of one kind; a sweep
# that reaches it has not seen the statement end.
MAX_N = 80

# Files of the run itself, not of the statement.
RUN_FILES = {"cmds.sql", "msgs.txt", "errs.txt"}


class FaultSweep(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env = Env(BUILD_DIR)
        try:
            with open(env.path("rows.dat"), "w") as f:
                f.write(ROWS)
            _, errs, _ = env.run(SETUP)
            short = {}
            for name in ("tn.ndx", "tname.ndx"):
                with open(env.path(name), "rb") as f:
                    short[name] = f.read()
            _, more_errs, _ = env.run(SETUP_REST)
            if errs or more_errs:
                raise AssertionError("setup failed: " + errs + more_errs)
            cls.before = cls.files(env)
            # As CHECK TABLE leaves a table whose indexes it found short.
            short["t.dmg"] = b"CHECK TABLE found 1 problems in index tn of table t\n"
            cls.before_reindex = dict(cls.before, **short)
        finally:
            env.close()

    def setUp(self):
        self.env = Env(BUILD_DIR)

    def tearDown(self):
        self.env.close()

    @staticmethod
    def files(env):
        out = {}
        for name in sorted(os.listdir(env.dir)):
            if name not in RUN_FILES:
                with open(env.path(name), "rb") as f:
                    out[name] = f.read()
        return out

    def restore(self, state):
        for name in os.listdir(self.env.dir):
            os.remove(self.env.path(name))
        for name, data in state.items():
            with open(self.env.path(name), "wb") as f:
                f.write(data)

    def unreadable_tables(self):
        bad = []
        for name in os.listdir(self.env.dir):
            if name.lower().endswith(".dbf"):
                try:
                    list(dbfread.DBF(self.env.path(name), char_decode_errors="replace"))
                except Exception as e:  # any failure to read is the finding
                    bad.append("%s: %s" % (name, e))
        return bad

    def check_run(self, before, after, success, strict):
        """One faulted run of the sweep: its files and its reports."""
        msgs, errs = self.env.read("msgs.txt"), self.env.read("errs.txt")
        state = self.files(self.env)
        self.assertEqual(self.unreadable_tables(), [])
        if state == after:
            return
        self.assertNotEqual(errs, "", "the files changed, yet no error")
        if state == before:
            self.assertNotIn(success, msgs, "nothing done, yet success")
        elif strict:
            self.fail("neither before nor after: %s; errors %r" % (
                ", ".join("%s %s" % (k, "as before" if state.get(k) == before.get(k)
                                     else "as after" if state.get(k) == after.get(k)
                                     else "changed")
                          for k in sorted(set(state) | set(after) | set(before))
                          if state.get(k) != before.get(k) or state.get(k) != after.get(k)),
                errs))

    def sweep(self, sql, strict):
        before = self.before_reindex if sql.startswith("reindex") else self.before
        self.restore(before)
        msgs, errs, _ = self.env.run(sql + "\n")
        self.assertEqual(errs, "", "the statement fails without faults")
        # What the statement says when it has done its work.
        success = msgs.strip().splitlines()[-1]
        after = self.files(self.env)
        self.assertNotEqual(after, before, "the statement changes nothing")
        for kind in KINDS:
            for n in range(1, MAX_N + 1):
                fault = "%s:%d" % (kind, n)
                fired = None
                with self.subTest(fault=fault):
                    self.restore(before)
                    _, errs, _ = self.env.run(sql + "\n", file_faults=fault)
                    fired = self.env.faults_fired
                    self.assertIsNotNone(fired, "the run did not say how many faults fired")
                    self.check_run(before, after, success, strict)
                    if fired == 0:
                        self.assertEqual(errs, "")
                if fired == 0:
                    break
            else:
                self.fail("%s faults still fire at n = %d" % (kind, MAX_N))


class FailureReports(unittest.TestCase):
    """A failure that leaves the before state names the file that failed."""

    CASES = [
        # The dictionary is read, then written back without the index name.
        ("drop index tname on t;", "write:1", 7, "t.sqd"),
        # The first row appended to the new table (the writes before it: the
        # journal's, the new table's header, the journal's, the dictionary).
        ("create clone c as select name, n from t where n > 1;", "write:5", 7, "c.dbf"),
        ("create clone c as select name, n from t where n > 1;", "full:5", 7, "c.dbf"),
        # The first row of the table a view is built into for the query.
        ("select name from v;", "write:3", 7, "~V"),
    ]

    def test_the_report_names_the_file(self):
        for sql, fault, number, name in self.CASES:
            with self.subTest(sql=sql, fault=fault):
                env = Env(BUILD_DIR)
                try:
                    _, errs, _ = env.run(SETUP + SETUP_REST)
                    self.assertEqual(errs, "")
                    before = FaultSweep.files(env)
                    msgs, errs, _ = env.run(sql + "\n", file_faults=fault)
                    self.assertEqual(env.faults_fired, 1)
                    self.assertEqual(errs.split("\n")[0], str(number), errs)
                    self.assertIn(name, errs)
                    self.assertEqual(msgs, "")
                    self.assertEqual(FaultSweep.files(env), before)
                finally:
                    env.close()


def add_statement_tests():
    """Two tests a statement: its reports and readable tables after every
    run, which every statement must pass today, and its files before or
    after, expected to fail for the statements of the list."""
    for name, sql in STATEMENTS:
        def reports(self, sql=sql):
            self.sweep(sql, strict=False)

        def before_or_after(self, sql=sql):
            self.sweep(sql, strict=True)
        if name in STATEMENTS_NOT_YET_ATOMIC:
            before_or_after = unittest.expectedFailure(before_or_after)
        setattr(FaultSweep, "test_%s_reports_every_failure" % name, reports)
        setattr(FaultSweep, "test_%s_leaves_before_or_after" % name, before_or_after)


add_statement_tests()

if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
