# The dispatcher: words that start no statement give error 27, a missing
# or wrong second word after DROP, CREATE, DELETE and STOPSCREEN gives 77,
# 76, 109 and 172.  Interactive mode goes on after each failure; the
# reports come in the order of the statements.
import os, re, sys
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import dornlib

dorn = sys.argv[1]
stdin = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "stdin"), "rb").read()
rc, out = dornlib.run(dorn, ["~"], stdin)
dornlib.expect_equal("exit status", rc, 0)
numbers = [int(n) for n in re.findall(rb"\*\*\* ERROR \*\*\* (\d+) ", out)]
dornlib.expect_equal("reported errors", numbers, [27, 77, 76, 109, 172, 172, 27, 27, 27, 77])
dornlib.expect_equal("prompts", out.count(b"DORN> "), 11)
