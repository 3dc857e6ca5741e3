"""INSERT, UPDATE and DELETE on the tables other programs write, memo text included.

Debian's python3-dbf makes a dBASE III table with a .dbt (0x83), a FoxPro
table with an .fpt (0xF5) and a Visual FoxPro table (0x30) with its binary
fields and nullable ones, all in code page 1252; a dBASE IV table (0x8B)
and its memo file are built byte by byte.  The real binary runs a
UTF-8 command file of INSERT, UPDATE and DELETE against each, and IMPORT
brings a memo longer than any literal (several blocks).  The result is read
back cell for cell by python3-dbfread, by Perl's DBD::XBase and by DORN's
own EXPORT, and the memo file's header must still point past every block a
record uses, also after each write of an INSERT failed in turn.  What DORN
does not write is refused, changing nothing.

Usage: test_foreign_writes.py BUILD_DIR
"""

import datetime
import decimal
import json
import os
import struct
import subprocess
import sys
import unittest

import dbf
import dbfread

from modify_env import Env
from test_foreign_tables import dorn_cell, parse_export, write_dbase

BUILD_DIR = None
MEMO_WIDTH = 254  # what DORN's EXPORT shows of a memo
LONG = "".join(chr(65 + i % 26) for i in range(1500)) + " fin é"

PERL_DUMP = r'''
use strict; use warnings; use XBase; use JSON::PP;
my $t = XBase->new(shift) or die XBase->errstr;
my @recs;
for my $i (0 .. $t->last_record) {
    my @r = $t->get_record($i) or die $t->errstr;
    next if shift @r;
    push @recs, [map { defined $_ ? unpack("H*", $_) : undef } @r];
}
print JSON::PP->new->encode({records => \@recs, names => [$t->field_names],
                             types => [$t->field_types]});
'''

# Each table: its fields (python3-dbf's notation), the rows it starts with,
# and the statements run on it with the rows they leave.
TABLES = {
    "db3m": {
        "kind": "db3",
        "fields": "name C(12); qty N(8,2); born D; ok L; note M",
        "rows": [("Ann", 3.5, datetime.date(1999, 12, 31), True, "first memo"),
                 ("Bob", -2, None, False, "bob's memo"),
                 ("Cy", 1, None, True, "")],
    },
    "fox": {
        "kind": "fp",
        "fields": "name C(12); qty N(8,2); f F(10,3); note M",
        "rows": [("Ann", 3.5, 1.25, "fox memo"), ("Bob", 0, -7.5, "old fox text"),
                 ("Cy", 1, 2, "")],
    },
    "vfp": {
        "kind": "vfp",
        "fields": "name C(12); i I; b B; y Y; t T; n N(6,2) null; note M null; d D; ok L",
        "rows": [("Ann", 42, 3.25, 12.5, datetime.datetime(2021, 5, 6, 7, 8, 9), 1.5,
                  "vfp memo", datetime.date(2020, 1, 2), True),
                 ("Bob", -7, -1e10, -5, None, None, None, None, False),
                 ("Cy", 1, 0, 0, None, 2, "cy memo", None, None)],
    },
}

# The statements every table takes (its name for %s), and what they do to
# the rows: Ann's memo and Bob's change, Cy goes, Dee and Len come.
STATEMENTS = """\
update %(t)s set note = 'Crème brûlée à la française — €5' where name = 'Ann';
update %(t)s set note = '' where name = 'Bob';
delete from %(t)s where name = 'Cy';
insert into %(t)s %(cols)s values (%(vals)s);
import 'long.csv' redirectto %(t)s;
update %(t)s set name = 'Len2' where name = 'Len';
"""
ANN_MEMO = "Crème brûlée à la française — €5"


def insert_for(table):
    """The INSERT of Dee: its columns and values for the table."""
    memo = '"Dee\'s memo: Grüße"'
    if table == "vfp":
        return ("name, i, b, y, t, n, note, d, ok",
                "'Dee', -2147483647, 0.125, 12345678.9012, '1901-01-01 23:59:59', null, "
                "%s, '02/29/2024', 'T'" % memo)
    if table == "fox":
        return "name, qty, f, note", "'Dee', 12.25, -0.5, %s" % memo
    if table == "db4":
        return "name, note", "'Dee', %s" % memo
    return "name, qty, born, ok, note", "'Dee', 12.25, '02/29/2024', 'T', %s" % memo


