import sys, os
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from modlib import expect_rows
expect_rows("t", {}, [{"NAME": "c"}])
