#!/usr/bin/env python3
"""Conditions on indexed columns give the rows a scan gives, in its order.

For several seeds, builds a random table through dorn (numbers with NULLs,
negative values, decimals and many duplicates; texts differing in letter
case, leading and trailing blanks, NULLs; dates), indexes its columns, and
keeps a copy of the directory whose dictionary names no index.  Then runs
the same random conditions -- =, <, <=, >, >=, BETWEEN, IN lists, IS [NOT]
NULL, LIKE and text ranges, the constant on either side, joined by AND, OR
and NOT -- in SELECTs, then in UPDATEs and DELETEs, in both directories and
requires the result files and the tables left behind to be identical.  A
third copy has a record appended behind dorn's back (as another program
would write it), so its indexes no longer agree with the table: it must
answer as the unindexed copy with the same record does.

Usage: test_index_access.py BUILD_DIR
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

SEEDS = range(1, 7)
ROWS = 400
QUERIES = 150
WORDS = ["ab", "AB", "Ab", " ab", "abc", "b", "zz", "q", "ab  x", "m"]


def run_dorn(dorn, work, script):
    """Standard output of a batch run (the statements echoed and their
    results), without the progress dots, which count the rows examined
    and so differ; then the message and error files."""
    with open(os.path.join(work, "q.sql"), "w") as f:
        f.write(script)
    for name in ("msgs.txt", "errs.txt"):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))
    p = subprocess.run([dorn, "~", "q.sql", "msgs.txt", "errs.txt"], cwd=work,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120, check=False)
    out = re.sub(rb"\nWORKING \.*", b"", p.stdout)
    for name in ("msgs.txt", "errs.txt"):
        path = os.path.join(work, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                out += b"== " + name.encode() + b"\n" + f.read()
    return out


def number(rng):
    r = rng.random()
    if r < 0.08:
        return "NULL"
    if r < 0.5:
        return str(rng.randint(-5, 5))
    return "%.1f" % rng.uniform(-50, 50)


def text(rng):
    return "NULL" if rng.random() < 0.08 else "'%s'" % rng.choice(WORDS)


def date(rng):
    if rng.random() < 0.1:
        return "NULL"
    return "'%02d/%02d/%02d'" % (rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 99))


def build_script(rng):
    lines = ["CREATE TABLE t (id NUMERIC(5), n NUMERIC(6,1), c CHAR(6), d DATE, m NUMERIC(6));"]
    for i in range(ROWS):
        lines.append("INSERT INTO t VALUES (%d, %s, %s, %s, %d);"
                     % (rng.randint(0, ROWS // 3), number(rng), text(rng), date(rng), i))
    lines += ["CREATE INDEX ti ON t (id);", "CREATE INDEX tn ON t (n);",
              "CREATE INDEX tc ON t (c);", "CREATE INDEX td ON t (d);",
              "DELETE FROM t WHERE m < 20;"]
    return "\n".join(lines) + "\n"


def constant(rng, column):
    if column in ("id", "n"):
        return str(rng.randint(-8, ROWS // 3 + 3)) if rng.random() < 0.6 else \
            "%.1f" % rng.uniform(-60, 60)
    if column == "c":
        return "'%s'" % rng.choice(WORDS + ["a", "ab   ", "AB "])
    return "'%02d/%02d/%02d'" % (rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 99))


def atom(rng):
    column = rng.choice(["id", "n", "c", "d", "id", "n"])
    kind = rng.random()
    if kind < 0.1:
        return "%s IS %sNULL" % (column, rng.choice(["", "NOT "]))
    if kind < 0.25:
        items = ", ".join(constant(rng, column) for _ in range(rng.randint(1, 5)))
        return "%s %sIN (%s)" % (column, rng.choice(["", "", "NOT "]), items)
    if kind < 0.35:
        return "%s BETWEEN %s AND %s" % (column, constant(rng, column), constant(rng, column))
    if kind < 0.4 and column == "c":
        return "c LIKE '%s%%'" % rng.choice(["a", "A", " ", "z"])
    op = rng.choice(["=", "=", "<", "<=", ">", ">=", "<>"])
    if rng.random() < 0.2:
        return "%s %s %s" % (constant(rng, column), op, column)
    return "%s %s %s" % (column, op, constant(rng, column))


def condition(rng, depth=0):
    r = rng.random()
    if depth > 2 or r < 0.4:
        return atom(rng)
    if r < 0.75:
        return "%s AND %s" % (condition(rng, depth + 1), condition(rng, depth + 1))
    if r < 0.9:
        return "(%s OR %s)" % (condition(rng, depth + 1), condition(rng, depth + 1))
    return "NOT (%s)" % condition(rng, depth + 1)


def without_indexes(src, dst):
    """A copy of the directory whose dictionary names no index."""
    shutil.copytree(src, dst)
    for name in os.listdir(dst):
        if name.lower().endswith(".ndx"):
            os.remove(os.path.join(dst, name))
    sqd = os.path.join(dst, "T.sqd" if os.path.exists(os.path.join(dst, "T.sqd")) else "t.sqd")
    with open(sqd, "rb") as f:
        image = bytearray(f.read())
    for i in range(0, len(image), 13):
        image[i + 1:i + 12] = bytes(11)
    with open(sqd, "wb") as f:
        f.write(image)


def append_record(directory):
    """Adds a record to the table file as another program would: the
    indexes are not told."""
    path = next(os.path.join(directory, n) for n in os.listdir(directory)
                if n.lower() == "t.dbf")
    with open(path, "rb") as f:
        data = bytearray(f.read())
    count = int.from_bytes(data[4:8], "little")
    header = int.from_bytes(data[8:10], "little")
    width = int.from_bytes(data[10:12], "little")
    record = b" " + b"    3" + b"   2.0" + b"ab    " + b"20200101" + b"   999"
    assert len(record) == width, (len(record), width)
    end = header + count * width
    data[end:] = record + b"\x1a"
    data[4:8] = (count + 1).to_bytes(4, "little")
    with open(path, "wb") as f:
        f.write(data)


def compare(dorn, dirs, script, what):
    outs = [run_dorn(dorn, d, script) for d in dirs]
    for d, out in zip(dirs[1:], outs[1:]):
        if out != outs[0]:
            print("FAIL %s: %s and %s differ" % (what, dirs[0], d))
            a, b = outs[0].split(b"\n"), out.split(b"\n")
            for k in range(min(len(a), len(b))):
                if a[k] != b[k]:
                    print("  first difference at line %d:\n  %r\n  %r" % (k, a[k], b[k]))
                    break
            return False
    return True


def one_seed(dorn, root, seed):
    rng = random.Random(seed)
    indexed = os.path.join(root, "idx%d" % seed)
    os.makedirs(indexed)
    run_dorn(dorn, indexed, build_script(rng))
    plain = os.path.join(root, "plain%d" % seed)
    without_indexes(indexed, plain)
    stale = os.path.join(root, "stale%d" % seed)
    shutil.copytree(indexed, stale)
    stale_plain = os.path.join(root, "stale_plain%d" % seed)
    shutil.copytree(plain, stale_plain)
    append_record(stale)
    append_record(stale_plain)

    selects = "".join("SELECT id, n, c, d, m FROM t WHERE %s;\n" % condition(rng)
                      for _ in range(QUERIES))
    ok = compare(dorn, [plain, indexed], selects, "SELECT, seed %d" % seed)
    ok = compare(dorn, [stale_plain, stale], selects, "SELECT on a stale index, seed %d" % seed) \
        and ok
    changes = ""
    for k in range(12):
        if k % 3 == 2:
            changes += "DELETE FROM t WHERE %s;\n" % condition(rng)
        else:
            changes += "UPDATE t SET m = m + %d WHERE %s;\n" % (k + 1, condition(rng))
        changes += "SELECT id, n, c, d, m FROM t WHERE %s;\n" % condition(rng)
    changes += "SELECT id, n, c, d, m FROM t;\n"
    ok = compare(dorn, [plain, indexed], changes, "UPDATE and DELETE, seed %d" % seed) and ok
    return ok


def main():
    dorn = os.path.join(os.path.abspath(sys.argv[1]), "dorn")
    root = tempfile.mkdtemp(prefix="dorn-index-access-")
    try:
        ok = all([one_seed(dorn, root, seed) for seed in SEEDS])
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if not ok:
        sys.exit(1)
    print("index access: %d seeds of %d queries agree" % (len(SEEDS), QUERIES))


if __name__ == "__main__":
    main()
