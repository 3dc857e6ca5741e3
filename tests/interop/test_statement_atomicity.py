"""Every changing statement changes its files all or not at all.

Each statement runs from the same saved files with the failure seam
(DORN_FILE_FAULTS) failing its nth write, sync, rename or truncation, or
filling the disk from its nth write on, for n = 1, 2, ... until the seam
fails nothing.  After every run the directory must hold exactly the files
the statement found (when it reported an error) or exactly the files a run
without failures leaves (when it did not), byte for byte, the tables' date
of last change aside; no journal or backup is left behind.

A second test kills the program with SIGKILL at random moments of long
statements; the next run, which finds the journal, must put the files back
to the state before the statement unless the statement had committed, say
so, and leave every index in agreement with its table.

Usage: test_statement_atomicity.py BUILD_DIR
"""
import os
import random
import signal
import struct
import subprocess
import sys
import time
import unittest

import modify_check
from modify_env import Env

BUILD_DIR = None

RUN_FILES = {"cmds.sql", "msgs.txt", "errs.txt", "rows.csv"}
KINDS = ("write", "sync", "rename", "truncate", "full")

SETUP = ("create table t (name char(10) not null, qty numeric(6,2), code char(4) not null,"
         " unique(code));\ncreate index tn on t (name);\ncreate index tq on t (qty);\n" +
         "".join("insert into t values ('n%02d', %d, 'c%02d');\n" % (i * 7 % 30, i, i)
                 for i in range(30)) +
         "create table s (name char(10) not null, qty numeric(6,2), code char(4) not null);\n" +
         "".join("insert into s values ('s%02d', %d, 'd%02d');\n" % (i, i, i) for i in range(30)) +
         "create table e (a char(3) not null, unique(a));\ncreate index ea on e (a);\n")
INDEXES = {"tn": "name", "tq": "qty"}
CSV = "name,qty,code\n" + "".join("i%02d,%d,e%02d\n" % (i, i, i) for i in range(30))

# (title, statement): every kind of changing statement.
STATEMENTS = [
    ("INSERT", "insert into t values ('n99', 99, 'c99');"),
    ("INSERT ... SELECT", "insert into t select name, qty, code from s;"),
    ("UPDATE of all rows", "update t set qty = qty + 100;"),
    ("UPDATE of a key", "update t set name = 'a' where qty > 20;"),
    ("DELETE", "delete from t where qty > 12;"),
    ("IMPORT", "import rows.csv redirectto t;"),
    ("CREATE INDEX", "create index tc on t (code);"),
    ("CREATE INDEX again", "create index tn on t (name);"),
    ("CREATE CLONE", "create clone u as select name, qty from t;"),
    ("CREATE TABLE", "create table v (a char(5) not null, b numeric(4), unique(a));"),
    ("DROP INDEX", "drop index tq on t;"),
    ("DROP TABLE", "drop table e;"),
    ("REINDEX", "reindex t;"),
]


def comparable(files):
    """The files with each table's date of last change blanked."""
    out = dict(files)
    for name, data in files.items():
        if name.endswith(".dbf") and len(data) >= 4:
            out[name] = data[:1] + b"\0\0\0" + data[4:]
    return out


