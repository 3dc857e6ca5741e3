# Interactive mode through a pipe, no arguments: the banner, the prompt,
# the framed report of error 27 (HELP starts no statement) with its text,
# the prompt again, and EXIT ends the run with status 0.
import os, sys
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import dornlib

dorn = sys.argv[1]
rc, out = dornlib.run(dorn, [], b"help;\nexit;\n")
dornlib.expect_equal("exit status", rc, 0)
lines = out.split(b"\n")
banner = lines[:10]
for i, line in enumerate(banner):
    dornlib.expect_equal("banner line %d length" % i, len(line), 78)
dornlib.expect_equal("banner corner", banner[0][:1], b"\xc9")
dornlib.expect_equal("product line", banner[1][:61],
                     b"\xba DORN VERSION FOR 3.X - SQL-based Relational Database System")
rest = b"\n".join(lines[10:])
want = b"DORN> " + dornlib.screen_report(dorn, 27, [17]) + b"DORN> "
dornlib.expect_equal("after the banner", rest, want)
