# A command file whose path holds blanks (or a double quote) is opened and
# run like any other.
import os, sys
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import dornlib

dorn = sys.argv[1]
for n, path in enumerate(["my dir/cmds file.sql", 'say "hi" now.sql']):
    work = "run%d" % n
    os.makedirs(os.path.join(work, "my dir"))
    with open(os.path.join(work, path), "w") as f:
        f.write("CREATE TABLE t (a NUMERIC(2));\nexit;\n")
    rc, out = dornlib.run(dorn, ["~", path, "msgs.txt", "errs.txt"], cwd=work)
    if os.path.exists(os.path.join(work, "errs.txt")):
        raise SystemExit("%s: %r" % (path, open(os.path.join(work, "errs.txt"), "rb").read()))
    dornlib.expect_equal(path, open(os.path.join(work, "msgs.txt"), "rb").read(), b"Table created\n")