class Atomicity(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)
        _, errs, _ = self.env.run(SETUP)
        self.assertEqual(errs, "")
        with open(self.env.path("rows.csv"), "w") as f:
            f.write(CSV)
        self.saved = self.files()

    def tearDown(self):
        self.env.close()

    def files(self):
        """Every file of the directory but the run's own, by lower-case name."""
        return self.env.files(RUN_FILES)

    def restore(self):
        self.env.put_back(self.saved, RUN_FILES)

    def assert_files(self, want, where):
        now = comparable(self.files())
        differ = sorted(k for k in now.keys() | want.keys() if now.get(k) != want.get(k))
        self.assertEqual(differ, [], where)

    def test_each_failure_point_leaves_before_or_after(self):
        before = comparable(self.saved)
        for title, sql in STATEMENTS:
            self.restore()
            msgs, errs, _ = self.env.run(sql + "\n")
            self.assertEqual(errs, "", title + "\n" + msgs)
            after = comparable(self.files())
            self.assertNotEqual(after, before, title)
            for name in after:
                if name.endswith(".dbf"):
                    modify_check.read_rows(self.env.path(name))
            if "t.dbf" in after:
                indexes = {ix: col for ix, col in dict(INDEXES, tc="code").items()
                           if ix + ".ndx" in after}
                modify_check.check_table("t", indexes, self.env.dir)
            for kind in KINDS:
                for n in range(1, 2000):
                    where = "%s with %s:%d" % (title, kind, n)
                    self.restore()
                    msgs, errs, status = self.env.run(sql + "\n",
                                                      file_faults="%s:%d" % (kind, n))
                    if self.env.faults_fired == 0:
                        self.assertEqual(errs, "", where)
                        break
                    failed = errs != "" or status != 0
                    if failed and kind == "sync" and comparable(self.files()) == after:
                        # The statement was done when the disk would not
                        # confirm a file: a write error names it.
                        self.assertEqual(errs.split()[0], "7", where)
                        continue
                    self.assert_files(before if failed else after, where + "\n" + errs + msgs)
                else:
                    self.fail("the seam kept failing operations of " + title)

    def test_a_commit_the_disk_does_not_confirm_is_reported(self):
        # The statement's own work succeeds; the sync of its files at the
        # end fails.  The statement stands (undoing it would need the disk
        # that just failed) and the file is reported as a write error.
        before = comparable(self.saved)
        self.restore()
        _, errs, _ = self.env.run("update t set qty = 1;\n")
        self.assertEqual(errs, "")
        after = comparable(self.files())
        last_failed = None
        for n in range(1, 50):
            self.restore()
            msgs, errs, _ = self.env.run("update t set qty = 1;\n", file_faults="sync:%d" % n)
            if self.env.faults_fired == 0:
                break
            if "rows updated" in msgs:
                last_failed = (n, errs)
                self.assert_files(after, "sync:%d" % n)
            else:
                self.assert_files(before, "sync:%d" % n)
        self.assertIsNotNone(last_failed, "no sync came after the statement's message")
        self.assertEqual(last_failed[1].split()[0], "7", last_failed)
        self.assertIn(".", last_failed[1].split("\n")[1], last_failed)
        self.assertEqual([n for n in os.listdir(self.env.dir) if ".dj" in n], [])


def journal_entry(kind, payload):
    """One journal entry: length, kind, payload, FNV-1a check."""
    body = kind + payload
    check = 2166136261
    for byte in body:
        check = ((check ^ byte) * 16777619) & 0xFFFFFFFF
    return (struct.pack("<I", len(payload)) + body + struct.pack("<I", check))


class LeftJournal(unittest.TestCase):
    """Journals as a run that died leaves them, written here byte by byte."""

    def setUp(self):
        self.env = Env(BUILD_DIR)

    def tearDown(self):
        self.env.close()

    def test_create_table_after_a_run_died_making_it(self):
        # The run had made both files of v and died before its commit.
        with open(self.env.path("v.dj"), "wb") as f:
            f.write(b"DORNJNL1" + journal_entry(b"C", b"v.dbf") + journal_entry(b"C", b"v.sqd"))
        for name in ("v.dbf", "v.sqd"):
            with open(self.env.path(name), "wb") as f:
                f.write(b"half")
        msgs, errs, _ = self.env.run("create table v (a char(5));\n")
        self.assertEqual(errs, "")
        self.assertEqual(msgs, "WARNING! An unfinished statement on table v was undone; "
                               "its files are as before it.\nTable created\n")
        self.assertEqual(sorted(n for n in os.listdir(self.env.dir) if n.startswith("v")),
                         ["v.dbf", "v.sqd"])
        self.assertEqual(modify_check.read_rows(self.env.path("v.dbf")), [])

    def test_a_torn_last_entry_is_passed_over(self):
        _, errs, _ = self.env.run("create table t (a char(5));\ninsert into t values ('abc');\n")
        self.assertEqual(errs, "")
        with open(self.env.path("t.dbf"), "rb") as f:
            original = f.read()
        # The run saved the table's first bytes and overwrote them, then
        # died while writing an entry for bytes it never got to change.
        saved = journal_entry(b"F", struct.pack("<Iq", 0, len(original)) + b"t.dbf")
        saved += journal_entry(b"D", struct.pack("<Iq", 0, 0) + original[:40])
        torn = journal_entry(b"D", struct.pack("<Iq", 0, 40) + b"Z" * 30)[:-6]
        with open(self.env.path("t.dj"), "wb") as f:
            f.write(b"DORNJNL1" + saved + torn)
        with open(self.env.path("t.dbf"), "r+b") as f:
            f.write(b"\x03" + b"\xff" * 39)
        msgs, errs, _ = self.env.run("select a from t;\n")
        self.assertEqual(errs, "")
        self.assertIn("WARNING! An unfinished statement on table t was undone", msgs)
        self.assertIn("abc", self.env.screen)
        with open(self.env.path("t.dbf"), "rb") as f:
            self.assertEqual(f.read(), original)
        self.assertFalse(os.path.exists(self.env.path("t.dj")))


