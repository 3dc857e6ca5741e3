"""A result larger than the buffer: the rows that fit are shown and counted,
then error 59 is reported.  The buffer's size comes from the memory cap,
which this check lowers for a run of its own."""
import os
import subprocess
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from selectlib import *

dorn = sys.argv[1]
with open("big.sql", "w") as f:
    f.write("SELECT name, qty FROM items;\n")
# Rows of 12 + 5 bytes; 80 percent of 100 bytes holds four of them.
env = dict(os.environ, DORN_MAX_RESULT_MEMORY="100")
if os.path.exists("errs.txt"):
    os.remove("errs.txt")
p = subprocess.run([dorn, "~", "big.sql", "msgs.txt", "errs.txt"], env=env,
                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
out = p.stdout.decode("cp437")
expect_error(59)
rows = [l for l in out.split("\n") if l.startswith(("pear ", "apple ", "Fig ", "kiwi ", "plum "))]
if [r.split()[0] for r in rows] != ["pear", "apple", "Fig", "kiwi"]:
    fail("rows shown: %r" % rows)
if "\n4 rows selected\n" not in out:
    fail("count message missing: %r" % out)
