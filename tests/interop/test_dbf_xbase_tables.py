"""Tables written by Perl's XBase module, opened and read by our engine.

XBase creates and fills tables of every type our engine reads (C, N with
decimals and signs, D, L, blanks, a 254-wide field, 128 fields, 0 and 1000
records, deleted records).  XBase stores the last-update year modulo 100,
so these tables also prove that such headers open with status 0.  The
engine's view (through dbftool dump) must agree with the file's bytes and
with XBase's own reading: names, types, widths, decimals, record count,
deletion flags, raw texts and converted values.

Usage: test_dbf_xbase_tables.py BUILD_DIR
"""

import datetime
import json
import os
import subprocess
import sys
import tempfile
import unittest

BUILD_DIR = None

# Creates a table from a JSON description on standard input; JSON true and
# false (objects in Perl) become 1 and 0, null becomes undef.
PERL_CREATE = r'''
use strict; use warnings; use XBase; use JSON::PP;
local $/; my $d = decode_json(<STDIN>);
my $t = XBase->create(name => $d->{name},
    field_names => [map { $_->[0] } @{$d->{fields}}],
    field_types => [map { $_->[1] } @{$d->{fields}}],
    field_lengths => [map { $_->[2] } @{$d->{fields}}],
    field_decimals => [map { $_->[3] } @{$d->{fields}}]) or die XBase->errstr;
my $i = 0;
for my $row (@{$d->{rows}}) {
    $t->set_record($i++, map { defined $_ && !ref $_ ? $_ : (ref $_ ? ($$_ ? 1 : 0) : undef) } @$row)
        or die $t->errstr;
}
for my $n (@{$d->{deleted}}) { $t->delete_record($n - 1) or die $t->errstr; }
$t->close;
'''

# Reads a table with XBase; values hex-encoded, undef as null.
PERL_DUMP = r'''
use strict; use warnings; use XBase; use JSON::PP;
my $t = XBase->new($ARGV[0]) or die XBase->errstr;
my @records;
for my $i (0 .. $t->last_record) {
    my @r = $t->get_record($i) or die $t->errstr;
    my $del = shift @r;
    push @records, [$del, map { defined $_ ? unpack("H*", $_) : undef } @r];
}
print JSON::PP->new->encode({ count => $t->last_record + 1, records => \@records });
'''


def engine_dump(path):
    """Parses dbftool's dump: header figures, fields, records."""
    out = subprocess.run([os.path.join(BUILD_DIR, 'dbftool'), 'dump', path],
                         check=True, capture_output=True).stdout
    lines = out.split(b'\n')
    info = {'fields': [], 'records': []}
    i = 0
    while i < len(lines) and lines[i]:
        words = lines[i].split(b' ')
        key = words[0].decode()
        if key == 'field':
            info['fields'].append((words[1].decode(), words[2].decode(),
                                   int(words[3]), int(words[4])))
        elif key == 'record':
            raw = lines[i + 1].split(b'\t')
            value = lines[i + 2][len(b'value '):].split(b'\t')
            info['records'].append((int(words[2]), raw, value))
            i += 2
        else:
            info[key] = int(words[1])
        i += 1
    return info


class XBaseTablesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def xbase_create(self, name, fields, rows, deleted=()):
        path = os.path.join(self.dir, name)
        desc = {'name': path, 'fields': fields, 'rows': rows, 'deleted': list(deleted)}
        subprocess.run(['perl', '-e', PERL_CREATE], input=json.dumps(desc).encode(),
                       check=True)
        return path

    def check(self, path, fields, nrows, deleted=()):
        with open(path, 'rb') as f:
            data = f.read()
        today = datetime.date.today()
        self.assertEqual(data[1], today.year % 100, 'XBase stores the year modulo 100')
        header_length = int.from_bytes(data[8:10], 'little')
        record_length = int.from_bytes(data[10:12], 'little')

        e = engine_dump(path)
        self.assertEqual(e['open'], 0)
        self.assertEqual(e['count'], nrows)
        self.assertEqual(e['header'], header_length)
        self.assertEqual(e['reclen'], record_length)
        self.assertEqual(e['widest'], max(f[2] for f in fields))
        self.assertEqual(e['fields'], [tuple(f) for f in fields])
        self.assertEqual(len(e['records']), nrows)

        x = json.loads(subprocess.run(['perl', '-e', PERL_DUMP, path], check=True,
                                      capture_output=True).stdout)
        self.assertEqual(x['count'], nrows)
        for n, ((flag, raw, value), xrec) in enumerate(zip(e['records'], x['records']), 1):
            start = header_length + (n - 1) * record_length
            image = data[start:start + record_length]
            self.assertEqual(flag, 1 if n in deleted else 0, 'record %d' % n)
            self.assertEqual(flag, xrec[0], 'record %d' % n)
            self.assertEqual(image[:1], b'*' if flag else b' ')
            self.assertEqual(b''.join(raw), image[1:], 'record %d' % n)
            for (name, ftype, length, decimals), r, v, xv in zip(fields, raw, value, xrec[1:]):
                where = 'record %d field %s' % (n, name)
                xv = None if xv is None else bytes.fromhex(xv)
                self.assertEqual(len(r), length, where)
                if ftype == 'C':
                    self.assertEqual(r.rstrip(b' '), xv, where)
                elif ftype == 'N':
                    if xv is None:
                        self.assertEqual(r.strip(), b'', where)
                        self.assertEqual(float(v), 0.0, where)
                    else:
                        self.assertEqual(float(v), float(r), where)
                        self.assertEqual(float('%.15g' % float(v)), float(xv), where)
                elif ftype == 'D':
                    if xv is None:
                        self.assertEqual(v, b'  /  /  ', where)
                    else:
                        self.assertEqual(int(r), int(xv), where)
                        self.assertEqual(v, r[4:6] + b'/' + r[6:8] + b'/' + r[2:4], where)
                elif ftype == 'L':
                    self.assertEqual(v, r, where)
                    want = {b'T': b'1', b'F': b'0'}.get(r)
                    self.assertEqual(xv, want, where)

    def test_every_type_with_blanks_signs_and_deletions(self):
        fields = [['NAME', 'C', 10, 0], ['AMOUNT', 'N', 8, 2], ['QTY', 'N', 5, 0],
                  ['BIG', 'N', 19, 4], ['BORN', 'D', 8, 0], ['OK', 'L', 1, 0],
                  ['WIDE', 'C', 254, 0]]
        rows = [
            ['Alice', 12.5, 42, 123456789012.3456, '19930102', True, 'short'],
            ['Bob', -12.25, -7, -0.0001, '19991231', False, 'x' * 254],
            [None, None, None, None, None, None, None],
            ['Zed', 99999.99, 99999, 12345678901.2345, '20000229', True, 'w' * 253],
            ['Min', -9999.99, -9999, -98765432109.8765, '00010101', False, None],
        ]
        path = self.xbase_create('mixed.dbf', fields, rows, deleted=[2, 5])
        self.check(path, fields, len(rows), deleted=[2, 5])

    def test_128_fields(self):
        kinds = [('C', 7, 0), ('N', 9, 3), ('D', 8, 0), ('L', 1, 0)]
        fields = [['F%03d' % i, *kinds[i % 4]] for i in range(128)]
        rows = []
        for r in range(3):
            row = []
            for i, f in enumerate(fields):
                row.append({'C': ('r%dc%d' % (r, i))[:7], 'N': (i - 64) * 1.125 + r,
                            'D': '%04d%02d%02d' % (1980 + i, 1 + i % 12, 1 + i % 28),
                            'L': (i + r) % 2 == 1}[f[1]])
            rows.append(row)
        path = self.xbase_create('wide.dbf', fields, rows, deleted=[3])
        self.check(path, fields, len(rows), deleted=[3])

    def test_no_records(self):
        fields = [['A', 'C', 1, 0], ['B', 'N', 3, 0], ['C', 'D', 8, 0], ['D', 'L', 1, 0]]
        path = self.xbase_create('empty.dbf', fields, [])
        self.check(path, fields, 0)

    def test_thousand_records(self):
        fields = [['ID', 'C', 8, 0], ['N', 'N', 10, 0], ['F', 'N', 12, 3],
                  ['D', 'D', 8, 0], ['L', 'L', 1, 0]]
        start = datetime.date(1990, 1, 1)
        rows = [['ID%05d' % i, (i * 7919) % 100003 - 50000, i / 8 - 60.5,
                 (start + datetime.timedelta(days=i * 13)).strftime('%Y%m%d'),
                 i % 2 == 1] for i in range(1, 1001)]
        deleted = list(range(50, 1001, 50))
        path = self.xbase_create('many.dbf', fields, rows, deleted=deleted)
        self.check(path, fields, len(rows), deleted=deleted)


if __name__ == '__main__':
    BUILD_DIR = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
