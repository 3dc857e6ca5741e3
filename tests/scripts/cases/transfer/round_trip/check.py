import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from translib import *

expect_no_error()
# The rows come back whole, the year 2023 with its century.
expect_rows("u", [
    ("abc       ", " 12.50", "20230115", "T"),
    ("it is     ", " -0.00", "19000000", "F"),
    ('xy        ', " -3.00", "19991231", "N"),
])
if open("out.dat", "rb").read() != open(find_file("out2.dat"), "rb").read():
    fail("the second export differs from the first")
