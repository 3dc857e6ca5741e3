# A row whose logical column is NULL (blank) is copied with the blank: the
# logical conversion, which takes only y, n, t, f and '?', refused it.
import sys, os
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from modlib import expect_rows
expect_rows("u", {}, [
    {"A": "x", "OK": None},
    {"A": "y", "OK": "T"},
    {"A": "y", "OK": "T"},
])