class Crashes(unittest.TestCase):
    """SIGKILL in the middle of long statements."""
    ROWS = 30000
    KILLS = 8
    MORE_ROWS = 500

    def setUp(self):
        self.env = Env(BUILD_DIR)
        for name, prefix, rows in (("big.csv", "c", self.ROWS), ("other.csv", "d", 1000)):
            with open(self.env.path(name), "w") as f:
                f.write("name,qty,code\n")
                for i in range(rows):
                    f.write("n%05d,%d,%s%05d\n" % (i * 7919 % self.ROWS, i % 1000, prefix, i))
        _, errs, _ = self.env.run(
            "create table t (name char(10) not null, qty numeric(6,2), code char(6) not null,"
            " unique(code));\ncreate index tn on t (name);\ncreate index tq on t (qty);\n"
            "import big.csv redirectto t;\n"
            "create table s (name char(10) not null, qty numeric(6,2), code char(6) not null);\n"
            "import other.csv redirectto s;\n"
            "create view w as select name, qty from t where qty < 20;\n"
            "create table e (a char(3) not null, unique(a));\ncreate index ea on e (a);\n")
        self.assertEqual(errs, "")
        os.remove(self.env.path("big.csv"))
        os.remove(self.env.path("other.csv"))
        # The rows IMPORT adds: a file the statements only read.
        with open(self.env.path("more.csv"), "w") as f:
            f.write("name,qty,code\n")
            for i in range(self.MORE_ROWS):
                f.write("m%05d,%d,e%05d\n" % (i * 31 % self.MORE_ROWS, i % 900, i))
        self.saved = self.files()

    def tearDown(self):
        self.env.close()

    files = Atomicity.files
    restore = Atomicity.restore

    def start(self, sql, pause=0):
        with open(self.env.path("cmds.sql"), "w") as f:
            f.write(sql)
        env = dict(os.environ)
        env.pop("DORN_FILE_FAULTS", None)
        if pause:
            env["DORN_FILE_FAULTS"] = "pause:%d" % pause
        return subprocess.Popen([self.env.dorn, "~", "cmds.sql", "msgs.txt", "errs.txt", "", "1"],
                                cwd=self.env.dir, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def test_a_killed_statement_is_undone_by_the_next_run(self):
        rng = random.Random(16)
        before = comparable(self.saved)
        for sql in ("insert into t select name, qty, code from s;",
                    "update t set qty = qty / 2, name = code where qty < 300;",
                    "delete from t where qty > 300;",
                    "create index tc on t (code);"):
            self.restore()
            started = time.monotonic()
            self.assertEqual(self.start(sql + "\n").wait(), 0)
            duration = time.monotonic() - started
            after = comparable(self.files())
            undone = 0
            for k in range(self.KILLS):
                where = "%s, kill %d" % (sql, k)
                self.restore()
                run = self.start(sql + "\n")
                time.sleep(rng.uniform(0.0, duration * 1.2))
                run.send_signal(signal.SIGKILL)
                run.wait()
                msgs, errs, _ = self.env.run("check table t;\n")
                self.assertEqual(errs, "", where)
                self.assertIn("agree", msgs, where)
                now = comparable(self.files())
                changed = sorted(n for n in now.keys() | before.keys()
                                 if now.get(n) != before.get(n))
                if "WARNING! An unfinished statement on table t was undone" in msgs:
                    undone += 1
                    self.assertEqual(changed, [], where)
                elif changed:
                    self.assertTrue(now == after, "%s: %s differ from before and after"
                                    % (where, changed))
                self.assertEqual([n for n in os.listdir(self.env.dir) if ".dj" in n.lower()],
                                 [], where)
            self.assertGreater(undone, 0, sql + ": no kill landed inside the statement")


class MoreCrashes(unittest.TestCase):
    """SIGKILL in the middle of every other changing statement, on tables
    just big enough (with a pause before each file call) that most kills
    land inside it."""
    ROWS = 1500
    MORE_ROWS = 500
    # (statement, what the next run reads besides CHECK TABLE t, pause per
    # file call in microseconds).  A statement of a handful of file calls is
    # slowed down so that a kill can land between two of them.
    OTHER_STATEMENTS = [
        ("import more.csv redirectto t;", "", 250),
        ("reindex t;", "", 10000),
        ("create clone u as select name, qty, code from t where qty < 20;",
         "select count(*) from u;", 3000),
        ("create table v (a char(5) not null, b numeric(4), unique(a));",
         "select count(*) from v;", 20000),
        ("drop table e;", "select count(*) from e;", 15000),
        ("drop index tq on t;", "", 20000),
        ("create view w2 as select name from t where qty < 100;", "select count(*) from w2;",
         20000),
        # Reads only, but makes the view's rows a private table of its own.
        ("select name, qty from w order by qty, name;", "", 3000),
    ]
    OTHER_KILLS = 4

    setUp = Crashes.setUp
    tearDown = Crashes.tearDown
    files = Atomicity.files
    restore = Atomicity.restore
    start = Crashes.start

    def test_every_other_changing_statement_killed_leaves_before_or_after(self):
        rng = random.Random(17)
        before = comparable(self.saved)
        for sql, probe, pause in self.OTHER_STATEMENTS:
            self.restore()
            for name in ("msgs.txt", "errs.txt"):
                if os.path.exists(self.env.path(name)):
                    os.remove(self.env.path(name))
            started = time.monotonic()
            self.assertEqual(self.start(sql + "\n", pause).wait(), 0, sql)
            self.assertEqual(self.env.read("errs.txt"), "", sql)
            duration = time.monotonic() - started
            after = comparable(self.files())
            interrupted = 0
            for k in range(self.OTHER_KILLS):
                where = "%s, kill %d" % (sql, k)
                self.restore()
                run = self.start(sql + "\n", pause)
                time.sleep(rng.uniform(duration * 0.1, duration * 0.9))
                run.send_signal(signal.SIGKILL)
                run.wait()
                # A journal left means the statement had not committed.
                journal_left = any(n.lower().endswith(".dj") for n in os.listdir(self.env.dir))
                killed = comparable(self.files())
                interrupted += journal_left or killed not in (before, after)
                msgs, errs, _ = self.env.run("check table t;\n")
                self.assertEqual(errs, "", where)
                self.assertIn("agree", msgs, where)
                if probe:
                    self.env.run(probe + "\n")
                now = comparable(self.files())
                changed = sorted(n for n in now.keys() | before.keys()
                                 if now.get(n) != before.get(n))
                if journal_left:
                    self.assertEqual(changed, [], where)
                elif changed:
                    self.assertTrue(now == after, "%s: %s differ from before and after"
                                    % (where, changed))
                self.assertEqual([n for n in os.listdir(self.env.dir) if ".dj" in n.lower()],
                                 [], where)
                for name in now:
                    if name.endswith(".dbf"):
                        modify_check.read_rows(self.env.path(name))
            self.assertGreater(interrupted, 0, sql + ": no kill landed inside the statement")


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
