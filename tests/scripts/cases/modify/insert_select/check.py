import sys, os
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from modlib import expect_rows
expect_rows("dst", {"dd": "d"}, [
    {"NAME": "a", "QTY": 1.0, "D": "20240102"},
    {"NAME": "b", "QTY": 2.0, "D": None},
    {"NAME": "c", "QTY": 3.0, "D": "19930304"},
    {"NAME": "M\u00fcller", "QTY": 4.0, "D": "20000101"},  # letters from 128 up are kept
])