def long_csv(table):
    names = {"vfp": ["NAME", "I", "B", "Y", "T", "N", "NOTE", "D", "OK"],
             "fox": ["NAME", "QTY", "F", "NOTE"],
             "db4": ["NAME", "NOTE"],
             "db3m": ["NAME", "QTY", "BORN", "OK", "NOTE"]}[table]
    values = {"NAME": "Len", "QTY": "1", "F": "1", "I": "1", "B": "1", "Y": "1",
              "T": "2000-01-01 00:00:00", "N": "1", "D": "01/01/2000", "BORN": "01/01/2000",
              "OK": "F", "NOTE": '"%s"' % LONG}
    return ",".join(names) + "\n" + ",".join(values[n] for n in names) + "\n"


def plain(value):
    """A value of any reader made comparable: None for no value, floats
    rounded, datetimes as text."""
    if value is None or value == "":
        return None
    if isinstance(value, bool):
        return value
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(value, datetime.date):
        return value.strftime("%Y%m%d")
    if isinstance(value, (int, float, decimal.Decimal)):
        return round(float(value), 4)
    return value.rstrip(" ")


def expected(table):
    """The rows the statements leave, as plain values by column name."""
    rows = {
        "vfp": [["Ann", 42, 3.25, 12.5, "2021-05-06 07:08:09", 1.5, ANN_MEMO, "20200102",
                 True],
                ["Bob", -7, -1e10, -5, None, None, None, None, False],
                ["Dee", -2147483647, 0.125, 12345678.9012, "1901-01-01 23:59:59", None,
                 "Dee's memo: Grüße", "20240229", True],
                ["Len2", 1, 1, 1, "2000-01-01 00:00:00", 1, LONG, "20000101", False]],
        "fox": [["Ann", 3.5, 1.25, ANN_MEMO], ["Bob", 0, -7.5, None],
                ["Dee", 12.25, -0.5, "Dee's memo: Grüße"], ["Len2", 1, 1, LONG]],
        "db4": [["Ann", ANN_MEMO], ["Bob", None], ["Dee", "Dee's memo: Grüße"], ["Len2", LONG]],
        "db3m": [["Ann", 3.5, "19991231", True, ANN_MEMO], ["Bob", -2, None, False, None],
                 ["Dee", 12.25, "20240229", True, "Dee's memo: Grüße"],
                 ["Len2", 1, "20000101", False, LONG]],
    }[table]
    return [[plain(v) for v in r] for r in rows]


def shown(row):
    """A row as DORN's EXPORT writes it: a logical as T or F, a date as
    MM/DD/YYYY."""
    cells = []
    for v in row:
        if isinstance(v, bool):
            v = "T" if v else "F"
        elif isinstance(v, str) and len(v) == 8 and v.isdigit():
            v = "%s/%s/%s" % (v[4:6], v[6:8], v[:4])
        cells.append(v)
    return cells


def make_db4(directory):
    """A dBASE IV table with its memo file, as dBASE IV writes them (the
    block size at offset 20; dbfread takes it to be 512)."""
    def block(text):
        data = b"\xff\xff\x08\x00" + struct.pack("<I", 8 + len(text)) + text
        return data.ljust(512, b"\0")
    memo = struct.pack("<I16xH", 4, 512).ljust(512, b"\0")
    memo += block(b"first memo") + block(b"bob's memo") + block(b"cy memo")
    records = [b"Ann         " + b"         1", b"Bob         " + b"         2",
               b"Cy          " + b"         3"]
    path = os.path.join(directory, "db4.dbf")
    write_dbase(path, 0x8B, [("NAME", "C", 12), ("NOTE", "M", 10)], records, memo)
    with open(path, "r+b") as f:  # language driver: code page 1252
        f.seek(29)
        f.write(b"\x03")


def write_visual_foxpro(path, version, fields):
    """An empty Visual FoxPro table of (name, type, offset, length, decimals,
    flags) fields, with its 263-byte backlink; returns its header length."""
    header_length = 32 + 32 * len(fields) + 1 + 263
    record_length = 1 + sum(f[3] for f in fields)
    head = struct.pack("<BBBBIHH20x", version, 124, 5, 17, 0, header_length, record_length)
    descriptors = b"".join(struct.pack("<11scIBBB13x", n.encode(), t.encode(), o, w, d, flags)
                           for n, t, o, w, d, flags in fields)
    with open(path, "wb") as f:
        f.write(head + descriptors + b"\r" + b"\0" * 263 + b"\x1a")
    return header_length


def make_tables(directory):
    for name, layout in TABLES.items():
        t = dbf.Table(os.path.join(directory, name), layout["fields"], dbf_type=layout["kind"],
                      codepage="cp1252")
        t.open(dbf.READ_WRITE)
        for row in layout["rows"]:
            t.append(row)
        t.close()
    make_db4(directory)


