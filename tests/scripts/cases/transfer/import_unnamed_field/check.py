import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from translib import *

# The table's header names only the first of its two fields; the second
# field has no name, so the table has one column.  IMPORT fills that column
# of each new record, leaves the unnamed field blank, and keeps the
# header's two fields.
expect_no_error()
with open(find_file("t.dbf"), "rb") as f:
    data = f.read()
if data[32:32 + 11] != b"A" + bytes(10) or data[64:64 + 11] != bytes(11):
    fail("field names changed: %r" % data[32:96])
header_length = data[8] | data[9] << 8
if header_length != 97 or data[4] != 3:
    fail("header length %d, record count %d" % (header_length, data[4]))
records = data[header_length:header_length + 3 * 7]
if records != b" p  q   x      z     ":
    fail("records %r" % records)
