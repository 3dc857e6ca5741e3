# An index name that another table's dictionary names is refused: building
# it for b would hand a's index file b's keys, and every later INSERT into
# a would write a's keys into b's index.
import sys, os
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from modlib import expect_rows
first = open("errs.txt", "rb").readline().strip()
if first != b"158":
    sys.exit("error reported: %r, expected 158" % first)
expect_rows("a", {"ix": "k"}, [{"K": "aa", "N": 1.0}])
sqd = open("b.sqd", "rb").read()
if sqd[1:4] != b"\0\0\0":
    sys.exit("b's dictionary names an index: %r" % sqd[:16])