def perl_rows(path):
    p = subprocess.run(["perl", "-e", PERL_DUMP, path], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    if p.returncode != 0:
        raise AssertionError("Perl XBase cannot read %s: %s" % (path, p.stderr.decode()))
    dump = json.loads(p.stdout)
    rows = []
    for rec in dump["records"]:
        row = []
        for name, typ, hexval in zip(dump["names"], dump["types"], rec):
            if name.upper() == "_NULLFLAGS":
                continue
            row.append(perl_value(typ, None if hexval is None else bytes.fromhex(hexval)))
        rows.append(row)
    return rows


def perl_value(typ, raw):
    """XBase's value as plain(): it gives I unsigned, Y in ten-thousandths
    and T in seconds of the Unix epoch (day 0 being no datetime)."""
    if raw is None:
        return None
    text = raw.decode("cp1252")
    if typ in ("C", "M"):
        return plain(text)
    if typ == "L":
        return {"1": True, "0": False}.get(text.strip())
    if typ == "D":
        return text.strip() or None
    number = float(text) if text.strip() else None
    if number is None:
        return None
    if typ == "I" and number >= 2 ** 31:
        number -= 2 ** 32
    if typ == "Y":
        number /= 10000
    if typ == "T":
        if number == (0 - 2440588) * 86400:
            return None
        return (datetime.datetime(1970, 1, 1) +
                datetime.timedelta(seconds=number)).strftime("%Y-%m-%d %H:%M:%S")
    return round(number, 4)


def dbfread_rows(path, dbase4=False):
    """dbfread's rows.  Its dBASE IV memos run 8 bytes long: it takes the
    block's length to leave out the 8-byte block header, which the length
    counts, and so reads the zero bytes after the text too (they are cut)."""
    rows = []
    for r in dbfread.DBF(path, encoding="cp1252", char_decode_errors="strict"):
        row = []
        for k, v in r.items():
            if k == "_NULLFLAGS":
                continue
            if dbase4 and isinstance(v, str) and v.endswith("\0" * 8):
                v = v[:-8]
            row.append(plain(v))
        rows.append(row)
    return rows


def memo_pointers(path, table):
    """The block number in each live record's memo field."""
    t = dbfread.DBF(path, encoding="cp1252", raw=True)
    field = [f for f in t.fields if f.type == "M"][0]
    blocks = []
    for r in t:
        raw = r[field.name]
        blocks.append(struct.unpack("<I", raw)[0] if len(raw) == 4 else int(raw.strip() or 0))
    return blocks


class ForeignWrites(unittest.TestCase):
    def setUp(self):
        self.env = Env(BUILD_DIR)
        make_tables(self.env.dir)

    def tearDown(self):
        self.env.close()

    def run_utf8(self, sql):
        """Runs a UTF-8 command file; returns (messages, errors)."""
        with open(self.env.path("cmds.sql"), "w", encoding="utf-8") as f:
            f.write(sql)
        for name in ("msgs.txt", "errs.txt"):
            if os.path.exists(self.env.path(name)):
                os.remove(self.env.path(name))
        subprocess.run([self.env.dorn, "~", "cmds.sql", "msgs.txt", "errs.txt", "", "1"],
                       cwd=self.env.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=300)
        return self.env.read("msgs.txt"), self.env.read("errs.txt")

    def exported(self, table):
        msgs, errs = self.run_utf8("export %s redirectto out;\n" % table)
        self.assertEqual(errs, "", msgs)
        with open(self.env.path("out.dat"), encoding="cp1252") as f:
            return [[dorn_cell(v) for v in parse_export(line.rstrip("\n"))] for line in f]

    def contents(self):
        files = {}
        for n in sorted(os.listdir(self.env.dir)):
            if n.split(".")[-1] in ("dbf", "dbt", "fpt"):
                with open(self.env.path(n), "rb") as f:
                    files[n] = f.read()
        return files

    def check_memo_header(self, table):
        """Every record's memo lies before the next free block the header names."""
        path = self.env.path(table + ".dbf")
        ext = ".fpt" if table in ("fox", "vfp") else ".dbt"
        with open(self.env.path(table + ext), "rb") as f:
            memo = f.read()
        if ext == ".fpt":
            next_free, size = struct.unpack(">I", memo[:4])[0], struct.unpack(">H", memo[6:8])[0]
        else:
            next_free = struct.unpack("<I", memo[:4])[0]
            size = struct.unpack("<H", memo[20:22])[0] if table == "db4" else 512
        self.assertGreaterEqual(next_free * size, len(memo))
        for block in memo_pointers(path, table):
            self.assertLess(block, next_free)

    def test_changes_read_back_the_same_in_every_reader(self):
        for table in ("db3m", "fox", "vfp", "db4"):
            with self.subTest(table=table):
                with open(self.env.path("long.csv"), "w", encoding="cp1252") as f:
                    f.write(long_csv(table))
                cols, vals = insert_for(table)
                before = memo_pointers(self.env.path(table + ".dbf"), table)
                msgs, errs = self.run_utf8(STATEMENTS % {"t": table, "cols": cols,
                                                         "vals": vals})
                self.assertEqual(errs, "", msgs)
                want = expected(table)
                path = self.env.path(table + ".dbf")
                self.assertEqual(dbfread_rows(path, table == "db4"), want)
                self.assertEqual(perl_rows(path), want)
                # EXPORT writes at least a memo's first MEMO_WIDTH characters.
                got = self.exported(table)
                at = 6 if table == "vfp" else len(want[0]) - 1  # the memo column
                def others(row):
                    return row[:at] + row[at + 1:]
                self.assertEqual([others(r) for r in got], [others(shown(r)) for r in want])
                for row, full in zip(got, want):
                    text, memo = row[at], full[at]
                    if memo is None:
                        self.assertIsNone(text)
                        continue
                    self.assertTrue(memo.startswith(text), text)
                    self.assertGreaterEqual(len(text), min(len(memo.rstrip(" ")), MEMO_WIDTH))
                self.check_memo_header(table)
                # Ann's memo went into new blocks; the ones it had stay.
                self.assertGreater(memo_pointers(path, table)[0], before[0])

    def test_header_bytes_stay_and_the_count_and_date_move(self):
        path = self.env.path("vfp.dbf")
        with open(path, "rb") as f:
            head = f.read()
        # The nullable columns left out are NULL: their _NullFlags bits set,
        # a memo number of 0.
        msgs, errs = self.run_utf8("insert into vfp name, i, b, y, t, d, ok values "
                                   "('Eve', 1, 1, 1, '', '', 'F');\n")
        self.assertEqual(errs, "", msgs)
        eve = ["Eve", 1, 1, 1, None, None, None, None, False]
        self.assertEqual(dbfread_rows(path)[-1], eve)
        self.assertEqual(perl_rows(path)[-1], eve)
        record = list(dbfread.DBF(path, raw=True))[-1]
        self.assertEqual(record["_NULLFLAGS"], b"\x03\x00")
        self.assertEqual(record["NOTE"], b"\0\0\0\0")
        with open(path, "rb") as f:
            after = f.read()
        header_length = struct.unpack("<H", head[8:10])[0]
        self.assertEqual(after[0], head[0])
        self.assertEqual(struct.unpack("<I", after[4:8])[0], 4)
        today = datetime.date.today()
        self.assertEqual(tuple(after[1:4]), (today.year - 1900, today.month, today.day))
        # Language driver, flags, descriptors and the backlink unchanged,
        # also by the pack of a DELETE, which copies the table.
        self.assertEqual(after[8:header_length], head[8:header_length])
        msgs, errs = self.run_utf8("delete from vfp where name = 'Ann';\n")
        self.assertEqual(errs, "", msgs)
        with open(path, "rb") as f:
            packed = f.read()
        self.assertEqual(packed[0], head[0])
        self.assertEqual(struct.unpack("<I", packed[4:8])[0], 3)
        self.assertEqual(packed[8:header_length], head[8:header_length])

    def test_varchar_keeps_its_length_and_null_flags(self):
        # A 0x32 table: C, a nullable N(5,1) (bit 0 of _NullFlags) and a V of 6
        # whose length bit is bit 1.  dbfread and XBase do not know V, so
        # the bytes are stated here.
        header_length = write_visual_foxpro(
            self.env.path("vc.dbf"), 0x32,
            [("A", "C", 1, 1, 0, 0), ("N", "N", 2, 5, 1, 2), ("V", "V", 7, 6, 0, 0),
             ("_NullFlags", "0", 13, 1, 0, 5)])
        msgs, errs = self.run_utf8("insert into vc a, n, v values ('x', 1.5, 'ab');\n"
                                   "insert into vc a, n, v values ('y', null, 'abcdef');\n"
                                   "insert into vc a, v values ('z', 'abcdefgh');\n"
                                   "update vc set v = 'q', n = 2 where a = 'y';\n")
        self.assertEqual(errs, "", msgs)
        with open(self.env.path("vc.dbf"), "rb") as f:
            body = f.read()[header_length:]
        self.assertEqual(body, b" x  1.5ab\0\0\0\x02\x02"   # short: length in the last byte
                               b" y  2.0q\0\0\0\0\x01\x02"  # bit 0 cleared again
                               b" z     abcdef\x01"         # full width, cut; N left NULL
                               b"\x1a")
        self.assertEqual(self.exported("vc"), [["x", 1.5, "ab"], ["y", 2.0, "q"],
                                               ["z", None, "abcdef"]])

    def test_a_failed_write_leaves_every_row_and_the_memo_header_sound(self):
        # Each write of the INSERT fails in turn: the memo's blocks, the
        # memo header, the record, the record count.  The table keeps its
        # rows; blocks that reached the memo file before a later write
        # failed stay unused, with the header past them.
        path = self.env.path("vfp.dbf")
        with open(path, "rb") as f:
            table_before = f.read()
        rows_before = dbfread_rows(path)
        sql = ("insert into vfp name, i, b, y, t, n, note, d, ok values "
               "('Eve', 1, 1, 1, '', 1, 'a memo of Eve', '', 'F');\n")
        for n in range(1, 20):
            with self.subTest(write=n):
                _, errs, _ = self.env.run(sql, file_faults="write:%d" % n)
                if errs == "":  # past the statement's writes (the date stamp at most)
                    break
                self.assertEqual(errs.split("\n")[0], "7", errs)
                with open(path, "rb") as f:
                    # A failed append puts the end-of-file byte back.
                    self.assertIn(f.read(), (table_before, table_before + b"\x1a"))
                self.assertEqual(dbfread_rows(path), rows_before)
                self.check_memo_header("vfp")
        self.assertGreater(n, 4)
        self.assertEqual(dbfread_rows(path)[-1][6], "a memo of Eve")

    def test_values_that_cannot_be_stored_change_nothing(self):
        before = self.contents()
        cases = [
            ("update db3m set note = 'Ωmega' where name = 'Ann';", "185"),
            ("insert into fox name, qty, f, note values ('Z', 1, 1, 'Ωmega');", "185"),
            # The memo is stored before the value that is refused.
            ("insert into vfp name, note, i, b, y, t, n, d, ok values "
             "('Z', 'x', 3000000000, 1, 1, '', 1, '', 'F');", None),
            ("update vfp set t = '2021-02-30 10:00:00' where name = 'Ann';", None),
            ("create index ix on vfp (i);", "180"),
        ]
        for statement, number in cases:
            with self.subTest(statement=statement):
                _, errs = self.run_utf8(statement + "\n")
                self.assertNotEqual(errs, "")
                if number:
                    self.assertEqual(errs.split("\n")[0], number, errs)
                self.assertEqual(self.contents(), before)

    def test_layouts_and_fields_not_written_are_refused(self):
        # A picture field; an I field that numbers itself (flags 0x0C); a
        # dBASE IV table with a production index; a table whose memo file
        # is gone.
        t = dbf.Table(self.env.path("pics"), "name C(5); p P", dbf_type="vfp")
        t.open(dbf.READ_WRITE)
        t.append(("a", b""))
        t.close()
        write_visual_foxpro(self.env.path("auto.dbf"), 0x31,
                            [("NAME", "C", 1, 5, 0, 0), ("ID", "I", 6, 4, 0, 0x0C)])
        with open(self.env.path("db4.dbf"), "r+b") as f:
            f.seek(28)
            f.write(b"\x01")
        os.remove(self.env.path("fox.fpt"))
        before = self.contents()
        cases = [("pics", "pics.dbf, a field of type P"),
                 ("auto", "auto.dbf, a field of type I that numbers itself"),
                 ("db4", "db4.dbf, a production index file (.mdx or .cdx) DORN does not keep"),
                 ("fox", "fox.dbf, a memo file that is missing or damaged")]
        for table, why in cases:
            for statement in ("insert into %s name values ('b');", "update %s set name = 'x';",
                              "delete from %s;"):
                with self.subTest(statement=statement % table):
                    _, errs = self.run_utf8(statement % table + "\n")
                    self.assertEqual(errs.split("\n")[:2], [
                        "180", "DORN can read this table but cannot change it safely: " + why])
        self.assertEqual(self.contents(), before)


def main():
    global BUILD_DIR
    BUILD_DIR = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]], verbosity=1)


if __name__ == "__main__":
    main()
