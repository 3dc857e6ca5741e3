"""Tables written by our engine, read by two independent dBASE readers.

The engine (through the dbftool helper) creates and fills tables of every
field type: characters with code-page-437 letters, numbers with decimals
and signs, dates, logicals, blank values, a 254-wide character field, 128
fields, 0 and 1000 records, and records marked deleted.  Each table is then
read by Debian's python3-dbfread and by Perl's XBase module, and every
field name, type, width, decimal count, record count, deletion flag and
value must be what the engine was asked to store.

Usage: test_dbf_engine_tables.py BUILD_DIR
"""

import datetime
import json
import os
import subprocess
import sys
import tempfile
import unittest

import dbfread

BUILD_DIR = None

# Reads a table with Perl's XBase and prints it as JSON; every defined
# value is hex-encoded so that no byte is reinterpreted on the way.
PERL_DUMP = r'''
use strict; use warnings; use XBase; use JSON::PP;
my $t = XBase->new($ARGV[0]) or die XBase->errstr;
my @records;
for my $i (0 .. $t->last_record) {
    my @r = $t->get_record($i) or die $t->errstr;
    my $del = shift @r;
    push @records, [$del, map { defined $_ ? unpack("H*", $_) : undef } @r];
}
print JSON::PP->new->canonical->encode({
    names => [$t->field_names], types => [$t->field_types],
    lengths => [map { $_ + 0 } $t->field_lengths],
    decimals => [map { $_ + 0 } $t->field_decimals],
    count => $t->last_record + 1, records => \@records });
'''


def perl_read(path):
    out = subprocess.run(['perl', '-e', PERL_DUMP, path], check=True,
                         capture_output=True).stdout
    data = json.loads(out)
    for r in data['records']:
        for i in range(1, len(r)):
            if r[i] is not None:
                r[i] = bytes.fromhex(r[i])
    return data


class Field:
    def __init__(self, name, ftype, length=0, decimals=0):
        self.name, self.type, self.decimals = name, ftype, decimals
        self.length = {'D': 8, 'L': 1}.get(ftype, length)


def stored_text(field, value):
    """The bytes the engine must store for a value (None = blank)."""
    if value is None:
        return b' ' * field.length
    if field.type == 'C':
        return value.encode('cp437')[:field.length].ljust(field.length)
    if field.type == 'N':
        return ('%*.*f' % (field.length, field.decimals, value)).encode()
    if field.type == 'D':
        return ('%04d%02d%02d' % (value.year, value.month, value.day)).encode()
    if field.type == 'L':
        return value[0].upper().encode()
    raise ValueError(field.type)


def script_value(field, value):
    """A value as the dbftool script spells it."""
    if value is None:
        return '='
    if field.type == 'N':
        return repr(value)
    if field.type == 'D':
        # Typed dates, as a user gives them: MM/DD/YYYY, one-digit parts.
        return '%d/%d/%04d' % (value.month, value.day, value.year)
    return value


class EngineTablesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def make(self, name, fields, rows, deleted=()):
        path = os.path.join(self.dir, name)
        lines = ['\t'.join(['field', f.name, f.type, str(f.length), str(f.decimals)])
                 for f in fields]
        for row in rows:
            lines.append('\t'.join(['row'] + [script_value(f, v) for f, v in zip(fields, row)]))
        lines += ['delete\t%d' % n for n in deleted]
        script = ('\n'.join(lines) + '\n').encode('cp437')
        subprocess.run([os.path.join(BUILD_DIR, 'dbftool'), 'create', path],
                       input=script, check=True)
        return path

    def check(self, path, fields, rows, deleted=()):
        """Both readers see exactly fields and rows, with deleted marked."""
        # Raw layout: our own bytes, checked without any reader.
        with open(path, 'rb') as f:
            data = f.read()
        header_length = 32 * len(fields) + 33
        record_length = 1 + sum(f.length for f in fields)
        self.assertEqual(data[0], 3)
        self.assertEqual(int.from_bytes(data[4:8], 'little'), len(rows))
        self.assertEqual(len(data), header_length + len(rows) * record_length + 1)
        self.assertEqual(data[-1], 0x1A)
        for n, row in enumerate(rows, 1):
            start = header_length + (n - 1) * record_length
            image = data[start:start + record_length]
            self.assertEqual(image[:1], b'*' if n in deleted else b' ')
            self.assertEqual(image[1:], b''.join(stored_text(f, v) for f, v in zip(fields, row)))

        # python3-dbfread
        table = dbfread.DBF(path, encoding='cp437', load=True, char_decode_errors='strict')
        self.assertEqual(table.header.numrecords, len(rows))
        self.assertEqual(table.header.headerlen, header_length)
        self.assertEqual(table.header.recordlen, record_length)
        self.assertEqual([(f.name, f.type, f.length, f.decimal_count) for f in table.fields],
                         [(f.name, f.type, f.length, f.decimals) for f in fields])
        want_active = [self.dbfread_values(fields, r)
                       for n, r in enumerate(rows, 1) if n not in deleted]
        want_deleted = [self.dbfread_values(fields, r)
                        for n, r in enumerate(rows, 1) if n in deleted]
        self.assertEqual([list(r.values()) for r in table.records], want_active)
        self.assertEqual([list(r.values()) for r in table.deleted], want_deleted)

        # Perl XBase
        x = perl_read(path)
        self.assertEqual(x['names'], [f.name for f in fields])
        self.assertEqual(x['types'], [f.type for f in fields])
        self.assertEqual(x['lengths'], [f.length for f in fields])
        self.assertEqual(x['decimals'], [f.decimals for f in fields])
        self.assertEqual(x['count'], len(rows))
        self.assertEqual(len(x['records']), len(rows))
        for n, (row, got) in enumerate(zip(rows, x['records']), 1):
            self.assertEqual(got[0], 1 if n in deleted else 0, 'record %d' % n)
            for f, v, g in zip(fields, row, got[1:]):
                self.assertEqual(self.xbase_value(f, g), self.expected_xbase(f, v),
                                 'record %d field %s' % (n, f.name))

    @staticmethod
    def dbfread_values(fields, row):
        out = []
        for f, v in zip(fields, row):
            text = stored_text(f, v)
            if f.type == 'C':
                out.append(text.decode('cp437').rstrip(' '))
            elif f.type == 'N':
                out.append(None if v is None else
                           (float(text) if f.decimals else int(text)))
            elif f.type == 'D':
                out.append(v)
            elif f.type == 'L':
                out.append(None if v is None else v[0] in 'TtYy')
        return out

    @staticmethod
    def xbase_value(f, got):
        if got is None:
            return None
        if f.type == 'N':
            return float(got)
        if f.type == 'D':
            return int(got)  # XBase reads dates as numbers: 00010101 is 10101
        return got

    @staticmethod
    def expected_xbase(f, v):
        text = stored_text(f, v)
        if f.type == 'C':
            return text.rstrip(b' ')
        if v is None:
            return None
        if f.type == 'N':
            # XBase hands numbers over as Perl prints them: 15 digits.
            return float('%.15g' % float(text))
        if f.type == 'D':
            return int(text)
        if f.type == 'L':
            return b'1' if v[0] in 'TtYy' else b'0'
        raise ValueError(f.type)

    def test_every_type_with_blanks_signs_and_deletions(self):
        fields = [Field('NAME', 'C', 10), Field('AMOUNT', 'N', 8, 2), Field('QTY', 'N', 5),
                  Field('BIG', 'N', 19, 4), Field('BORN', 'D'), Field('OK', 'L'),
                  Field('WIDE', 'C', 254)]
        d = datetime.date
        rows = [
            ['Alice', 12.5, 42, 123456789012.3456, d(1993, 1, 2), 'T', 'short'],
            ['Bob', -12.25, -7, -0.0001, d(1999, 12, 31), 'f', 'x' * 254],
            [None, None, None, None, None, None, None],
            ['\u00e9t\u00e9 \u00c7a', 0.0, 0, 0.0, d(2000, 2, 29), 'y', '\u2591\u2592\u2593'],
            ['Max', 99999.99, 99999, 12345678901.2345, d(2026, 12, 22), 'N', 'w' * 253],
            ['Min', -9999.99, -9999, -98765432109.8765, d(1, 1, 1), 'Y', None],
            ['Tenchars10', 1.0, 1, 1.0, d(9999, 12, 31), 'F', 'end'],
        ]
        path = self.make('MIXED.DBF', fields, rows, deleted=[3, 6])
        self.check(path, fields, rows, deleted=[3, 6])

    def test_128_fields(self):
        kinds = [('C', 7, 0), ('N', 9, 3), ('D', 0, 0), ('L', 0, 0)]
        fields = [Field('F%03d' % i, *kinds[i % 4]) for i in range(128)]
        rows = []
        for r in range(3):
            row = []
            for i, f in enumerate(fields):
                if f.type == 'C':
                    row.append(('r%dc%d' % (r, i))[:7])
                elif f.type == 'N':
                    row.append(round((i - 64) * 1.125 + r, 3))
                elif f.type == 'D':
                    row.append(datetime.date(1980 + i % 40, 1 + i % 12, 1 + i % 28))
                else:
                    row.append('T' if (i + r) % 2 else 'F')
            rows.append(row)
        path = self.make('WIDE.DBF', fields, rows, deleted=[2])
        self.check(path, fields, rows, deleted=[2])

    def test_no_records(self):
        fields = [Field('A', 'C', 1), Field('B', 'N', 3), Field('C', 'D'), Field('D', 'L')]
        path = self.make('EMPTY.DBF', fields, [])
        self.check(path, fields, [])

    def test_thousand_records(self):
        fields = [Field('ID', 'C', 8), Field('N', 'N', 10), Field('F', 'N', 12, 3),
                  Field('D', 'D'), Field('L', 'L')]
        start = datetime.date(1990, 1, 1)
        rows = [['ID%05d' % i, (i * 7919) % 100003 - 50000, i / 8 - 60.5,
                 start + datetime.timedelta(days=i * 13), 'TF'[i % 2]]
                for i in range(1, 1001)]
        deleted = list(range(97, 1001, 97))
        path = self.make('MANY.DBF', fields, rows, deleted=deleted)
        self.check(path, fields, rows, deleted=deleted)


if __name__ == '__main__':
    BUILD_DIR = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
