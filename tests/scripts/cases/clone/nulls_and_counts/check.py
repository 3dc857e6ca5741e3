import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'transfer'))
from translib import *

expect_no_error()
# Letters from 128 up are copied as they are; a row of NULLs is a row.
expect_rows("c", [("caf\u00e9  ", "x   "), ("      ", "    "), ("kiwi  ", "    ")])
# A count of 0 is stored as 0, not left blank (which would read as NULL).
expect_fields("n", [("G", "C", 1, 0), ("D", "N", 13, 0)])
expect_rows("n", [("a", "            1"), ("b", "            0")])
