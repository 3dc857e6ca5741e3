import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from translib import *

expect_no_error()
# A last line without its line end is imported; CR LF line ends read as
# line ends; a blank line at the end of the file is no row.
expect_rows("w", [("a  ", "  1"), ("b  ", "  2"), ("c  ", "  3"), ("d  ", "  4"),
                  ("e  ", "  5")])
expect_rows("r", [("  1", "x  "), ("  2", "y  ")])
# A value longer than 133 characters is kept whole for a wide column.
long = "".join(chr(65 + i % 26) for i in range(180))
expect_rows("l", [(long.ljust(200), " 7")])
