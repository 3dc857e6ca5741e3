# The last record of a table is the one the statement read last: after it
# is marked, the pack must still leave it out (here it was kept, live).
import sys, os
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from modlib import expect_rows
expect_rows("t", {"tn": "name"}, [
    {"NAME": "a", "QTY": 1.0},
    {"NAME": "b", "QTY": 2.0},
])
expect_rows("one", {}, [])
with open("one.dbf", "rb") as f:
    if f.read()[4] != 0:
        sys.exit("one.dbf still counts a record")
