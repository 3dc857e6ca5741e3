# g.dbf is written as other programs write tables: a numeric field of 24
# characters with 15 decimals, and a code page mark in header byte 29.
# Every DELETE packs it into a table of the same layout; CREATE CLONE and a
# view copy the wide column with its width.
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "transfer"))
from translib import expect_no_error, fail, fields, rows

expect_no_error()
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "setup", "g.dbf"), "rb") as f:
    before = f.read()
with open("g.dbf", "rb") as f:
    after = f.read()
header = 32 + 2 * 32 + 1
# Apart from the date of the last change and the record count, the header
# and the field descriptors are the table's own, byte for byte.
if after[0] != before[0] or after[8:header] != before[8:header]:
    fail("header changed:\n%r\n%r" % (before[:header], after[:header]))
if rows("g") != [("a         ", "       1.000000000000000"),
                 ("d         ", "      12.125000000000000")]:
    fail("rows of g: %r" % rows("g"))
if len(after) != header + 2 * 35 + 1:
    fail("g.dbf holds %d bytes" % len(after))
if fields("c") != [("NAME", "C", 10, 0), ("VAL", "N", 24, 15)]:
    fail("fields of c: %r" % fields("c"))
if rows("c") != rows("g"):
    fail("rows of c: %r" % rows("c"))
if any(n.startswith("&&") for n in os.listdir(".")):
    fail("a work file was left behind: %r" % os.listdir("."))
