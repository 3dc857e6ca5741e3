#!/usr/bin/env python3
"""Statements that copy or probe query results larger than the result memory.

INSERT ... SELECT (into another table and into the table it reads), CREATE
CLONE (plain, ordered, grouped), UPDATE's ( SELECT ... ) value (a first row
and an aggregate), and subqueries of a condition (uncorrelated in SELECT,
DELETE and UPDATE, correlated) each run in a fresh copy of the same
directory three ways: with the default memory, with a small
DORN_MAX_RESULT_MEMORY (the rows go to work files), which must leave
exactly the same files and print exactly the same, and with the small
memory and a full disk (DORN_FILE_FAULTS=full:N), which must end in an
error with every file as it was and no work file (a SELECT past its last
write completes with the same result) -- and in error 59 for the first
writes, the proof that the second run did use the disk.  Some results are
also checked on their own (dbfread, the rows computed here).

Then: Ctrl-C during an INSERT ... SELECT, a CREATE CLONE and a SELECT with
an IN subquery over 200,000 rows under 1 MB leaves no work file.

Usage: test_large_copies.py BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

import dbfread

from result_table import parse_dorn_result
from test_large_results import Dorn as ResultRunner, interrupted, make_rows, write_dbf

SMALL = "40K"

BIG = make_rows(4000, 7, 1)
OTHER = make_rows(1500, 99, 100000)

COLUMNS = "(id NUMERIC(6), name CHAR(10), grp CHAR(4), amount NUMERIC(8,2), qty NUMERIC(4))"

# (name, statement): each runs alone in a fresh copy of the directory.
STATEMENTS = [
    ("insert", "INSERT INTO dst SELECT * FROM big WHERE qty > 100;"),
    ("insert into itself", "INSERT INTO big SELECT * FROM big;"),
    ("insert of a computed column", "INSERT INTO dst id, amount SELECT id, amount * 2 FROM big;"),
    ("clone", "CREATE CLONE c AS SELECT id, name, amount FROM big;"),
    ("clone ordered", "CREATE CLONE c AS SELECT name, id, qty FROM big ORDER BY name, qty DESC;"),
    ("clone grouped",
     "CREATE CLONE c AS SELECT qty, COUNT(*), SUM(amount) FROM big GROUP BY qty;"),
    ("update value, first row",
     "UPDATE other SET name = (SELECT name, id, grp, amount FROM big WHERE qty > 100)"
     " WHERE qty < 300;"),
    ("update value, aggregate",
     "UPDATE other SET amount = (SELECT MAX(amount) FROM big) WHERE grp = 'G1';"),
    ("select in", "SELECT id, name FROM other WHERE id - 99990 IN "
                  "(SELECT id FROM big WHERE qty > 200);"),
    ("select not in", "SELECT id, name, qty FROM other WHERE qty NOT IN "
                      "(SELECT qty FROM big WHERE id > 3000) ORDER BY qty;"),
    # Few enough values to splice in memory, read where they lie on disk.
    ("select > all", "SELECT id, qty FROM other WHERE qty > ALL "
                     "(SELECT qty FROM big WHERE id > 3500 AND qty < 700);"),
    ("select <= any, NULLs", "SELECT id, amount FROM other WHERE amount <= ANY "
                             "(SELECT amount FROM big WHERE qty > 900);"),
    ("select correlated", "SELECT id, qty FROM other WHERE id < 100300 AND qty > ALL "
                          "(SELECT qty FROM big WHERE big.grp = other.grp AND big.id < 800);"),
    ("delete in", "DELETE FROM big WHERE id IN (SELECT id FROM big WHERE qty > 500);"),
    ("update where in", "UPDATE big SET grp = 'new' WHERE id IN "
                        "(SELECT id FROM big WHERE qty < 300);"),
]

# The writes from which the disk is full.
FULL_FROM = list(range(1, 13)) + [16, 24, 32, 48]

OUTPUTS = ("msgs.txt", "errs.txt", "res.txt", "q.sql")


class Dorn(ResultRunner):
    """Runs each statement in a fresh copy of one directory."""

    def __init__(self, dorn, base):
        self.dorn, self.base = dorn, base
        self.work = None

    def fresh(self):
        """A copy of the base directory to run in."""
        if self.work:
            shutil.rmtree(self.work)
        self.work = tempfile.mkdtemp(prefix="dorn-large-copies-")
        for name in os.listdir(self.base):
            shutil.copy2(os.path.join(self.base, name), self.work)

    def run(self, sql, memory=None, faults=None, fresh=True):
        """(stdout, result file, messages, error number or None)."""
        if fresh:
            self.fresh()
        p = self.execute(sql, memory, faults, ("res.txt", "", "1"), timeout=300)
        return (p.stdout.decode("cp437"), self.read("res.txt"), self.read("msgs.txt"),
                self.error())

    def files(self):
        """Every file the statement may have touched, by name, as bytes."""
        out = {}
        for name in os.listdir(self.work):
            if name not in OUTPUTS:
                with open(os.path.join(self.work, name), "rb") as f:
                    out[name.lower()] = f.read()
        return out

    def rows(self, table):
        t = dbfread.DBF(os.path.join(self.work, table + ".dbf"), raw=True)
        return [tuple(v.decode("cp437").strip() for v in r.values()) for r in t]

    def close(self):
        if self.work:
            shutil.rmtree(self.work)


def differing(a, b):
    return sorted(n for n in set(a) | set(b) if a.get(n) != b.get(n))


def as_text(row):
    """A row of OTHER or BIG as dbfread gives it back (raw, stripped)."""
    ident, name, grp, amount, qty = row
    return ("%d" % ident, name, grp, "" if amount is None else "%.2f" % amount, "%d" % qty)


def numeric_nulls_blank(row):
    """The row with each numeric NULL (blanks, or a minus and zeros as a
    NULL is stored) written as blanks."""
    return tuple("" if v.startswith("-") and set(v[1:]) <= {"0", "."} else v for v in row)


def check_own_results(d, name):
    """What some statements must give, computed here: 1 problem text or None."""
    if name == "insert into itself":
        got = [numeric_nulls_blank(r) for r in d.rows("big")]
        want = [as_text(r) for r in BIG]
        return None if got == want + want else "big is not its rows twice"
    if name == "delete in":
        got = [r[0] for r in d.rows("big")]
        want = ["%d" % r[0] for r in BIG if r[4] <= 500]
        return None if got == want else "%d rows left, %d expected" % (len(got), len(want))
    if name == "update where in":
        got = [r[2] for r in d.rows("big")]
        want = ["new" if r[4] < 300 else r[2] for r in BIG]
        return None if got == want else "the groups changed are not those of qty < 300"
    if name == "select in":
        ids = {r[0] for r in BIG if r[4] > 200}
        want = ["%d" % r[0] for r in OTHER if r[0] - 99990 in ids]
        got = [r[0] for r in parse_dorn_result(d.read("res.txt"))]
        return None if got == want and want else "rows %s, expected %s" % (got[:10], want[:10])
    if name == "update value, aggregate":
        top = "%.2f" % max(r[3] for r in BIG if r[3] is not None)
        got = [r[3] for r in d.rows("other") if r[2] == "G1"]
        return None if got and set(got) == {top} else "G1 amounts %s, not %s" % (got[:5], top)
    if name == "clone":
        want = [(r[0], r[1], r[3]) for r in map(as_text, BIG)]
        return None if d.rows("c") == want else "the clone's rows differ from big's"
    return None


def check_statement(d, base_files, name, sql):
    problems = []
    out_memory, res_memory, msgs_memory, err = d.run(sql)
    if err is not None:
        problems.append("in memory: error %s" % err)
    files_memory = d.files()
    if sql.startswith("SELECT"):
        if not parse_dorn_result(res_memory):
            problems.append("in memory: no rows")
    elif files_memory == base_files:
        problems.append("in memory: no file changed")
    own = check_own_results(d, name)
    if own:
        problems.append("in memory: " + own)
    out_disk, res_disk, msgs_disk, err = d.run(sql, memory=SMALL)
    if err is not None:
        problems.append("on disk: error %s" % err)
    files_disk = d.files()
    if differing(files_memory, files_disk):
        problems.append("files differ: %s" % differing(files_memory, files_disk))
    if (out_disk, res_disk, msgs_disk) != (out_memory, res_memory, msgs_memory):
        problems.append("output differs:\n--- in memory\n%s%s\n--- on disk\n%s%s" %
                        (msgs_memory, res_memory[:2000], msgs_disk, res_disk[:2000]))
    if d.work_files():
        problems.append("work files left: %s" % d.work_files())
    # A full disk from the nth write on: the first writes are those of the
    # work file, later ones (when the statement gets that far) the table's.
    errors = []
    for n in FULL_FROM:
        out, res, msgs, err = d.run(sql, memory=SMALL, faults="full:%d" % n)
        errors.append(err)
        # A SELECT past its last write completes, as it would have anyway.
        if err is None and (out, res, msgs) != (out_memory, res_memory, msgs_memory):
            problems.append("full:%d: no error, and not the result" % n)
        if err is None and not sql.startswith("SELECT"):
            problems.append("full:%d: no error" % n)
        if differing(base_files, d.files()):
            problems.append("full:%d: files changed: %s" % (n, differing(base_files, d.files())))
        if d.work_files():
            problems.append("full:%d: work files left: %s" % (n, d.work_files()))
    if 59 not in errors:
        problems.append("a full disk never gave error 59: %s" % errors)
    if problems:
        print("FAIL %s: %s\n  %s" % (name, sql, "\n  ".join(problems)))
        return 1
    print("ok   %s (full disk: errors %s)" % (name, errors))
    return 0


INTERRUPTED = ["INSERT INTO dst SELECT * FROM huge;",
               "CREATE CLONE c AS SELECT * FROM huge ORDER BY name;",
               "SELECT COUNT(*) FROM huge WHERE id IN (SELECT id FROM huge WHERE qty < 500);"]


def check_interrupt_leaves_no_file(d, huge):
    """Ctrl-C at some point of statements whose rows are on disk."""
    failures = 0
    for sql, delay in [(sql, delay) for sql in INTERRUPTED for delay in (0.05, 0.2, 0.4)]:
        d.fresh()
        for ext in (".dbf", ".sqd"):
            shutil.copy2(huge + ext, os.path.join(d.work, "huge" + ext))
        with open(os.path.join(d.work, "q.sql"), "w") as f:
            f.write(sql + "\n")
        failures += interrupted(d, delay, " of " + sql, ("res.txt", "", "1"))
    return failures


def make_base(dorn, base):
    """big and other with their rows, an empty dst of the same columns, and
    aside from them huge (200,000 rows) for the interrupt."""
    with open(os.path.join(base, "q.sql"), "w") as f:
        for table in ("big", "other", "dst", "huge"):
            f.write("CREATE TABLE %s %s;\n" % (table, COLUMNS))
    subprocess.run([dorn, "~", "q.sql", "msgs.txt", "errs.txt", "", "", "1"], cwd=base,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if os.path.exists(os.path.join(base, "errs.txt")):
        raise SystemExit("the tables could not be made: " +
                         open(os.path.join(base, "errs.txt")).read())
    for name in ("q.sql", "msgs.txt"):
        os.remove(os.path.join(base, name))
    write_dbf(os.path.join(base, "big.dbf"), BIG)
    write_dbf(os.path.join(base, "other.dbf"), OTHER)
    huge = os.path.join(os.path.dirname(base), os.path.basename(base) + "-huge")
    for ext in (".dbf", ".sqd"):
        os.rename(os.path.join(base, "huge" + ext), huge + ext)
    write_dbf(huge + ".dbf", make_rows(200000, 3, 1))
    return huge


def main():
    build = os.path.abspath(sys.argv[1])
    dorn = os.path.join(build, "dorn")
    base = tempfile.mkdtemp(prefix="dorn-large-copies-base-")
    d = Dorn(dorn, base)
    try:
        huge = make_base(dorn, base)
        base_files = {n.lower(): open(os.path.join(base, n), "rb").read()
                      for n in os.listdir(base)}
        failures = 0
        for name, sql in STATEMENTS:
            failures += check_statement(d, base_files, name, sql)
        failures += check_interrupt_leaves_no_file(d, huge)
    finally:
        d.close()
        shutil.rmtree(base)
        for ext in (".dbf", ".sqd"):
            if os.path.exists(base + "-huge" + ext):
                os.remove(base + "-huge" + ext)
    print("%d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
