import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'transfer'))
from translib import *

# The last statement: a value too large even to be written out does not
# fit its column (it was stored as 0); the row keeps its value.
expect_error(145)
# A product is rounded to its column's decimals as a whole; one whose
# integer part does not fit is NULL (blank), not its first digits.
expect_rows("c", [("-99999", "          "), (" -9999", "-999890001"), ("    12", "        36")])
expect_rows("d", [("-3171", " -19821287", "        -1"), ("    8", "        12", "         5"),
                  ("    7", "         0", "          "), ("    1", "          ", "          ")])
# A division by zero copied by INSERT ... SELECT is NULL, not 0.
expect_rows("e", [("-3171", "          -1"), ("    8", "           5"), ("    7", "          -0"),
                  ("    1", "          -0")])
# Sums, averages and differences that round to zero from below are 0.
expect_rows("s", [("x", "        0.0", "        0.0"), ("y", "        2.0", "        2.0")])
expect_rows("r", [("x", "     0"), ("x", "     0"), ("x", "     0"), ("y", "     1")])
