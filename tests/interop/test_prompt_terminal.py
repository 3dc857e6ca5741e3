"""The prompt as a person uses it, typed through a pseudo-terminal.

At a terminal the program reads each line through its line editor: the
arrows and Home move in the line, Up brings back earlier statements (one
typed over several lines comes back whole), Ctrl-R searches them, Tab
completes keywords and the names of the tables and columns of the working
directory, and the history is kept in ~/.dorn_history (DORN_HISTORY names
another file, or "off" keeps none).  Ctrl-C drops the line being typed, and
stops a running statement between two rows with error 189, which tells how
many rows it had changed; Ctrl-D inside a statement ends the program saying
the statement was not finished.  A run that no one types into ends after
the statement Ctrl-C stopped, with exit status 130.

Every run gets its own working and home directory, so no user's history is
read or written.  Waits are generous and nothing is timed: a long statement
is interrupted once its progress dots show it is under way.

Usage: test_prompt_terminal.py BUILD_DIR
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import pexpect

import modify_check

BUILD_DIR = None
PROMPT = "DORN> "
MORE = "    > "
# Rows of the big table: an UPDATE whose condition counts a join of the
# table with itself for every row runs for many seconds, and its progress
# dots (one per 1000 combinations tried) show how far it has got.
BIG_ROWS = 400


def rows_changed(text):
    m = re.search(r"rows it had changed: (\d+)\.", text)
    return int(m.group(1)) if m else None


class Terminal(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="dorn-prompt-")
        self.work = os.path.join(self.root, "work")
        self.home = os.path.join(self.root, "home")
        os.mkdir(self.work)
        os.mkdir(self.home)
        self.dorn = os.path.join(os.path.abspath(BUILD_DIR), "dorn")
        self.child = None

    def tearDown(self):
        if self.child is not None and self.child.isalive():
            self.child.terminate(force=True)
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, history=None, args=("~",)):
        """A run at the prompt; history is the DORN_HISTORY setting (None:
        not set), args the program's arguments."""
        env = dict(os.environ, HOME=self.home, TERM="xterm", LANG="C.UTF-8")
        env.pop("LC_ALL", None)
        env.pop("DORN_HISTORY", None)
        if history is not None:
            env["DORN_HISTORY"] = history
        # Wide enough that no statement of the tests wraps.
        self.child = pexpect.spawn(self.dorn, list(args), cwd=self.work, env=env,
                                   encoding="latin-1", timeout=60, dimensions=(40, 250))
        self.child.expect_exact(PROMPT)
        return self.child

    def run_line(self, keys, until=PROMPT):
        """Types keys and Enter; returns what came before the next prompt."""
        self.child.send(keys + "\r")
        self.child.expect_exact(until)
        return self.child.before

    def finish(self, keys=""):
        """Types keys and Enter (if any), then ends the run with EXIT;
        returns its exit status and what it showed after the keys."""
        if keys:
            self.child.send(keys + "\r")
        self.child.send("exit;\r")
        self.child.expect(pexpect.EOF)
        self.child.close()
        return self.child.exitstatus, self.child.before

    def make_cust(self):
        self.run_line("create table cust (id numeric(4), name char(10));")
        self.run_line("insert into cust values (7, 'Ann');")

    def history_file(self):
        return os.path.join(self.home, ".dorn_history")

    # ---- editing and history ----------------------------------------------

    def test_editing_and_history(self):
        self.start()
        self.make_cust()
        # "cst" corrected to "cust": three steps left, one letter in.
        out = self.run_line("select name from cst;" + "\x1b[D" * 3 + "u")
        self.assertIn("Ann", out)
        self.assertNotIn("ERROR", out)
        # Up brings the corrected statement back.
        out = self.run_line("\x1b[A")
        self.assertIn("Ann", out)
        self.assertNotIn("ERROR", out)
        # Home, then a change at the start of the line.
        out = self.run_line("lect id from cust;" + "\x1b[H" + "se")
        self.assertIn("   7", out)
        self.assertNotIn("ERROR", out)
        # A statement over two lines comes back as one entry: one Up and
        # Enter runs all of it, with no continuation prompt.
        self.run_line("select id, name", until=MORE)
        out = self.run_line("from cust where id = 7;")
        self.assertIn("Ann", out)
        out = self.run_line("\x1b[A")
        self.assertIn("Ann", out)
        self.assertNotIn("ERROR", out)
        # Ctrl-R finds an older statement by a piece of it.
        out = self.run_line("\x12name from")
        self.assertIn("Ann", out)
        self.assertNotIn("ERROR", out)
        self.assertEqual(self.finish()[0], 0)

        # The history file was written, and the next run starts with it:
        # Up brings back the last statement, the two-line one, whole.
        with open(self.history_file(), encoding="latin-1") as f:
            saved = f.read()
        self.assertIn("create\\040table\\040cust", saved)
        self.start()
        out = self.run_line("\x1b[A" * 2)
        self.assertIn("Ann", out)
        self.assertNotIn("ERROR", out)
        self.assertEqual(self.finish()[0], 0)

    def test_long_statements_leave_no_memory_behind(self):
        # The memory watchdog restarts a program that holds more between
        # statements than at start-up: the lines of a long statement, and
        # the text of a recalled one, must be given back.
        self.start(history="off")
        self.make_cust()
        lines = ["select id"] + ["+ 0" + " " * 117] * 12 + ["from cust;"]
        for line in lines[:-1]:
            self.run_line(line, until=MORE)
        out = self.run_line(lines[-1])
        out += self.run_line("\x1b[A")
        out += self.run_line("\x1b[A")
        self.assertEqual(out.count("1 row selected"), 3, out)
        self.assertNotIn("Memory problem", out)
        self.assertEqual(self.finish()[0], 0)

    def test_history_setting(self):
        elsewhere = os.path.join(self.root, "kept")
        for setting, kept in (("off", None), ("OFF", None), ("", None), (elsewhere, elsewhere)):
            with self.subTest(setting=setting):
                for name in os.listdir(self.home):
                    os.remove(os.path.join(self.home, name))
                if os.path.exists(elsewhere):
                    os.remove(elsewhere)
                self.start(history=setting)
                self.assertIn("ERROR", self.run_line("struct nosuch;"))
                self.assertEqual(self.finish()[0], 0)
                self.assertEqual(os.listdir(self.home), [])
                self.assertEqual(os.path.exists(elsewhere), kept is not None)
                # A fresh run recalls the statement only where it was kept;
                # otherwise Up brings nothing, and Enter an empty line.
                self.start(history=setting)
                status, out = self.finish("\x1b[A")
                self.assertEqual(status, 0)
                self.assertEqual("ERROR" in out, kept is not None, out)

    def test_long_line_is_kept_for_retyping(self):
        self.start(history="off")
        self.make_cust()
        long_line = "select name" + " " * 130 + "from cust;"
        self.run_line(long_line, until="*** line too long ***")
        self.child.expect_exact("Retype> ")
        # The refused line comes back with Up; cut to size, it runs.
        out = self.run_line("\x1b[A" + "\x01" + "\x1b[C" * 12 + "\x0b" + "from cust;")
        self.assertIn("Ann", out)
        self.assertNotIn("ERROR", out)

    # ---- completion ---------------------------------------------------------

    def test_tab_completes_keywords_tables_and_columns(self):
        self.start(history="off")
        self.make_cust()
        # Each word completed from its first letters; the case follows
        # what was typed.
        out = self.run_line("sel\t* fr\tcu\t;")
        self.assertIn("Ann", out)
        self.assertNotIn("ERROR", out)
        out = self.run_line("SEL\tna\t FROM CUST;")
        self.assertIn("Ann", out)
        self.assertNotIn("ERROR", out)
        # Where several words fit, Tab lists them.
        self.child.send("st\t")
        self.child.expect_exact("stopscreen")
        self.child.expect_exact("struct")
        self.child.sendintr()
        self.child.expect_exact(PROMPT)
        self.assertEqual(self.finish()[0], 0)

    # ---- Ctrl-C and Ctrl-D --------------------------------------------------

    def test_ctrl_c_drops_the_line_being_typed(self):
        self.start(history="off")
        self.make_cust()
        self.child.send("drop table cust")
        self.child.sendintr()
        self.child.expect_exact(PROMPT)
        # Inside a statement it abandons the whole statement.
        self.run_line("drop table", until=MORE)
        self.child.sendintr()
        self.child.expect_exact(PROMPT)
        self.assertNotIn("ERROR", self.child.before)
        out = self.run_line("select name from cust;")
        self.assertIn("Ann", out)
        self.assertNotIn("ERROR", out)
        self.assertEqual(self.finish()[0], 0)

    def test_prompt_after_a_command_file_is_edited(self):
        # A command file without EXIT goes on at the prompt: the lines typed
        # there go through the line editor as at any prompt, so Ctrl-C drops
        # the line and the run goes on, and Up brings back a statement.
        with open(os.path.join(self.work, "cmds.sql"), "w") as f:
            f.write("create table cust (id numeric(4), name char(10));\n"
                    "insert into cust values (7, 'Ann');\n")
        self.start(history="off", args=("~", "cmds.sql", "msgs.txt"))
        self.child.send("drop table cust")
        self.child.sendintr()
        self.child.expect_exact(PROMPT)
        self.assertIn("Ann", self.run_line("select name from cust;"))
        self.assertIn("Ann", self.run_line("\x1b[A"))
        self.assertEqual(self.finish()[0], 0)
        self.assertTrue(os.path.exists(os.path.join(self.work, "cust.dbf")))

    def test_prompt_after_a_display_stopped_at_its_pause(self):
        # ESC at the screen pause ends the statement before its line end was
        # read; the next prompt is still the line editor's, so Ctrl-L (clear
        # the screen) draws it again.
        with open(os.path.join(self.work, "many.dat"), "w") as f:
            for i in range(60):
                f.write("%d\n" % i)
        self.start(history="off")
        self.run_line("create table many (a numeric(3));")
        self.run_line("import many redirectto many;")
        self.child.send("select a from many;\r")
        self.child.expect_exact("PRESS ESC")
        self.child.send("\x1b")
        self.child.expect_exact(PROMPT)
        self.child.send("\x0c")
        self.child.expect_exact(PROMPT)
        self.assertEqual(self.finish()[0], 0)

    def make_big_table(self):
        with open(os.path.join(self.work, "big.dat"), "w") as f:
            for i in range(BIG_ROWS):
                f.write("%d,'r%d'\n" % (i, i))
        self.run_line("create table big (a numeric(6), b char(10));")
        self.run_line("create index bigb on big (b);")
        self.assertIn("%d imported" % BIG_ROWS, self.run_line("import big redirectto big;"))

    def interrupt_when_busy(self, dots):
        """Ctrl-C once the running statement has shown that many dots."""
        self.child.expect_exact("WORKING ")
        self.child.expect_exact("." * dots)
        self.child.sendintr()
        self.child.expect_exact(PROMPT)
        return self.child.before

    def test_ctrl_c_stops_a_statement_between_rows(self):
        self.start(history="off")
        self.make_big_table()
        # Each row's condition tries a join of BIG_ROWS x BIG_ROWS rows, so
        # once 400 dots (400,000 combinations) are shown at least two rows
        # have been changed, and hundreds are still to come.
        self.child.send("update big set b = 'y' where a >= (select count(*) from big x, big y"
                        " where x.a + y.a + big.a < 0);\r")
        out = self.interrupt_when_busy(400)
        self.assertIn("*** ERROR *** 189", out)
        changed = rows_changed(out)
        self.assertIsNotNone(changed, out)
        self.assertGreaterEqual(changed, 2)
        self.assertLess(changed, BIG_ROWS)
        # The message tells how far the statement had come; the statement
        # itself is undone, so no row shows its change.
        out = self.run_line("select count(*) from big where b = 'y';")
        self.assertIn("no rows found", out)
        # A query stopped in its search shows no rows and no count.
        self.child.send("select a.a from big a, big b, big c where a.a + b.a + c.a < 0;\r")
        out = self.interrupt_when_busy(1)
        self.assertIn("*** ERROR *** 189", out)
        self.assertEqual(rows_changed(out), 0)
        self.assertNotIn("found", out)
        self.assertNotIn("selected", out)
        # The prompt works as before, and the table with its index is
        # whole: every row there, none changed by the undone statement.
        out = self.run_line("select count(*) from big;")
        self.assertIn(str(BIG_ROWS), out)
        self.assertEqual(self.finish()[0], 0)
        rows = modify_check.check_table("big", {"bigb": "b"}, self.work)
        self.assertEqual(len(rows), BIG_ROWS)
        self.assertEqual(sum(1 for r in rows if r["B"] == "y"), 0)

    def test_ctrl_d(self):
        # Inside a statement: it is not run, and the program says so.
        self.start(history="off")
        self.make_cust()
        self.run_line("delete from cust", until=MORE)
        self.child.sendeof()
        self.child.expect_exact("The statement was not finished")
        self.child.expect(pexpect.EOF)
        self.assertNotIn("ERROR", self.child.before)
        self.child.close()
        self.assertEqual(self.child.exitstatus, 1)
        self.assertIn("Ann", modify_check.read_rows(
            modify_check.find_file("cust.dbf", self.work))[0]["NAME"])
        # At an empty prompt: the end, as it always was.
        self.start(history="off")
        self.child.sendeof()
        self.child.expect(pexpect.EOF)
        self.assertNotIn("not finished", self.child.before)
        self.child.close()
        self.assertEqual(self.child.exitstatus, 0)


