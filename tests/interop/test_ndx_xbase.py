"""Index files written by the engine, read back by other readers.

Usage: test_ndx_xbase.py BUILD_DIR

For character keys of 1, 10 and 100 bytes, numeric keys and date keys, a
seeded run of insertions and deletions (duplicates of equal keys included)
is applied through the engine (the ndx_tool helper), and the same shapes
are built whole from their entries (as CREATE INDEX builds them, sorted,
leaves first); each resulting .ndx file is read by

  * Perl XBase's index reader (XBase::Index), and
  * a reader written here from the file layout alone, which also checks the
    tree's invariants;

both must deliver every entry of an in-memory model, in the same key order
with the same record numbers.  Date keys must be the day numbers computed
here from the calendar rule the index uses.
"""
import os
import random
import struct
import subprocess
import sys
import tempfile

PERL_READER = r'''
use strict;
use XBase::Index;
my ($file, $numeric) = @ARGV;
my $idx = XBase::Index->new($file) or die "cannot open $file\n";
print join(" ", "header", @{$idx}{qw(start_page total_pages key_length
    keys_per_page key_type key_record_length key_string)}), "\n";
$idx->prepare_select;
while (my ($k, $v) = $idx->fetch) {
    if ($numeric) { printf "%.17g %d\n", $k, $v; }
    else { print unpack("H*", $k), " $v\n"; }
}
'''

MONTHS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]


def leap(y):
    return y % 4 == 0 and (y % 100 != 0 or y % 400 == 0)


def day_number(y, m, d):
    days = int((y - 1) * 365.2425)
    for i in range(m - 1):
        days += 29 if i == 1 and leap(y) else MONTHS[i]
    return float(days + d + 1721425)


