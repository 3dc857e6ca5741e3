#!/usr/bin/env python3
"""ORDER BY over a table larger than the result memory: time and peak RSS.

Writes a table of ROWS rows of six columns (deterministic data), runs

    SELECT id, name, grp, amount, qty, day FROM big ORDER BY amount DESC, id;

through dorn in batch mode under /usr/bin/time, and prints the elapsed time,
the peak resident set and the result-memory setting it ran under; then
checks that the result is complete and sorted, and that no work file was
left behind.  With sqlite3 on the machine the same query runs there too, for
the time beside it.  Not a test: nothing here is timed against a limit.

Usage: order_rss.py DORN [--rows N] [--memory SETTING] [--dir DIR] [--keep]
  --rows    rows of the table (default 4000000)
  --memory  DORN_MAX_RESULT_MEMORY for the run (default: unset, 256M)
  --dir     where to work (default: a new directory under /tmp)
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

FIELDS = [("id", "N", 9, 0), ("name", "C", 20, 0), ("grp", "C", 8, 0),
          ("amount", "N", 10, 2), ("qty", "N", 6, 0), ("day", "D", 8, 0)]
QUERY = "SELECT id, name, grp, amount, qty, day FROM big ORDER BY amount DESC, id;"


def rows(n):
    state = 0x2545F4914F6CDD1D
    for i in range(1, n + 1):
        state = (state * 6364136223846793005 + 1442695040888963407) & (2**64 - 1)
        r = state >> 33
        amount = (r % 2000000) / 100.0 - 5000.0
        yield (i, "n%07d" % (r % 9999991), "g%d" % (r % 100), amount, r % 1000,
               "%04d%02d%02d" % (1990 + r % 30, 1 + r % 12, 1 + r % 28))


def write_table(path, n):
    record = 1 + sum(f[2] for f in FIELDS)
    with open(path, "wb") as f:
        f.write(struct.pack("<BBBBIHH20x", 3, 126, 1, 1, n, 32 + 32 * len(FIELDS) + 1, record))
        for name, typ, width, dec in FIELDS:
            f.write(struct.pack("<11sc4xBB14x", name.encode(), typ.encode(), width, dec))
        f.write(b"\r")
        chunk = []
        for i, name, grp, amount, qty, day in rows(n):
            chunk.append(b" %9d%-20s%-8s%10.2f%6d%s" % (i, name.encode(), grp.encode(), amount,
                                                        qty, day.encode()))
            if len(chunk) == 100000:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk))
        f.write(b"\x1a")


def peak_kb(time_output):
    for line in time_output.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split(":")[1])
    return -1


def make_table(work, n):
    """Writes big.dbf of n rows into work and says how long it took."""
    table = os.path.join(work, "big.dbf")
    started = time.time()
    write_table(table, n)
    print("table: %d rows, %.0f MB, written in %.1f s" %
          (n, os.path.getsize(table) / 2**20, time.time() - started))


def run_measured(dorn, work, sql, memory, what="dorn"):
    """Runs sql in work under /usr/bin/time with the memory setting given
    (the default when empty); prints time, peak RSS and what dorn reported,
    and returns the completed process."""
    with open(os.path.join(work, "q.sql"), "w") as f:
        f.write(sql + "\n")
    env = dict(os.environ)
    env.pop("DORN_MAX_RESULT_MEMORY", None)
    if memory:
        env["DORN_MAX_RESULT_MEMORY"] = memory
    started = time.time()
    p = subprocess.run(["/usr/bin/time", "-v", dorn, "~", "q.sql", "msgs.txt", "errs.txt",
                        "res.txt", "1"], cwd=work, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    elapsed = time.time() - started
    setting = memory or "256M (default)"
    print("%s: %.2f s, peak RSS %.1f MB, DORN_MAX_RESULT_MEMORY %s, exit %d" %
          (what, elapsed, peak_kb(p.stderr.decode()) / 1024.0, setting, p.returncode))
    errs = os.path.join(work, "errs.txt")
    if os.path.exists(errs) and os.path.getsize(errs) > 0:
        print("dorn reported:", open(errs, encoding="cp437").read().strip())
    return p


def check_result(path, n):
    """Complete and sorted: amount descending, id ascending among equal amounts."""
    got = 0
    last = None
    with open(path, "rb") as f:
        for line in f:
            parts = line.split()
            if len(parts) != 6 or not parts[0].isdigit():
                continue
            key = (-float(parts[3]), int(parts[0]))
            if last is not None and key < last:
                return "out of order at row %d: %r" % (got + 1, line)
            last = key
            got += 1
    return None if got == n else "%d rows in the result, %d expected" % (got, n)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dorn")
    ap.add_argument("--rows", type=int, default=4000000)
    ap.add_argument("--memory")
    ap.add_argument("--dir")
    ap.add_argument("--keep", action="store_true")
    o = ap.parse_args()
    dorn = os.path.abspath(o.dorn)
    work = o.dir or tempfile.mkdtemp(prefix="dorn-order-rss-")
    os.makedirs(work, exist_ok=True)
    for stale in ("errs.txt", "res.txt", "big.db"):
        if os.path.exists(os.path.join(work, stale)):
            os.remove(os.path.join(work, stale))
    try:
        make_table(work, o.rows)
        p = run_measured(dorn, work, QUERY, o.memory)
        problem = check_result(os.path.join(work, "res.txt"), o.rows)
        print("result:", problem or "complete and sorted")
        left = [e for e in os.listdir(work) if e.startswith("&&")]
        print("work files left:", left or "none")
        if shutil.which("sqlite3"):
            db = os.path.join(work, "big.db")
            load = ["CREATE TABLE big(id INTEGER, name TEXT, grp TEXT, amount REAL, qty INTEGER,"
                    " day TEXT);", "BEGIN;"]
            load += ["INSERT INTO big VALUES(%d,'%s','%s',%.2f,%d,'%s');" % r
                     for r in rows(o.rows)]
            load.append("COMMIT;")
            subprocess.run(["sqlite3", db], input="\n".join(load).encode(), check=True)
            started = time.time()
            subprocess.run(["sqlite3", db], input=(QUERY + "\n").encode(),
                           stdout=subprocess.DEVNULL, check=True)
            print("sqlite3: %.2f s" % (time.time() - started))
        return 0 if problem is None and not left and p.returncode == 0 else 1
    finally:
        if not o.keep and not o.dir:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
