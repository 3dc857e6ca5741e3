# 2 deleted, none deleted, and a join that counts both combinations of d;
# the packed table has records 1 and 2 and both indexes list exactly them.
import sys, os
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from modlib import expect_rows
expect_rows("t", {"tn": "name", "td": "d"}, [
    {"NAME": "b", "QTY": 1.0, "D": None},
    {"NAME": "e", "QTY": 3.0, "D": "19900101"},
])
if os.path.exists("&&&&&&&&.dbf"):
    sys.exit("the work file was left behind")
if any(n.startswith("&&") for n in os.listdir(".")):
    sys.exit("a work file was left behind: %r" % os.listdir("."))
