import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'transfer'))
from translib import *

expect_no_error()
# The tables made for the views were gone after each statement.
expect_absent("v.dbf", "v.sqd", "plain.dbf", "plain.sqd", "Plain.dbf")
expect_fields("both", [("A", "C", 6, 0), ("B", "N", 4, 0), ("X", "C", 6, 0)])
expect_rows("both", [("two   ", "   2", "two   ")])
expect_rows("self", [("one   ", "two   ")])
# A view over a view, used beside that view: each is built once.
expect_rows("nested", [("three ", "   3")])
expect_absent("w.dbf", "w.sqd")
