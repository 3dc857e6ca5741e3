# An index file made anew for column b no longer serves column a: its keys
# are those of b alone, and the dictionary names it for b only.
import sys, os
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from modlib import expect_rows
expect_rows("t", {"ix": "b"}, [
    {"A": "ee", "B": "ff", "N": 2.0},
    {"A": "gg", "B": "hh", "N": 3.0},
])
sqd = open("t.sqd", "rb").read()
if sqd[1:4] != b"\0\0\0" or sqd[13 + 1:13 + 4] != b"ix\0":
    sys.exit("dictionary entries: %r" % sqd[:40])
