import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'transfer'))
from translib import *

digits = ("0123456789" * 26)[:253] + "Z"
letters = ("abcdefghijklmnopqrstuvwxyz" * 10)[:253] + "Y"
expect_error(105)
expect_rows("t", [(digits, "  4"), (letters, "  2"), ("joe@example.com".ljust(254), "  3")])
