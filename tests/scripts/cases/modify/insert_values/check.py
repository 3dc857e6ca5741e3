import sys, os
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from modlib import expect_rows
expect_rows("t", {}, [
    {"A": "x", "B": 12.5, "C": "19930102", "D": "T"},
    {"A": "y", "B": None, "C": None, "D": None},
    {"A": "z", "B": None, "C": None, "D": None},
    {"A": "w", "B": -3.14, "C": None, "D": None},
    {"A": "it's", "B": 0.0, "C": "20240209", "D": "F"},
])
raw = open("t.dbf", "rb").read()
if b"19000000" not in raw:
    sys.exit("the NULL date is not stored as 19000000")
