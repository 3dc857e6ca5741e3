# A command file that does not exist: error 25 (naming the file) is
# reported in the error file and the run ends with status 0.
import os, sys
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import dornlib

dorn = sys.argv[1]
got = open("errs.txt", "rb").read()
dornlib.expect_equal("errs.txt", got, dornlib.file_report(dorn, 25, [15], b"nothere.sql"))
