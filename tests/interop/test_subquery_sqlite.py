#!/usr/bin/env python3
"""Subqueries against sqlite3 on the sample database.

dorn builds the sample database from examples/sample.sql (its own CREATE
TABLE, INSERT, CREATE INDEX and CREATE VIEW statements); sqlite3 receives
the same rows, read from the INSERT lines of that script.  Each query runs
in both and the rows are compared: IN, NOT IN, = ANY and < ALL (sqlite3
has no ANY or ALL, so its text says the same with IN and MIN), EXISTS and
NOT EXISTS, correlated subqueries in any position of a condition (first of
several predicates, several in one condition, under OR), nesting two levels
deep with a column of the outermost block used in the innermost, aggregates
in correlated and uncorrelated subqueries, and the sample view named inside
a subquery.

Usage: test_subquery_sqlite.py BUILD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from result_table import normal, parse_dorn_result

SQLITE = "/usr/bin/sqlite3"
HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "..", "examples", "sample.sql")

# (dorn text, sqlite text or None for the same, ordered comparison[, no rows
# expected]); a query that gives no rows fails unless it says so.
QUERIES = [
    # The correlated EXISTS first of two predicates.
    ("SELECT name FROM cust c WHERE EXISTS (SELECT * FROM orders o WHERE o.cust = c.id) "
     "AND c.region = 'North';", None, False),
    ("SELECT name FROM cust c WHERE c.region = 'North' AND "
     "EXISTS (SELECT * FROM orders o WHERE o.cust = c.id);", None, False),
    # Uncorrelated IN, NOT IN, = ANY, < ALL, a comparison with a parenthesis.
    ("SELECT name FROM cust WHERE id IN (SELECT cust FROM orders WHERE amount > 500);",
     None, False),
    ("SELECT name FROM cust WHERE id NOT IN (SELECT cust FROM orders);", None, False),
    ("SELECT code FROM product WHERE code = ANY (SELECT product FROM orders WHERE qty > 30);",
     "SELECT code FROM product WHERE code IN (SELECT product FROM orders WHERE qty > 30);",
     False),
    ("SELECT ordno FROM orders WHERE amount < ALL (SELECT amount FROM orders WHERE cust = 2);",
     "SELECT ordno FROM orders WHERE amount < (SELECT MIN(amount) FROM orders WHERE cust = 2);",
     False),
    ("SELECT ordno FROM orders WHERE amount = (SELECT MAX(amount) FROM orders);", None, False),
    ("SELECT name FROM cust WHERE id IN (SELECT cust FROM orders WHERE amount > 5000);",
     None, False, True),
    ("SELECT name FROM cust WHERE id NOT IN (SELECT cust FROM orders WHERE amount > 5000);",
     None, False),
    # Correlated NOT EXISTS, NOT IN, IN, aggregates.
    ("SELECT name FROM cust c WHERE NOT EXISTS (SELECT * FROM orders o WHERE o.cust = c.id);",
     None, False),
    ("SELECT name FROM cust c WHERE 'SAW02' NOT IN "
     "(SELECT product FROM orders o WHERE o.cust = c.id);", None, False),
    ("SELECT ordno, cust FROM orders o WHERE amount = "
     "(SELECT MAX(amount) FROM orders i WHERE i.cust = o.cust);", None, False),
    ("SELECT ordno FROM orders o WHERE o.amount > "
     "(SELECT AVG(amount) FROM orders i WHERE i.cust = o.cust) AND o.qty > 20;", None, False),
    # Several correlated subqueries in one condition, and one under OR.
    ("SELECT name FROM cust c WHERE EXISTS (SELECT * FROM orders o WHERE o.cust = c.id "
     "AND o.product = 'SAW02') AND NOT EXISTS (SELECT * FROM orders o WHERE o.cust = c.id "
     "AND o.product = 'HAM01');", None, False),
    ("SELECT name FROM cust c WHERE c.id IN (SELECT o.cust FROM orders o WHERE o.cust = c.id "
     "AND o.amount > 600) OR c.region = 'East';", None, False),
    ("SELECT name FROM cust c WHERE NOT (EXISTS (SELECT * FROM orders o WHERE o.cust = c.id "
     "AND o.qty > 30) OR c.region = 'West') AND c.id > 1;", None, False),
    # Two levels deep, the innermost block using a column of the outermost.
    ("SELECT name FROM cust c WHERE EXISTS (SELECT * FROM orders o WHERE o.cust = c.id AND "
     "o.product IN (SELECT code FROM product p WHERE p.code = o.product AND "
     "p.price > c.id * 3));", None, False),
    ("SELECT descr FROM product p WHERE EXISTS (SELECT * FROM orders o WHERE o.product = p.code "
     "AND EXISTS (SELECT * FROM cust c WHERE c.id = o.cust AND c.region = 'West'));",
     None, False),
    # A join driving a correlated subquery.
    ("SELECT c.name, o.ordno FROM cust c, orders o WHERE c.id = o.cust AND o.amount > "
     "(SELECT AVG(amount) FROM orders i WHERE i.cust = c.id) ORDER BY ordno;",
     "SELECT c.name, o.ordno FROM cust c, orders o WHERE c.id = o.cust AND o.amount > "
     "(SELECT AVG(amount) FROM orders i WHERE i.cust = c.id) ORDER BY o.ordno;", True),
    # The sample view inside a subquery, uncorrelated and correlated.
    ("SELECT name FROM cust WHERE id IN (SELECT cust FROM bigorders);", None, False),
    ("SELECT name FROM cust c WHERE NOT EXISTS (SELECT * FROM bigorders b WHERE b.cust = c.id);",
     None, False),
]


def stored_date(text):
    """MM/DD/YY as the YYYYMMDD dorn stores (two-digit years are 19xx)."""
    m, d, y = text.split("/")
    if len(y) == 2:
        y = "19" + y
    return "%s%s%s" % (y, m, d)


def sqlite_script(sample):
    """The sample's tables, rows and view for sqlite3."""
    lines = []
    for line in open(sample, encoding="cp437"):
        line = line.strip()
        if line.startswith("CREATE TABLE"):
            name = line.split()[2]
            body = line[line.index("(") + 1:line.rindex(")")]
            cols = []
            for part in re.split(r",\s*(?![^()]*\))", body):
                words = part.split()
                kind = words[1].upper()
                cols.append("%s %s" % (words[0], "REAL" if kind.startswith("NUMERIC") else "TEXT"))
            lines.append("CREATE TABLE %s(%s);" % (name, ", ".join(cols)))
        elif line.startswith("INSERT INTO"):
            line = re.sub(r"'(\d\d/\d\d/\d\d)'", lambda m: "'%s'" % stored_date(m.group(1)), line)
            lines.append(line)
        elif line.startswith("CREATE VIEW"):
            lines.append(line)
    return "\n".join(lines) + "\n"


