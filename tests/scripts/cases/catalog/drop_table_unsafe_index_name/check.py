import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from catlib import *

expect_error(174)
if not os.path.exists('t.dbf'): fail('t.dbf removed')
