# A COUNT is a number whatever it counts: it fills a numeric column, also
# through a subquery of UPDATE, and is refused for a character column
# (error 100, the last statement).
import sys, os
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from modlib import expect_rows
expect_rows("t", {}, [{"A": "x", "N": 2.0}, {"A": "y", "N": 7.0}])
expect_rows("u", {"un": "n"}, [
    {"N": 2.0, "C": ""},
    {"N": 2.0, "C": ""},
    {"N": 1.0, "C": "y"},
])
if not open("errs.txt").read().startswith("100"):
    sys.exit("COUNT into a character column: %r" % open("errs.txt").read())
