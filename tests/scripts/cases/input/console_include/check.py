# '@' lines at the console: a missing file is error 25 and the program
# goes on; a script named in another letter case and followed by ';' runs
# with its text echoed after the prompt of each statement, and its failing
# second statement abandons the rest of it (expect/never.absent).
import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "console"))
import dornlib

dorn = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
os.makedirs("again", exist_ok=True)
open("again/script.sql", "wb").write(open(os.path.join(here, "setup", "script.sql"), "rb").read())
rc, out = dornlib.run(dorn, ["~"], open(os.path.join(here, "stdin"), "rb").read(), cwd="again")
want = (b"DORN> " + dornlib.screen_report(dorn, 25, [15], b"NOSUCH.SQL") +
        b"DORN> DOS touch from_script\n" +
        b"DORN> help;" + dornlib.screen_report(dorn, 27, [17]) + b"DORN> ")
dornlib.expect_equal("stdout", out, want)
