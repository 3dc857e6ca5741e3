# Computed values, column copies, subquery values, a date of 2024 that
# other updates of its row leave in 2024, and the indexes of the changed
# columns.
import sys, os
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from modlib import expect_rows
expect_rows("t", {"ti": "code", "td": "d", "tp": "price"}, [
    {"NAME": "a", "PRICE": None, "QTY": 20.0, "D": "20240115", "OK": "T", "CODE": "A1"},
    {"NAME": "B1", "PRICE": 5.0, "QTY": 20.0, "D": "20240115", "OK": "F", "CODE": "B1"},
    {"NAME": "c", "PRICE": 8.25, "QTY": 11.0, "D": "19930102", "OK": "T", "CODE": "Z9"},
])
