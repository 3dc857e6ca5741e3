# The same literals typed at the prompt, where a line holds 132 characters:
# each wide literal is typed over two or three lines, which it joins.  The
# 255-character literal gives one report (error 105), stores nothing, and
# the statement after it on its line still runs.  A view keeps its wide
# literals whole (and the '@' in one), but refuses one that is too wide.
import os, sys
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', 'transfer'))
sys.path.insert(0, os.path.join(here, '..', '..', 'console'))
from translib import *
import dornlib

dorn = sys.argv[1]
digits = ("0123456789" * 26)[:253] + "Z"
letters = ("abcdefghijklmnopqrstuvwxyz" * 10)[:253] + "Y"
expect_rows("t", [(digits, "  4"), (letters, "  2"), ("joe@example.com".ljust(254), "  3"),
                  ("after".ljust(254), "  6")])
expect_rows("fromv", [("  4",), ("  3",)])
expect_absent("w.vie")
os.makedirs("again", exist_ok=True)
rc, out = dornlib.run(dorn, ["~"], open(os.path.join(here, "stdin"), "rb").read(), cwd="again")
if out.count(b"*** ERROR ***") != 2 or out.count(dornlib.screen_report(dorn, 105, [98])) != 2:
    fail("expected two reports, of error 105:\n" + out.decode("cp437"))
if b"line too long" in out:
    fail("a typed line was too long")
