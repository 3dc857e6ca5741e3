import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from translib import *

# The failed EXPORT of a missing table leaves no data file behind.
expect_error(2)
expect_absent("gone.dat")