def main():
    build = os.path.abspath(sys.argv[1])
    dorn = os.path.join(build, "dorn")
    if not os.path.exists(SQLITE):
        # The test command installs sqlite3: its absence is a broken set-up,
        # not a pass.
        print("sqlite3 is not installed; nothing could be compared")
        return 1
    work = tempfile.mkdtemp(prefix="dorn-subquery-sqlite-")
    failures = 0
    try:
        p = subprocess.run([dorn, "~", os.path.abspath(SAMPLE), "msgs.txt", "errs.txt"], cwd=work,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if os.path.exists(os.path.join(work, "errs.txt")) or p.returncode != 0:
            print("FAIL: the sample script did not run cleanly")
            return 1
        db = os.path.join(work, "s.db")
        subprocess.run([SQLITE, db], input=sqlite_script(SAMPLE).encode(), check=True)
        for entry in QUERIES:
            dq, sq, ordered = entry[:3]
            empty_ok = len(entry) > 3 and entry[3]
            with open(os.path.join(work, "q.sql"), "w") as f:
                f.write(dq + "\n")
            for name in ("res.txt", "errs.txt"):
                if os.path.exists(os.path.join(work, name)):
                    os.remove(os.path.join(work, name))
            subprocess.run([dorn, "~", "q.sql", "msgs.txt", "errs.txt", "res.txt"], cwd=work,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            errs = os.path.join(work, "errs.txt")
            res = os.path.join(work, "res.txt")
            got_text = open(res, encoding="cp437").read() if os.path.exists(res) else ""
            got = [tuple(normal(v) for v in r) for r in parse_dorn_result(got_text)]
            s = subprocess.run([SQLITE, "-separator", "\t", db], input=(sq or dq).encode(),
                               stdout=subprocess.PIPE, check=True)
            want = [tuple(normal(v) for v in line.split("\t"))
                    for line in s.stdout.decode().split("\n") if line != ""]
            if not ordered:
                got, want = sorted(got), sorted(want)
            if os.path.exists(errs) or got != want or (not want and not empty_ok):
                failures += 1
                print("FAIL:", dq)
                if os.path.exists(errs):
                    print("  dorn error:", open(errs, encoding="cp437").read().strip())
                print("  dorn:  ", got)
                print("  sqlite:", want)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d of %d queries differ" % (failures, len(QUERIES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
