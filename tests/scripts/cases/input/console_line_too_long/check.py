# Console lines hold 132 characters.  The first line has 132 characters
# and its newline: the newline is the 133rd character, so the line is
# refused and the next line is read in its place.  The third line is too
# long in its middle: bytes from a pipe count as typed after the message,
# so its tail (yyyyyyytail) is the retyped line and fails as a statement.
import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "console"))
import dornlib

dorn = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
os.makedirs("again", exist_ok=True)
rc, out = dornlib.run(dorn, ["~"], open(os.path.join(here, "stdin"), "rb").read(), cwd="again")
retype = b"*** line too long ***\nRetype> "
want = (b"DORN> " + retype + b"DORN> " + retype + dornlib.screen_report(dorn, 27, [17]) + b"DORN> ")
dornlib.expect_equal("stdout", out, want)
dornlib.expect_equal("run", open("again/run", "rb").read(), b"yyyyyyytail\n")
