#!/usr/bin/env python3
"""Results larger than the result memory, against the same results in memory.

Each query runs three times in dorn: with the default memory (its rows held
in memory), with a small DORN_MAX_RESULT_MEMORY (its rows go to work files,
sorted in runs and merged), which must print exactly the same, and with the
small memory and a full disk (DORN_FILE_FAULTS=full:1), which must stop with
error 59 -- the proof that the second run did use the disk.  The rows are
also compared with sqlite3's (in order where the order is defined).  The
queries cover ORDER BY (ASC and DESC, several keys, ties, NULLs, letter
case), GROUP BY with few and with many groups, HAVING, DISTINCT with few and
with many distinct rows, UNION, and aggregates without GROUP BY; and the
CSV, JSON and Markdown forms of a result on disk.

Then: a statement that fails after its rows went to disk, and one stopped by
Ctrl-C, leave no work file; and 200,000 rows sorted under a memory setting
of 1 MB come out complete and in order.

Usage: test_large_results.py BUILD_DIR
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

from result_table import normal, parse_dorn_result

SQLITE = "/usr/bin/sqlite3"

SMALL = "40K"

FIELDS = [("id", "N", 6, 0), ("name", "C", 10, 0), ("grp", "C", 4, 0),
          ("amount", "N", 8, 2), ("qty", "N", 4, 0)]


def make_rows(n, seed, first_id):
    names = ["ab", "AB", "Ab", "b", "B", "", "cat", "Cat", "dog"]
    rows, state = [], seed
    for i in range(n):
        state = (state * 1103515245 + 12345) % 2**31
        r = state >> 8
        # Blank amounts are the numeric NULL; amounts repeat (ties).
        amount = None if r % 13 == 0 else (r % 400) / 4.0 - 20
        rows.append((first_id + i, names[r % 9] + ("%d" % (r % 3) if r % 5 == 0 else ""),
                     "G%d" % (r % 6), amount, r % 1000))
    return rows


BIG = make_rows(4000, 7, 1)
OTHER = make_rows(1500, 99, 100000)

# sqlite3 sees a blank name or amount as NULL, as dorn does.
UPPER_NAME = "upper(coalesce(name, ''))"

QUERIES = [
    # (dorn text, sqlite text, compare in order)
    ("SELECT id, name, amount FROM big ORDER BY amount DESC, id;",
     "SELECT id, name, amount FROM big ORDER BY amount DESC, id;", True),
    ("SELECT id, name FROM big ORDER BY name;",
     "SELECT id, name FROM big ORDER BY %s, id;" % UPPER_NAME, True),
    ("SELECT qty, name, id FROM big ORDER BY qty, name DESC;",
     "SELECT qty, name, id FROM big ORDER BY qty, %s DESC, id;" % UPPER_NAME, True),
    ("SELECT grp, SUM(amount), COUNT(amount), MIN(name), MAX(qty), AVG(amount), COUNT(*) "
     "FROM big GROUP BY grp;",
     None, True),
    ("SELECT grp, SUM(amount), COUNT(amount), MIN(name), MAX(qty), COUNT(*) FROM big GROUP BY grp;",
     "SELECT grp, SUM(amount), COUNT(amount), MIN(name), MAX(qty), COUNT(*) FROM big "
     "GROUP BY grp ORDER BY grp;", True),
    ("SELECT id, SUM(amount), COUNT(DISTINCT qty) FROM big GROUP BY id;",
     "SELECT id, SUM(amount), COUNT(DISTINCT qty) FROM big GROUP BY id ORDER BY id;", True),
    ("SELECT qty, COUNT(*) FROM big GROUP BY qty HAVING COUNT(*) > 5 ORDER BY qty DESC;",
     "SELECT qty, COUNT(*) FROM big GROUP BY qty HAVING COUNT(*) > 5 ORDER BY qty DESC;", True),
    ("SELECT DISTINCT grp FROM big;", "SELECT DISTINCT grp FROM big;", False),
    ("SELECT DISTINCT qty, grp FROM big;", "SELECT DISTINCT qty, grp FROM big;", False),
    ("SELECT id, name FROM big UNION SELECT id, name FROM other;",
     "SELECT id, name FROM big UNION ALL SELECT id, name FROM other;", False),
    ("SELECT id, amount FROM big UNION SELECT id, amount FROM other ORDER BY amount, id;",
     "SELECT id, amount FROM big UNION ALL SELECT id, amount FROM other ORDER BY amount, id;",
     True),
    ("SELECT COUNT(*), SUM(amount), MAX(name) FROM big;",
     "SELECT COUNT(*), SUM(amount), MAX(name) FROM big;", True),
]


def write_dbf(path, rows):
    """A table of FIELDS; None and "" are written as blanks (NULL)."""
    record = 1 + sum(f[2] for f in FIELDS)
    out = bytearray(struct.pack("<BBBBIHH20x", 3, 126, 1, 1, len(rows),
                                32 + 32 * len(FIELDS) + 1, record))
    for name, typ, width, dec in FIELDS:
        out += struct.pack("<11sc4xBB14x", name.encode(), typ.encode(), width, dec)
    out += b"\r"
    for row in rows:
        out += b" "
        for (name, typ, width, dec), value in zip(FIELDS, row):
            if value is None:
                text = " " * width
            elif typ == "N":
                text = "%*.*f" % (width, dec, value)
            else:
                text = value.ljust(width)
            out += text.encode("cp437")
    out += b"\x1a"
    with open(path, "wb") as f:
        f.write(out)


def sqlite_load(db, tables):
    lines = []
    for name, rows in tables:
        lines.append("CREATE TABLE %s(id INTEGER, name TEXT, grp TEXT, amount REAL, qty INTEGER);"
                     % name)
        lines.append("BEGIN;")
        for row in rows:
            vals = ["NULL" if v is None or v == "" else
                    ("'%s'" % v if isinstance(v, str) else repr(v)) for v in row]
            lines.append("INSERT INTO %s VALUES(%s);" % (name, ",".join(vals)))
        lines.append("COMMIT;")
    subprocess.run([SQLITE, db], input="\n".join(lines).encode(), check=True)


def sqlite_rows(db, query):
    s = subprocess.run([SQLITE, "-separator", "\t", db], input=query.encode(),
                       stdout=subprocess.PIPE, check=True)
    return [tuple(normal(v) for v in line.split("\t"))
            for line in s.stdout.decode().split("\n") if line != ""]


class Dorn:
    def __init__(self, dorn, work):
        self.dorn, self.work = dorn, work

    def execute(self, sql, memory, faults, extra_args=("res.txt",), timeout=120):
        """Runs sql in the work directory with the memory setting and the
        faults given (none when empty); the completed process."""
        with open(os.path.join(self.work, "q.sql"), "w") as f:
            f.write(sql + "\n")
        env = {k: v for k, v in os.environ.items() if not k.startswith("DORN_")}
        if memory:
            env["DORN_MAX_RESULT_MEMORY"] = memory
        if faults:
            env["DORN_FILE_FAULTS"] = faults
        return subprocess.run([self.dorn, "~", "q.sql", "msgs.txt", "errs.txt", *extra_args],
                              cwd=self.work, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)

    def run(self, sql, memory=None, faults=None):
        """(stdout, result file, error number or None)."""
        for name in ("res.txt", "errs.txt"):
            if os.path.exists(os.path.join(self.work, name)):
                os.remove(os.path.join(self.work, name))
        p = self.execute(sql, memory, faults)
        return p.stdout.decode("cp437"), self.read("res.txt"), self.error()

    def read(self, name):
        path = os.path.join(self.work, name)
        return open(path, encoding="cp437").read() if os.path.exists(path) else ""

    def error(self):
        text = self.read("errs.txt").strip()
        return int(text.split()[0]) if text else None

    def work_files(self):
        return [e for e in os.listdir(self.work) if e.startswith("&&")]


def check_queries(d, db):
    failures = 0
    for dq, sq, ordered in QUERIES:
        problems = []
        _, in_memory, err = d.run(dq)
        if err is not None:
            problems.append("in memory: error %s" % err)
        _, on_disk, err = d.run(dq, memory=SMALL)
        if err is not None:
            problems.append("on disk: error %s" % err)
        if on_disk != in_memory:
            problems.append("results differ:\n--- in memory\n%s\n--- on disk\n%s" %
                            (in_memory, on_disk))
        _, _, err = d.run(dq, memory=SMALL, faults="full:1")
        if err != 59:
            problems.append("a full disk gave error %s, not 59" % err)
        got = [tuple(normal(v) for v in r) for r in parse_dorn_result(on_disk)]
        if not got:
            problems.append("no rows")
        if sq is not None:
            want = sqlite_rows(db, sq)
            if not ordered:
                got, want = sorted(got), sorted(want)
            if got != want:
                problems.append("sqlite3 differs:\n  dorn:   %s\n  sqlite: %s" % (got[:20], want[:20]))
        if d.work_files():
            problems.append("work files left: %s" % d.work_files())
        if problems:
            failures += 1
            print("FAIL %s\n  %s" % (dq, "\n  ".join(problems)))
        else:
            print("ok   %s (%d rows)" % (dq, len(got)))
    return failures


def check_formats(d):
    """CSV, JSON and Markdown read rows on disk as they read rows in memory."""
    failures = 0
    for form in ("CSV", "JSON", "MARKDOWN"):
        sql = "FORMAT %s;\nSELECT id, name, amount FROM big ORDER BY name DESC, amount;" % form
        out_memory, res_memory, err_memory = d.run(sql)
        out_disk, res_disk, err_disk = d.run(sql, memory=SMALL)
        _, _, err_full = d.run(sql, memory=SMALL, faults="full:1")
        lines = (out_memory + res_memory).count("\n")
        if ((out_disk, res_disk) != (out_memory, res_memory) or err_memory or err_disk
                or err_full != 59 or lines < 4000):
            failures += 1
            print("FAIL FORMAT %s: on disk %s, errors %s/%s/%s, %d lines" %
                  (form, "differs" if (out_disk, res_disk) != (out_memory, res_memory)
                   else "same", err_memory, err_disk, err_full, lines))
        else:
            print("ok   FORMAT %s: the same on disk (%d lines)" % (form, lines))
    return failures


def check_failures_leave_no_file(d):
    failures = 0
    # The rows are on disk when the clause names a column not selected, and
    # sorted in runs when the words after the clause are found wrong.
    for sql, code in (("SELECT id, name FROM big ORDER BY nosuch;", 135),
                      ("SELECT id, name FROM big ORDER BY name UNION;", 80)):
        _, _, err = d.run(sql, memory=SMALL)
        left = d.work_files()
        if err != code or left:
            failures += 1
            print("FAIL %s: error %s, work files %s" % (sql, err, left))
        else:
            print("ok   %s: error %d, no work file" % (sql, err))
    # A full disk while the runs of the sort are written, after the rows
    # went to disk: error 59, nothing left.
    _, _, err = d.run("SELECT id, name FROM big ORDER BY name;", memory=SMALL, faults="full:25")
    if err != 59 or d.work_files():
        failures += 1
        print("FAIL full disk during the sort: error %s, work files %s" % (err, d.work_files()))
    else:
        print("ok   full disk during the sort: error 59, no work file")
    return failures


def interrupted(d, delay, what, extra_args=("res.txt",)):
    """Runs q.sql in d.work under 1 MB and sends Ctrl-C after delay seconds:
    1 when the run left a work file or ended with an error other than 189."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("DORN_")}
    env["DORN_MAX_RESULT_MEMORY"] = "1M"
    p = subprocess.Popen([d.dorn, "~", "q.sql", "msgs.txt", "errs.txt", *extra_args],
                         cwd=d.work, env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    time.sleep(delay)
    p.send_signal(signal.SIGINT)
    p.wait(timeout=300)
    err = d.error()
    if d.work_files() or err not in (None, 189):
        print("FAIL Ctrl-C after %.2f s%s: error %s, work files %s" %
              (delay, what, err, d.work_files()))
        return 1
    print("ok   Ctrl-C after %.2f s%s: error %s, no work file" % (delay, what, err))
    return 0


def check_interrupt_leaves_no_file(d, rows):
    """Ctrl-C at some point of a statement whose rows are on disk."""
    with open(os.path.join(d.work, "q.sql"), "w") as f:
        f.write("SELECT id, name, amount FROM huge ORDER BY amount DESC, name;\n")
    failures = 0
    for delay in (0.05, 0.2, 0.4):
        if os.path.exists(os.path.join(d.work, "errs.txt")):
            os.remove(os.path.join(d.work, "errs.txt"))
        failures += interrupted(d, delay, "")
    return failures


def check_many_rows_small_memory(d, n):
    """n rows sorted under 1 MB: complete and in order."""
    _, text, err = d.run("SELECT id, amount FROM huge ORDER BY amount DESC, id;", memory="1M")
    rows = parse_dorn_result(text)
    keys = [(-(float(a) if a else float("-inf")), int(i)) for i, a in rows]
    problems = []
    if err is not None:
        problems.append("error %s" % err)
    if len(rows) != n:
        problems.append("%d rows, %d expected" % (len(rows), n))
    if keys != sorted(keys):
        problems.append("not in order")
    if sorted(int(i) for i, _ in rows) != list(range(1, n + 1)):
        problems.append("rows missing or repeated")
    if d.work_files():
        problems.append("work files left")
    if problems:
        print("FAIL %d rows under 1M: %s" % (n, ", ".join(problems)))
        return 1
    print("ok   %d rows under 1M: complete and in order" % n)
    return 0


def main():
    build = os.path.abspath(sys.argv[1])
    dorn = os.path.join(build, "dorn")
    if not os.path.exists(SQLITE):
        print("sqlite3 is not installed; nothing could be compared")
        return 1
    work = tempfile.mkdtemp(prefix="dorn-large-results-")
    try:
        write_dbf(os.path.join(work, "big.dbf"), BIG)
        write_dbf(os.path.join(work, "other.dbf"), OTHER)
        huge = 200000
        write_dbf(os.path.join(work, "huge.dbf"), make_rows(huge, 3, 1))
        db = os.path.join(work, "s.db")
        sqlite_load(db, (("big", BIG), ("other", OTHER)))
        d = Dorn(dorn, work)
        failures = check_queries(d, db)
        failures += check_formats(d)
        failures += check_failures_leave_no_file(d)
        failures += check_many_rows_small_memory(d, huge)
        failures += check_interrupt_leaves_no_file(d, huge)
    finally:
        shutil.rmtree(work)
    print("%d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
