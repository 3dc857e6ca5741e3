import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'transfer'))
from translib import *

expect_error(67)
with open("errs.txt", "rb") as f:
    if b"big.vie" not in f.read():
        fail("error 67 does not name big.vie")
if os.path.getsize("edge.vie") != 999:
    fail("edge.vie holds %d characters" % os.path.getsize("edge.vie"))
expect_rows("fromedge", [("one   ",)])
expect_absent("big.vie", "after.vie")
with open("msgs.txt", "rb") as f:
    if f.read().count(b"View created") != 1:
        fail("msgs.txt should report one view created")
