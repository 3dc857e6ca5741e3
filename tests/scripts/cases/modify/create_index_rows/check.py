# Keys for every record, NULL dates included (they sort first); the second
# index on name replaced the first in the dictionary, which then is no
# longer maintained.
import sys, os
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from modlib import check_table, expect_rows
rows = [
    {"NAME": "first", "QTY": 1.0, "D": "19930102", "OK": "T"},
    {"NAME": "second", "QTY": 2.0, "D": None, "OK": "F"},
    {"NAME": "third", "QTY": 3.0, "D": "20241231", "OK": "T"},
    {"NAME": "fourth", "QTY": 4.0, "D": None, "OK": "F"},
    {"NAME": "fifth", "QTY": 5.0, "D": "19500630", "OK": "T"},
]
expect_rows("t", {"other": "name", "bydate": "d", "byqty": "qty"}, rows)
try:
    check_table("t", {"byname": "name"})
except AssertionError:
    pass
else:
    sys.exit("byname should lack the fifth record")
sqd = open("t.sqd", "rb").read()
if sqd[1:7] != b"other\0" or sqd[13 + 13 + 1:13 + 13 + 8] != b"bydate\0":
    sys.exit("dictionary entries: %r" % sqd[:60])
