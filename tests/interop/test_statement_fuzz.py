#!/usr/bin/env python3
"""Mutated statements against the real binary: no crash, no hang, no damage.

Writes two small tables byte by byte (so the check does not depend on
dorn's own INSERT), then feeds the binary, at the prompt, a fixed seeded
series of statements: valid queries and listings over those tables with
one to three tokens changed, dropped or added, over-long names, strings
and numbers, bytes above 127, NUL and control bytes, unbalanced
parentheses and quotes, deep nesting.  Each statement comes from its own
script file, so a failing one abandons only itself.  Every run must end by
itself with exit status 0 within its time limit, and the table files must
be byte for byte what they were: none of these statements writes to a
table.  Statements that run commands or change tables are never produced.

The series is the same on every run (fixed seed) and takes a few seconds.

Usage: test_statement_fuzz.py BUILD_DIR
"""
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

CUST = ("cust", [("id", "N", 4, 0), ("name", "C", 20, 0), ("region", "C", 8, 0),
                 ("since", "D", 8, 0)], [
    (1, "Alder Tools", "North", "19850103"), (2, "Birch & Sons", "South", "19860205"),
    (3, "Cedar Supply", "North", "19870307"), (4, "", "", "19000000"),
    (5, "Elm \xe1\x80 Hardware", "West", "20050511"),
])
ORDERS = ("orders", [("ordno", "N", 6, 0), ("cust", "N", 4, 0), ("product", "C", 6, 0),
                     ("qty", "N", 4, 0), ("amount", "N", 9, 2), ("ok", "L", 1, 0)], [
    (1001, 1, "DRL03", 26, 2314.0, "T"), (1002, 2, "SAW02", 24, 478.8, "F"),
    (1003, 1, "NAI04", 3, 12.75, "T"), (1004, 3, "SAW02", 16, -319.2, " "),
    (1005, 9, "HAM01", 37, None, "T"), (1006, 2, "", 0, 0.5, "F"),
])

BASE = [
    "SELECT * FROM cust",
    "SELECT id, name FROM cust WHERE region = 'North' ORDER BY name DESC",
    "SELECT region, COUNT(*), SUM(id), AVG(id), MIN(name), MAX(since) FROM cust GROUP BY region",
    "SELECT c.name, o.ordno, o.amount FROM cust c, orders o WHERE c.id = o.cust AND o.amount > 100 ORDER BY o.amount",
    "SELECT DISTINCT product FROM orders",
    "SELECT cust, SUM(amount) FROM orders GROUP BY cust HAVING SUM(amount) > 100",
    "SELECT id FROM cust UNION SELECT cust FROM orders ORDER BY id",
    "SELECT amount / qty, qty * 2 + 1 FROM orders WHERE qty BETWEEN 3 AND 30",
    "SELECT name FROM cust WHERE name LIKE '%a_%' OR region IS NULL",
    "SELECT ordno FROM orders WHERE NOT (qty NOT BETWEEN 1 AND 20) AND product NOT IN ('SAW02', 'X')",
    "SELECT COUNT(DISTINCT product), SUM(DISTINCT qty), COUNT(amount) FROM orders",
    "SELECT amount a, qty FROM orders ORDER BY a DESC, qty",
    "SELECT since FROM cust WHERE since > '01/01/86' AND since IS NOT NULL",
    "SELECT x.ordno FROM orders x, orders y WHERE x.ordno = y.ordno AND x.ok = 'T'",
    "SELECT name FROM cust WHERE id IN (1, 3, 5) REDIRECTTO listing",
    "STRUCT orders",
    "STRUCT cust REDIRECTTO desc",
    "CREATE TABLE zz (a CHAR(5), b NUMERIC(6,2) NOT NULL, c DATE, d LOGICAL, UNIQUE (b))",
    "DATEFORMAT 'DD.MM.YYYY'",
    "STOPSCREEN OFF",
    "COPYOUT res",
    "COPYOUT",
]
EXTRA_TOKENS = ["(", ")", "'", ",", ".", "*", "+", "-", "/", "=", "<>", "<=", ">", "!", "&",
                "NULL", "KORVALENT", "989898.1212", "SELECT", "FROM", "WHERE", "GROUP", "BY",
                "ORDER", "HAVING", "UNION", "IN", "NOT", "LIKE", "BETWEEN", "AND", "OR", "IS",
                "EXISTS", "ANY", "ALL", "DESC", "DISTINCT", "REDIRECTTO", "COUNT", "SUM", "MAX",
                "AS", "ON", "TABLE", "CHAR", "NUMERIC", "DATE", ";"]
# Words that would run a command, include a file or change a table.
FORBIDDEN = re.compile(r"\b(DOS|EDIT|INSERT|UPDATE|DELETE|DROP|IMPORT|EXPORT|INDEX|VIEW|CLONE|"
                       r"COPYALL|EXIT)\b", re.I)
