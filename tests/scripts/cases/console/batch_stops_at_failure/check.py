# The third statement of the command file fails: errs.txt holds its number
# and message text, and the fourth statement never ran (checked by
# expect/ran4.absent).
import os, sys
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import dornlib

dorn = sys.argv[1]
got = open("errs.txt", "rb").read()
dornlib.expect_equal("errs.txt", got, dornlib.file_report(dorn, 27, [17]))
