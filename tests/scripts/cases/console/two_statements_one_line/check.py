# Two statements typed on one line, each ended by ';': both run, one per
# cycle (the second one's report shows it ran), and each cycle prompts.
import os, sys
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import dornlib

dorn = sys.argv[1]
rc, out = dornlib.run(dorn, ["~"], b"stopscreen on; help;\nexit;\n")
dornlib.expect_equal("exit status", rc, 0)
dornlib.expect_equal("stdout", out, b"DORN> DORN> " + dornlib.screen_report(dorn, 27, [17]) + b"DORN> ")
