#!/usr/bin/env python3
"""INSERT ... SELECT and CREATE CLONE of a table larger than the result
memory: time and peak RSS.

Writes a table of ROWS rows of six columns (the data of order_rss.py), makes
an empty table dst of the same columns, runs one of

    INSERT INTO dst SELECT * FROM big;            (--statement insert)
    CREATE CLONE c AS SELECT * FROM big;          (--statement clone)
    SELECT COUNT(*) FROM big WHERE id IN (SELECT id FROM big WHERE qty < 500);
                                                  (--statement in)

through dorn in batch mode under /usr/bin/time, and prints the elapsed time,
the peak resident set and the result-memory setting it ran under; then
checks that the new rows are those of big, byte for byte (for in: that the
count is right), and that no work file was left behind.  Not a test:
nothing here is timed against a limit.

Usage: copy_rss.py DORN [--rows N] [--memory SETTING] [--statement KIND] [--dir DIR]
  --rows       rows of the table (default 2000000)
  --memory     DORN_MAX_RESULT_MEMORY for the run (default: unset, 256M)
  --statement  insert (default), clone or in
  --dir        where to work (default: a new directory under /tmp)
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from order_rss import make_table, rows, run_measured

STATEMENTS = {
    "insert": ("INSERT INTO dst SELECT * FROM big;", "dst"),
    "clone": ("CREATE CLONE c AS SELECT * FROM big;", "c"),
    "in": ("SELECT COUNT(*) FROM big WHERE id IN (SELECT id FROM big WHERE qty < 500);", None),
}
COLUMNS = ("(id NUMERIC(9), name CHAR(20), grp CHAR(8), amount NUMERIC(10,2), qty NUMERIC(6),"
           " day DATE)")


def records(path):
    """(record count, the bytes of the records) of a table file."""
    with open(path, "rb") as f:
        head = f.read(32)
        count, header, _ = struct.unpack("<IHH", head[4:12])
        f.seek(header)
        data = f.read()
    return count, data.rstrip(b"\x1a")


def check_copy(work, table, n):
    count, copied = records(os.path.join(work, table + ".dbf"))
    _, source = records(os.path.join(work, "big.dbf"))
    if count != n:
        return "%d records, %d expected" % (count, n)
    return None if copied == source else "the records differ from big's"


def check_count(result, n):
    want = sum(1 for r in rows(n) if r[4] < 500)
    numbers = [int(w) for w in result.split() if w.isdigit()]
    return None if want in numbers else "count %d not in the result %r" % (want, result[-200:])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dorn")
    ap.add_argument("--rows", type=int, default=2000000)
    ap.add_argument("--memory")
    ap.add_argument("--statement", choices=sorted(STATEMENTS), default="insert")
    ap.add_argument("--dir")
    o = ap.parse_args()
    dorn = os.path.abspath(o.dorn)
    work = o.dir or tempfile.mkdtemp(prefix="dorn-copy-rss-")
    os.makedirs(work, exist_ok=True)
    sql, target = STATEMENTS[o.statement]
    try:
        for stale in os.listdir(work):
            os.remove(os.path.join(work, stale))
        with open(os.path.join(work, "q.sql"), "w") as f:
            f.write("CREATE TABLE dst %s;\n" % COLUMNS)
        subprocess.run([dorn, "~", "q.sql", "msgs.txt", "errs.txt", "", "1"], cwd=work,
                       check=True, stdout=subprocess.DEVNULL)
        make_table(work, o.rows)
        p = run_measured(dorn, work, sql, o.memory, "dorn " + o.statement)
        if target:
            problem = check_copy(work, target, o.rows)
        else:
            problem = check_count(open(os.path.join(work, "res.txt"), encoding="cp437").read(),
                                  o.rows)
        print("result:", problem or "complete")
        left = [e for e in os.listdir(work) if e.startswith("&&")]
        print("work files left:", left or "none")
        return 0 if problem is None and not left and p.returncode == 0 else 1
    finally:
        if not o.dir:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
