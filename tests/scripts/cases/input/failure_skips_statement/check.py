# A failing statement at the prompt gives one report and is skipped up to
# its terminating ';' (a ';' in quotes does not end it); what follows on
# the line then runs.  The failure may come before its ';' was read (the
# table of SELECT), after it was read (DATEFORMAT's refused text), or at
# the ';' itself (INSERT's value list): each time the next statement runs
# (expect/after1, after2, after3).
import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "console"))
import dornlib

dorn = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
os.makedirs("again", exist_ok=True)
rc, out = dornlib.run(dorn, ["~"], open(os.path.join(here, "stdin"), "rb").read(), cwd="again")
want = (b"DORN> Table created\n" +
        b"DORN> " + dornlib.screen_report(dorn, 146, [142]) +
        b"DORN> " + dornlib.screen_report(dorn, 2, [1], b"nosuch") +
        b"DORN> DORN> " + dornlib.screen_report(dorn, 177, [166]) +
        b"DORN> DORN> " + dornlib.screen_report(dorn, 96, [89]) +
        b"DORN> DORN> ")
dornlib.expect_equal("stdout", out, want)
