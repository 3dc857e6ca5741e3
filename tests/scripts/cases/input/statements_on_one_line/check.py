# Four statements typed on one line run one per cycle, each with its own
# prompt; the third fails, which skips it up to its ';' and no further: the
# fourth (drop x;) still runs and fails with its own error.  The blank
# lines after it get no prompt of their own.
import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "console"))
import dornlib

dorn = sys.argv[1]
rc, out = dornlib.run(dorn, ["~"], open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "stdin"), "rb").read())
want = (b"DORN> DORN> DORN> " + dornlib.screen_report(dorn, 27, [17]) + b"DORN> " +
        dornlib.screen_report(dorn, 77, [70, 71]) + b"DORN> ")
dornlib.expect_equal("stdout", out, want)