def read_index(path):
    """Entries of an index file in tree order, checking its invariants."""
    data = open(path, "rb").read()
    root, count = struct.unpack_from("<ii", data, 0)
    key_len, per_page, key_type, entry = struct.unpack_from("<HHHH", data, 12)
    problems = []
    if len(data) != count * 512:
        problems.append("file length %d, page count %d" % (len(data), count))
    if entry != ((key_len + 3) & ~3) + 8:
        problems.append("entry size %d for key length %d" % (entry, key_len))
    seen = set()
    entries = []
    leaf_depths = set()

    def key_of(raw):
        return struct.unpack("<d", raw[:8])[0] if key_type == 1 else raw[:key_len]

    def visit(page, depth, is_root):
        if page in seen or not 0 < page < count or depth > 40:
            problems.append("bad or repeated page %d" % page)
            return None
        seen.add(page)
        base = page * 512
        n = struct.unpack_from("<i", data, base)[0]
        if not 0 <= n <= per_page or (not is_root and n < per_page // 2):
            problems.append("page %d holds %d keys" % (page, n))
            return None
        slots = []
        for s in range(n + 1):
            off = base + 4 + s * entry
            child, rec = struct.unpack_from("<ii", data, off)
            slots.append((child, rec, data[off + 8:off + 8 + key_len]))
        if slots[0][0] == 0:
            leaf_depths.add(depth)
            for child, rec, raw in slots[:n]:
                entries.append((key_of(raw), rec))
            return slots[n - 1][2] if n else None
        last = None
        for s in range(n + 1):
            sub = visit(slots[s][0], depth + 1, False)
            if s < n and sub != slots[s][2]:
                problems.append("page %d: separator %d is not the highest key below it"
                                % (page, s))
            last = sub
        return last

    visit(root, 0, True)
    if len(leaf_depths) > 1:
        problems.append("leaves at depths %s" % sorted(leaf_depths))
    if seen != set(range(1, count)):
        problems.append("pages not in use: %s" % sorted(set(range(1, count)) - seen))
    header = (root, count, key_len, per_page, key_type, entry)
    read_index.levels = max(leaf_depths) + 1 if leaf_depths else 0
    return header, entries, problems


def key_pool(rng, kind, length):
    """The keys a case draws from, how each is stored, and how the tool reads it."""
    if kind == "C":
        alphabet = b"ABCXYZ az09" + bytes([0xE1, 0x80, 0x99])
        pool = []
        for _ in range(max(4, min(300, 40 * length))):
            n = rng.randint(0, length)
            pool.append(bytes(rng.choice(alphabet) for _ in range(n)))
        stored = lambda text: text[:length].ljust(length, b" ")
        word = lambda text: "h:" + text.hex()
    elif kind == "N":
        pool = [rng.randint(-50000, 50000) / 8.0 for _ in range(700)]
        stored = lambda v: v
        word = lambda v: "n:%r" % v
    else:
        pool = []
        for _ in range(600):
            y, m = rng.randint(1850, 2150), rng.randint(1, 12)
            d = rng.randint(1, 29 if m == 2 and leap(y) else MONTHS[m - 1])
            pool.append((y, m, d))
        stored = lambda ymd: day_number(*ymd)
        word = lambda ymd: "d:%04d%02d%02d" % ymd
    return pool, stored, word


def tool_script(rng, path, kind, length, ops, pool, stored, word):
    """The tool's commands for ops random insertions and deletions (mostly
    growing, then mostly shrinking), the answers it must give, and the model
    of the entries left."""
    model = set()
    present = []
    lines = ["create %s %s %d KEY" % (path, kind, length), "open " + path]
    expect = ["create 0", "open 0"]
    for i in range(ops):
        grow = i < ops * 0.8
        if present and rng.random() < (0.2 if grow else 0.6):
            j = rng.randrange(len(present))
            key, rec = present[j]
            present[j] = present[-1]
            present.pop()
            model.discard((stored(key), rec))
            lines.append("del %s %d" % (word(key), rec))
            expect.append("del 0")
        else:
            key, rec = rng.choice(pool), rng.randint(1, 60000)
            if (stored(key), rec) in model:
                continue
            model.add((stored(key), rec))
            present.append((key, rec))
            lines.append("ins %s %d" % (word(key), rec))
            expect.append("ins 0")
    lines.append("close")
    expect.append("close 0")
    return lines, expect, model


def build_script(rng, path, kind, length, count, pool, stored, word):
    """The tool's commands that build an index whole from count entries
    (many sharing a key, added in no order of record number), the answers
    it must give, and the model of its entries."""
    model = set()
    lines = ["gather %s %d" % (kind, length)]
    expect = ["gather 0"]
    records = list(range(1, count + 1))
    rng.shuffle(records)
    for rec in records:
        key = rng.choice(pool)
        model.add((stored(key), rec))
        lines.append("add %s %d" % (word(key), rec))
        expect.append("add 0")
    lines.append("build %s KEY" % path)
    expect.append("build 0")
    return lines, expect, model


def xbase_problems(name, path, numeric, header, want):
    """What XBase::Index reads from the file, against our header and the model:
    whether it could read the file at all, and the differences."""
    perl = subprocess.run(["perl", "-e", PERL_READER, path, "1" if numeric else "0"],
                          capture_output=True, text=True, check=False)
    if perl.returncode != 0:
        return False, ["%s: XBase::Index failed: %s" % (name, perl.stderr.strip())]
    problems = []
    rows = perl.stdout.splitlines()
    h = rows[0].split()
    perl_header = tuple(int(v) for v in h[1:7])
    if perl_header != header or h[7] != "KEY":
        problems.append("%s: XBase header %s, ours %s" % (name, h[1:], header))
    perl_entries = []
    for row in rows[1:]:
        k, v = row.split()
        perl_entries.append((float(k) if numeric else bytes.fromhex(k), int(v)))
    if perl_entries != want:
        first = next((i for i, (a, b) in enumerate(zip(perl_entries, want)) if a != b),
                     min(len(perl_entries), len(want)))
        problems.append("%s: XBase read %d entries, model has %d; first difference at %d"
                        % (name, len(perl_entries), len(want), first))
    return True, problems


def run_case(tool, work, name, kind, length, ops, seed, whole=False):
    """kind: 'C', 'N' or 'D'; whole: the index is built from its entries
    rather than changed entry by entry."""
    rng = random.Random(seed)
    path = os.path.join(work, name + ".ndx")
    numeric = kind in "ND"
    pool, stored, word = key_pool(rng, kind, length)
    script = build_script if whole else tool_script
    lines, expect, model = script(rng, path, kind, length, ops, pool, stored, word)
    out = subprocess.run([tool], input="\n".join(lines) + "\n", capture_output=True,
                         text=True, check=False)
    got = out.stdout.splitlines()
    if got != expect:
        bad = next(i for i, (a, b) in enumerate(zip(got + [""] * len(expect), expect)) if a != b)
        return ["%s: engine status at line %d: %r, wanted %r" %
                (name, bad, got[bad] if bad < len(got) else None, expect[bad])]

    want = sorted(model)
    problems = []
    header, entries, walk_problems = read_index(path)
    problems += ["%s: own reader: %s" % (name, p) for p in walk_problems]
    if entries != want:
        problems.append("%s: own reader found %d entries, model has %d (or order differs)"
                        % (name, len(entries), len(want)))

    read, xbase = xbase_problems(name, path, numeric, header, want)
    problems += xbase
    if not read:
        return problems
    depth_note = "%d pages, %d levels" % (header[1], read_index.levels)
    print("%s: %d entries, %s, XBase and own reader agree with the model%s"
          % (name, len(want), depth_note, "" if not problems else " -- NOT"))
    return problems


def main():
    tool = os.path.join(sys.argv[1], "ndx_tool")
    problems = []
    with tempfile.TemporaryDirectory() as work:
        # The date check itself: the day numbers the index must hold.
        assert day_number(1992, 1, 1) == 2448623
        assert day_number(1904, 12, 31) == day_number(1905, 1, 1) == 2416847
        cases = [("char1", "C", 1, 2500, 11), ("char10", "C", 10, 3000, 12),
                 ("char100", "C", 100, 1200, 13), ("numeric", "N", 8, 5000, 14),
                 ("dates", "D", 8, 4000, 15)]
        for name, kind, length, ops, seed in cases:
            problems += run_case(tool, work, name, kind, length, ops, seed)
        for name, kind, length, ops, seed in cases:
            problems += run_case(tool, work, "built_" + name, kind, length, ops, seed, True)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
