# Zero is a FLOAT value and NULL a blank logical, whichever statement
# writes them: INSERT, UPDATE (a NULL logical copied too), INSERT ...
# SELECT and IMPORT.
import sys, os
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from modlib import expect_rows
f = [
    {"X": 0.0, "OK": None, "N": 1.0, "W": 2.0},
    {"X": 0.0, "OK": None, "N": 2.0, "W": 0.0},
    {"X": 2.5, "OK": "T", "N": 3.0, "W": 1.0},
]
expect_rows("f", {}, f)
expect_rows("g", {}, f[:2] + f)
