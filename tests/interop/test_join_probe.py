#!/usr/bin/env python3
"""Equality joins whose inner table's key is indexed, against the hash join and sqlite3.

Builds, through dorn, a small table s and a table b of 2,000 rows (numbers
with decimals, negatives, duplicates and NULLs; texts of two widths with
NULLs), indexes b's columns, and keeps a copy of the directory whose
dictionary names only the index of b.id, where every join hashes b.  Each join runs in
both directories with the progress dots on: the screen output (the
statement, the dots, the rows in their order and the count) must be the
same byte for byte, and the rows must be those sqlite3 finds on the same
data.  The joins cover a numeric and a text key, two keys at once, an
outer table narrowed by its own index, three tables, and a key shared by
so many rows that probing gives way to the hash.

Usage: test_join_probe.py BUILD_DIR
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

from result_table import normal, parse_dorn_result

SQLITE = "/usr/bin/sqlite3"
WORDS = ["ab", "AB", " ab", "abc", "b", "zz", "q", "xy z"]

QUERIES = [
    "SELECT s.id, b.id FROM s, b WHERE s.k = b.k;",
    "SELECT s.id, b.id, b.c FROM s, b WHERE b.c = s.c AND b.id > 100;",
    "SELECT s.id, b.id FROM s, b WHERE b.k = s.k AND s.c = b.c;",
    "SELECT x.id, y.id FROM b x, b y WHERE x.id IN (5, 77, 1500) AND y.k = x.k;",
    "SELECT COUNT(*) FROM s x, s y, b WHERE b.k = y.k AND x.id < 3;",
    "SELECT s.id, b.id FROM s, b WHERE s.k = b.k AND b.k > 1;",
    "SELECT s.id, b.id FROM s, b WHERE b.g = s.g;",
]


def value_lists(rng):
    """Rows of s and b as (dorn text, sqlite text) per column."""
    def number(dups):
        if rng.random() < 0.06:
            return "NULL"
        return rng.choice(["%d" % rng.randint(-3, dups), "%.1f" % (rng.randint(-30, 10 * dups) / 10)])

    def text():
        return "NULL" if rng.random() < 0.06 else "'%s'" % rng.choice(WORDS)

    s = [(i, number(12), text(), rng.randint(0, 1)) for i in range(1, 13)]
    b = [(i, number(12), text(), rng.randint(0, 1)) for i in range(1, 2001)]
    return s, b


def script(s, b):
    lines = ["CREATE TABLE s (id NUMERIC(4), k NUMERIC(5,1), c CHAR(4), g NUMERIC(2));",
             "CREATE TABLE b (id NUMERIC(5), k NUMERIC(6,1), c CHAR(6), g NUMERIC(2));"]
    for name, rows in (("s", s), ("b", b)):
        lines += ["INSERT INTO %s VALUES (%d, %s, %s, %d);" % ((name,) + r) for r in rows]
    return lines


def run_dorn(dorn, work, text):
    with open(os.path.join(work, "q.sql"), "w") as f:
        f.write(text + "\n")
    p = subprocess.run([dorn, "~", "q.sql", "msgs.txt", "errs.txt"], cwd=work,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120, check=False)
    return p.stdout


def without_join_indexes(src, dst):
    """A copy of the directory whose dictionaries name only the index of
    b.id (its first column), which narrows an outer b in both copies."""
    shutil.copytree(src, dst)
    for name in os.listdir(dst):
        path = os.path.join(dst, name)
        if name.lower().endswith(".ndx") and name.lower() != "bi.ndx":
            os.remove(path)
        elif name.lower().endswith(".sqd"):
            with open(path, "rb") as f:
                image = bytearray(f.read())
            first = 13 if name.lower() == "b.sqd" else 0
            for i in range(first, len(image), 13):
                image[i + 1:i + 12] = bytes(11)
            with open(path, "wb") as f:
                f.write(image)


def sqlite_rows(db, query):
    out = subprocess.run([SQLITE, "-separator", "\t", db], input=query.encode(),
                         stdout=subprocess.PIPE, check=True).stdout.decode()
    return sorted(tuple(normal(v) for v in line.split("\t")) for line in out.split("\n") if line)


def main():
    dorn = os.path.join(os.path.abspath(sys.argv[1]), "dorn")
    if not os.path.exists(SQLITE):
        print("sqlite3 is not installed; nothing could be compared")
        return 1
    root = tempfile.mkdtemp(prefix="dorn-join-probe-")
    failures = 0
    try:
        indexed, plain = os.path.join(root, "indexed"), os.path.join(root, "plain")
        os.makedirs(indexed)
        s, b = value_lists(random.Random(7))
        lines = script(s, b)
        run_dorn(dorn, indexed, "\n".join(lines + [
            "CREATE INDEX bk ON b (k);", "CREATE INDEX bc ON b (c);",
            "CREATE INDEX bi ON b (id);", "CREATE INDEX bg ON b (g);"]))
        without_join_indexes(indexed, plain)
        db = os.path.join(root, "s.db")
        subprocess.run([SQLITE, db], input=("\n".join(lines) + "\n").encode(), check=True)
        for q in QUERIES:
            got, want_screen = run_dorn(dorn, indexed, q), run_dorn(dorn, plain, q)
            rows = sorted(tuple(normal(v) for v in r)
                          for r in parse_dorn_result(got.decode("cp437")))
            want = sqlite_rows(db, q)
            if got != want_screen or rows != want or not want:
                failures += 1
                print("FAIL %s\n  indexed: %r\n  plain:   %r\n  sqlite3: %s"
                      % (q, got[:600], want_screen[:600], want[:20]))
            else:
                print("ok   %s (%d rows)" % (q, len(want)))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed" % (len(QUERIES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