TOKEN = re.compile(r"'[^']*'|\w+|[^\s\w]")
RUNS = 60
PER_RUN = 25


def dbf_bytes(fields, rows):
    rec_len = 1 + sum(f[2] for f in fields)
    head_len = 32 + 32 * len(fields) + 1
    out = bytearray(bytes([3, 95, 6, 1]) + struct.pack("<IHH", len(rows), head_len, rec_len))
    out += bytes(20)
    for name, typ, width, dec in fields:
        out += name.upper().encode().ljust(11, b"\0") + typ.encode() + bytes(4)
        out += bytes([width, dec]) + bytes(14)
    out += b"\r"
    for row in rows:
        rec = b" "
        for (name, typ, width, dec), v in zip(fields, row):
            if typ == "N":
                text = ("-0" if dec == 0 else "-0." + "0" * dec) if v is None else "%.*f" % (dec, v)
                rec += text.rjust(width).encode()
            else:
                rec += v.encode("latin1").ljust(width)
        out += rec
    return bytes(out + b"\x1a")


def mutate(rng, tokens, text):
    t = TOKEN.findall(text)
    for _ in range(rng.choice([0, 1, 1, 1, 2, 3])):
        k = rng.random()
        i = rng.randrange(len(t) + 1)
        j = min(i, len(t) - 1)
        if k < 0.25 and t:
            t[j] = rng.choice(tokens)
        elif k < 0.4 and t:
            del t[j]
        elif k < 0.55:
            t.insert(i, rng.choice(tokens))
        elif k < 0.6:
            t.insert(i, "x" * rng.choice([9, 10, 11, 80, 131, 132, 200, 1100]))
        elif k < 0.65:
            t.insert(i, "'" + "y" * rng.choice([10, 80, 131, 132, 133, 300, 1000]) + "'")
        elif k < 0.7:
            t.insert(i, "9" * rng.choice([5, 10, 19, 20, 40, 300]) + rng.choice(["", ".5", "e999", "."]))
        elif k < 0.74:
            t.insert(i, chr(rng.randint(128, 255)) * rng.randint(1, 5))
        elif k < 0.77:
            t.insert(i, "\0")
        elif k < 0.8:
            n = rng.choice([5, 30, 100, 300])
            t.insert(i, "(" * n + "1" + ")" * rng.choice([n, n - 1, 0]))
        elif k < 0.83:
            t.insert(i, rng.choice(["'", '"', "(", ")"]))
        elif k < 0.86:
            t.insert(i, " ".join(["qty = 1 AND"] * rng.choice([10, 100, 400])) + " qty = 1")
        elif k < 0.9:
            t.insert(i, "-" * rng.randint(1, 3))
        elif k < 0.93:
            t.insert(i, chr(rng.choice([1, 8, 9, 13, 26, 27, 127])))
        else:
            t.insert(i, "NOT " * rng.choice([3, 50, 300]))
    return " ".join(t)


def safe(text):
    return not FORBIDDEN.search(text) and not any(c in text for c in "@/\\") and ".." not in text


def main():
    dorn = os.path.join(os.path.abspath(sys.argv[1]), "dorn")
    rng = random.Random(20261222)
    tokens = sorted({w for s in BASE for w in TOKEN.findall(s)} | set(EXTRA_TOKENS))
    work = tempfile.mkdtemp(prefix="dorn-fuzz-")
    failures = []
    try:
        tables = {name + ".dbf": dbf_bytes(fields, rows) for name, fields, rows in (CUST, ORDERS)}
        for run in range(RUNS):
            d = os.path.join(work, "r%d" % run)
            os.mkdir(d)
            for name, data in tables.items():
                with open(os.path.join(d, name), "wb") as f:
                    f.write(data)
            statements = []
            while len(statements) < PER_RUN:
                s = mutate(rng, tokens, rng.choice(BASE))
                if safe(s):
                    statements.append(s)
            for k, s in enumerate(statements):
                with open(os.path.join(d, "s%d.sql" % k), "wb") as f:
                    f.write((s + ";\n").encode("latin1"))
            stdin = "".join("@s%d.sql\n" % k for k in range(PER_RUN)) + "exit;\n"
            try:
                p = subprocess.run([dorn, "~"], input=stdin.encode(), cwd=d, capture_output=True,
                                   timeout=30)
            except subprocess.TimeoutExpired:
                failures.append("run %d did not end (statements in %s)" % (run, d))
                continue
            if p.returncode != 0:
                failures.append("run %d ended with status %d (statements in %s)" %
                                (run, p.returncode, d))
            for name, data in tables.items():
                with open(os.path.join(d, name), "rb") as f:
                    if f.read() != data:
                        failures.append("run %d changed %s (statements in %s)" % (run, name, d))
    finally:
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print(f)
    if failures:
        sys.exit(1)
    print("%d runs of %d statements: no crash, hang or damaged table" % (RUNS, PER_RUN))


if __name__ == "__main__":
    main()
