#!/usr/bin/env python3
"""SELECT results against sqlite3 on the same data.

Builds small dBASE tables (written here byte by byte, so the check does not
depend on dorn's own INSERT), loads the same rows into sqlite3, runs the
same queries in both and compares the rows: a join with GROUP BY and SUM,
an ORDER BY over a BETWEEN filter with negative numbers and a DESC key, a
COUNT with HAVING, and DISTINCT; BETWEEN over a computed or constant left
side, the alias of a computed item in WHERE, COUNT(*) over a join of tables
that share a column name, a COUNT subquery that finds no rows, and IN lists
and subqueries of hundreds of values.

Usage: test_select_sqlite.py BUILD_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from result_table import normal, parse_dorn_result

SQLITE = "/usr/bin/sqlite3"

# (name, type, width, decimals)
CUST = ("cust", [("id", "N", 4, 0), ("name", "C", 15, 0)], [
    (1, "anderson-smithA"), (2, "baker"), (3, "anderson-smithB"), (4, "carter"),
    (5, "baker"), (6, "dunn"),   # baker twice (ids 2 and 5); dunn has no orders
])
ORDERS = ("orders", [("id", "N", 5, 0), ("cust", "N", 4, 0), ("amount", "N", 8, 2)], [
    (10, 1, 12.5), (11, 2, 7.25), (12, 1, 100.0), (13, 3, 0.75), (14, 4, -3.5),
    (15, 5, 20.0), (16, 2, 1.0), (17, 9, 55.0), (18, 4, 4.25), (19, 4, 3.5),
])
T = ("t", [("name", "C", 12, 0), ("qty", "N", 6, 1)], [
    ("pear", 3), ("apple", -5), ("fig", 20), ("kiwi", -6), ("lime", 21),
    ("plum", 3), ("date", -0.5), ("grape", 12.5), ("melon", 0), ("berry", 3),
    ("cherry", -4.9), ("lemon", 19.9), ("mango", 100),
])

NUMS = ("nums", [("v", "N", 4, 0)], [(v,) for v in range(1, 121)])

HALVES = ", ".join("%g" % (k / 2) for k in range(-20, 400))

QUERIES = [
    # (dorn text, sqlite text, ordered comparison)
    ("SELECT c.name, SUM(o.amount) FROM cust c, orders o WHERE c.id = o.cust GROUP BY c.name;",
     "SELECT c.name, SUM(o.amount) FROM cust c, orders o WHERE c.id = o.cust GROUP BY c.name;",
     False),
    ("SELECT name, qty FROM t WHERE qty BETWEEN -5 AND 20 ORDER BY qty DESC, name;",
     "SELECT name, qty FROM t WHERE qty BETWEEN -5 AND 20 ORDER BY qty DESC, name;",
     True),
    ("SELECT c.name, COUNT(o.amount) FROM cust c, orders o WHERE c.id = o.cust "
     "GROUP BY c.name HAVING COUNT(o.amount) > 1;",
     "SELECT c.name, COUNT(o.amount) FROM cust c, orders o WHERE c.id = o.cust "
     "GROUP BY c.name HAVING COUNT(o.amount) > 1;",
     False),
    ("SELECT DISTINCT name FROM cust ORDER BY name;",
     "SELECT DISTINCT name FROM cust ORDER BY name;",
     True),
    ("SELECT name, qty FROM t WHERE qty * 2 BETWEEN -10 AND 40;",
     "SELECT name, qty FROM t WHERE qty * 2 BETWEEN -10 AND 40;",
     False),
    ("SELECT name FROM t WHERE qty + 1 NOT BETWEEN 0 AND 20;",
     "SELECT name FROM t WHERE qty + 1 NOT BETWEEN 0 AND 20;",
     False),
    ("SELECT name FROM t WHERE 'g' BETWEEN name AND 'p';",
     "SELECT name FROM t WHERE 'g' BETWEEN name AND 'p';",
     False),
    ("SELECT name, qty + 10 q2 FROM t WHERE q2 < 10 ORDER BY q2;",
     "SELECT name, qty + 10 q2 FROM t WHERE q2 < 10 ORDER BY q2;",
     True),
    ("SELECT COUNT(*) FROM cust c, orders o WHERE c.id = o.cust;",
     "SELECT COUNT(*) FROM cust c, orders o WHERE c.id = o.cust;",
     False),
    ("SELECT name FROM cust c WHERE 0 = (SELECT COUNT(*) FROM orders o WHERE o.cust = c.id);",
     "SELECT name FROM cust c WHERE 0 = (SELECT COUNT(*) FROM orders o WHERE o.cust = c.id);",
     False),
    ("SELECT name FROM t WHERE qty IN (%s);" % HALVES,
     "SELECT name FROM t WHERE qty IN (%s);" % HALVES,
     False),
    ("SELECT COUNT(*) FROM nums WHERE v NOT IN (SELECT v FROM nums WHERE v > 20);",
     "SELECT COUNT(*) FROM nums WHERE v NOT IN (SELECT v FROM nums WHERE v > 20);",
     False),
    ("SELECT name FROM t WHERE qty IN (SELECT v FROM nums);",
     "SELECT name FROM t WHERE qty IN (SELECT v FROM nums);",
     False),
]


def write_dbf(path, fields, rows):
    record = 1 + sum(f[2] for f in fields)
    out = bytearray()
    out += struct.pack("<BBBBIHH20x", 3, 126, 1, 1, len(rows), 32 + 32 * len(fields) + 1, record)
    for name, typ, width, dec in fields:
        out += struct.pack("<11sc4xBB14x", name.encode(), typ.encode(), width, dec)
    out += b"\r"
    for row in rows:
        out += b" "
        for (name, typ, width, dec), value in zip(fields, row):
            if typ == "N":
                text = "%*.*f" % (width, dec, value)
            else:
                text = str(value).ljust(width)
            assert len(text) == width
            out += text.encode("cp437")
    out += b"\x1a"
    with open(path, "wb") as f:
        f.write(out)


def sqlite_script(tables):
    lines = []
    for name, fields, rows in tables:
        cols = ", ".join("%s %s" % (f[0], "REAL" if f[1] == "N" else "TEXT") for f in fields)
        lines.append("CREATE TABLE %s(%s);" % (name, cols))
        for row in rows:
            vals = ",".join(repr(float(v)) if f[1] == "N" else "'%s'" % v for f, v in zip(fields, row))
            lines.append("INSERT INTO %s VALUES(%s);" % (name, vals))
    return "\n".join(lines) + "\n"


def main():
    build = os.path.abspath(sys.argv[1])
    dorn = os.path.join(build, "dorn")
    if not os.path.exists(SQLITE):
        # The test command installs sqlite3: its absence is a broken set-up,
        # not a pass.
        print("sqlite3 is not installed; nothing could be compared")
        return 1
    work = tempfile.mkdtemp(prefix="dorn-select-sqlite-")
    failures = 0
    try:
        for name, fields, rows in (CUST, ORDERS, T, NUMS):
            write_dbf(os.path.join(work, name + ".dbf"), fields, rows)
        subprocess.run([SQLITE, os.path.join(work, "s.db")], input=sqlite_script((CUST, ORDERS, T, NUMS)).encode(),
                       check=True)
        for n, (dq, sq, ordered) in enumerate(QUERIES):
            with open(os.path.join(work, "q.sql"), "w") as f:
                f.write(dq + "\n")
            res = os.path.join(work, "res.txt")
            if os.path.exists(res):
                os.remove(res)
            p = subprocess.run([dorn, "~", "q.sql", "msgs.txt", "errs.txt", "res.txt"], cwd=work,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            errs = os.path.join(work, "errs.txt")
            got_text = open(res, encoding="cp437").read() if os.path.exists(res) else ""
            got = [tuple(normal(v) for v in r) for r in parse_dorn_result(got_text)]
            s = subprocess.run([SQLITE, "-separator", "\t", os.path.join(work, "s.db")], input=sq.encode(),
                               stdout=subprocess.PIPE, check=True)
            want = [tuple(normal(v) for v in line.split("\t"))
                    for line in s.stdout.decode().split("\n") if line != ""]
            if not ordered:
                got, want = sorted(got), sorted(want)
            if got != want or not want:
                failures += 1
                print("FAIL %s\n  dorn:   %s\n  sqlite: %s" % (dq, got, want))
                if os.path.exists(errs):
                    print("  errors: " + open(errs, encoding="cp437").read())
                print(got_text)
            else:
                print("ok   %s (%d rows)" % (dq, len(want)))
    finally:
        shutil.rmtree(work)
    print("%d passed, %d failed" % (len(QUERIES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
