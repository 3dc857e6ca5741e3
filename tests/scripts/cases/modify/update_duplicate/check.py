import sys, os
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from modlib import expect_rows
expect_rows("t", {"ti": "code"}, [{"NAME": "a", "CODE": "A1"}, {"NAME": "b", "CODE": "B1"}])
