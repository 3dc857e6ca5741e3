import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'transfer'))
from translib import *

expect_no_error()
expect_fields("big", [("NAME", "C", 8, 0), ("QTY", "N", 5, 1)])
expect_rows("big", [("pear    ", " 12.0"), ("plum    ", " 30.0")])
# Every column of a clone admits NULL: the dictionary is all zero.
if open(find_file("big.sqd"), "rb").read() != bytes(1664):
    fail("big.sqd is not an all-nullable dictionary")
# An aggregate column is 5 characters wider; MIN and MAX of a text or a
# date keep the column's type; COUNT(*) gives a column named "*".
expect_fields("s", [("QTY", "N", 10, 1)])
expect_rows("s", [("      52.0",)])
expect_fields("m", [("TOP", "C", 13, 0), ("D", "D", 8, 0), ("*", "N", 13, 0)])
expect_rows("m", [("plum         ", "19900101", "            4")])
expect_rows("dist", [("fig     ", "  5.0"), ("pear    ", " 12.0"), ("plum    ", " 30.0")])
expect_fields("grp", [("G", "C", 2, 0), ("TOTAL", "N", 10, 1)])
expect_rows("grp", [("a ", "      42.0")])
expect_rows("k", [("plum    ", "pear    ")])
expect_rows("none", [])
expect_rows("after", [("plum    ",)])