class NoTerminal(unittest.TestCase):
    """Ctrl-C in a run that reads a command file or a pipe: the statement
    stops between rows, its report is given, and the run ends there."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="dorn-interrupt-")
        self.dorn = os.path.join(os.path.abspath(BUILD_DIR), "dorn")
        with open(os.path.join(self.work, "big.dat"), "w") as f:
            for i in range(BIG_ROWS):
                f.write("%d,'r%d'\n" % (i, i))
        with open(os.path.join(self.work, "cmds.sql"), "w") as f:
            f.write("create table big (a numeric(6), b char(10));\n"
                    "import big redirectto big;\n"
                    "update big set b = 'y' where a >= (select count(*) from big x, big y"
                    " where x.a + y.a + big.a < 0);\n"
                    "create table after (a char(1));\n")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def interrupt(self, args, stdin):
        run = subprocess.Popen([self.dorn] + args, cwd=self.work, stdin=stdin,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        seen = b""
        while b"." * 50 not in seen:
            piece = run.stdout.read1(4096)
            self.assertTrue(piece, "the run ended before it was interrupted: %r" % seen)
            seen += piece
        run.send_signal(signal.SIGINT)
        seen += run.stdout.read()
        run.stdout.close()
        return run.wait(), seen.decode("latin-1")

    def test_batch_run_ends_with_130(self):
        status, _ = self.interrupt(["~", "cmds.sql", "msgs.txt", "errs.txt"],
                                   subprocess.DEVNULL)
        self.assertEqual(status, 130)
        with open(os.path.join(self.work, "errs.txt")) as f:
            report = f.read()
        self.assertEqual(report.split("\n")[0], "189")
        self.assertIsNotNone(rows_changed(report))
        self.assertFalse(os.path.exists(os.path.join(self.work, "after.dbf")))

    def test_piped_run_ends_with_130(self):
        with open(os.path.join(self.work, "cmds.sql")) as script:
            status, out = self.interrupt(["~"], script)
        self.assertEqual(status, 130)
        self.assertIn("*** ERROR *** 189", out)
        self.assertFalse(os.path.exists(os.path.join(self.work, "after.dbf")))


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
