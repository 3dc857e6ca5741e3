# Without DORNENG.ERR beside the program: the bell and the four-line
# notice, then reports with numbers only.
import os, shutil, sys, tempfile
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import dornlib

dorn = sys.argv[1]
d = tempfile.mkdtemp(prefix="dorn-nomsg-")
try:
    lone = os.path.join(d, "dorn")
    shutil.copy(dorn, lone)
    rc, out = dornlib.run(lone, ["~"], b"help;\nexit;\n", cwd=d)
finally:
    shutil.rmtree(d, ignore_errors=True)
dornlib.expect_equal("exit status", rc, 0)
notice = (b"\a************************************************************\n"
          b"the error file - DORNENG.ERR not found.  Without it there\n"
          b"will be no text when the error message is displayed \n"
          b"************************************************************\n")
report = b"\n" + dornlib.STARS + b"*** ERROR *** 27   (17)\n" + dornlib.STARS
dornlib.expect_equal("stdout", out, notice + b"DORN> " + report + b"DORN> ")
