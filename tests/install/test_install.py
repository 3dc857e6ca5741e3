"""The installed program.

Usage: test_install.py CMAKE BUILD_DIR

Installs the build with `cmake --install BUILD_DIR --prefix DIR` into a fresh
directory and checks what a user gets: the program in DIR/bin, the message
file in DIR/share/dorn, and a program that, started from there in a
directory of the user's own (by its path, or found on PATH), reports errors
with their texts.  The installed tree also works after it has been moved.
"""
import os
import shutil
import subprocess
import sys
import tempfile

NOT_FOUND = b"DORNENG.ERR not found"
REPORT = b"*** ERROR *** 27   (17)\nUnknown command: a statement must begin with a word"


def run(args, cwd, path=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith("DORN_")}
    if path:
        env["PATH"] = path
    p = subprocess.run(args, input=b"bogus;\nexit;\n", cwd=cwd, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return p.returncode, p.stdout


def check_program(prefix, work, problems):
    program = os.path.join(prefix, "bin", "dorn")
    if not os.access(program, os.X_OK):
        problems.append("no program in %s/bin" % prefix)
        return
    for args, path in (([program, "~"], None), (["dorn", "~"], os.path.join(prefix, "bin"))):
        rc, out = run(args, work, path)
        shown = " ".join(args) + (" (on PATH)" if path else "")
        if rc != 0:
            problems.append("%s: exit status %d" % (shown, rc))
        if NOT_FOUND in out or REPORT not in out:
            problems.append("%s: the message file was not found:\n%s" % (shown, out.decode("cp437")))


def main():
    cmake, build = sys.argv[1], os.path.abspath(sys.argv[2])
    problems = []
    top = tempfile.mkdtemp(prefix="dorn-install-")
    try:
        prefix = os.path.join(top, "prefix")
        work = os.path.join(top, "work")
        os.makedirs(work)
        p = subprocess.run([cmake, "--install", build, "--prefix", prefix],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if p.returncode != 0:
            print(p.stdout.decode())
            return 1
        if not os.path.isdir(prefix):
            print("nothing was installed")
            return 1
        installed = os.path.join(prefix, "share", "dorn", "DORNENG.ERR")
        if not os.path.isfile(installed):
            problems.append("no message file in share/dorn")
        elif open(installed, "rb").read() != open(os.path.join(build, "DORNENG.ERR"), "rb").read():
            problems.append("the installed message file differs from the built one")
        if os.path.exists(os.path.join(prefix, "bin", "DORNENG.ERR")):
            problems.append("a message file in bin as well")
        check_program(prefix, work, problems)
        moved = os.path.join(top, "elsewhere", "dorn-1")
        shutil.move(prefix, moved)
        check_program(moved, work, problems)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
