# A failing statement on the last line, without EXIT: the report, then
# the next prompt, where the end of input ends the run with status 0.
import os, sys
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import dornlib

dorn = sys.argv[1]
rc, out = dornlib.run(dorn, ["~"], b"help;")
dornlib.expect_equal("exit status", rc, 0)
dornlib.expect_equal("stdout", out, b"DORN> " + dornlib.screen_report(dorn, 27, [17]) + b"DORN> ")
