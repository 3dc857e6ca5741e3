#!/usr/bin/env python3
"""End-to-end cases: run the real dorn binary in a fresh directory and
compare everything it leaves behind.

Each case is a directory under cases/ (nested groups allowed: a directory
is a case when it holds cmds.sql or stdin):

  cmds.sql     the command file (copied into the run directory)
  args         optional; the command-line arguments on one line, split on
               blanks ("" stands for an empty argument).  Default:
               ~ cmds.sql msgs.txt errs.txt
  stdin        optional; bytes fed to standard input (else none: EOF)
  setup/       optional; files copied into the run directory first
  expect/      files compared byte for byte after the run (may be left
               out when check.py does all the checking):
                 stdout         what the program wrote to standard output
                 exit           the exit status (text)
                 NAME           the file NAME left in the run directory
                 NAME.absent    (empty) NAME must not exist afterwards
  check.py     optional; run with the run directory as working directory
               and the binary's path as argument after the comparisons;
               a non-zero exit fails the case

Usage: run.py DORN [--update] [CASE-SUBSTRING ...]
--update rewrites the files already present in expect/ from the actual
run (review the diff before committing).
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "cases")


def find_cases():
    out = []
    for root, dirs, files in os.walk(CASES):
        dirs.sort()
        if "cmds.sql" in files or "stdin" in files:
            out.append(root)
            dirs[:] = []
    return sorted(out)


def parse_args(path):
    if not os.path.exists(path):
        return ["~", "cmds.sql", "msgs.txt", "errs.txt"]
    with open(path) as f:
        words = f.read().split()
    return ["" if w == '""' else w for w in words]


def show(b):
    return b.decode("cp437").replace("\r", "\\r")


def run_case(dorn, case, update):
    name = os.path.relpath(case, CASES)
    work = tempfile.mkdtemp(prefix="dorn-case-")
    try:
        setup = os.path.join(case, "setup")
        if os.path.isdir(setup):
            for item in os.listdir(setup):
                src = os.path.join(setup, item)
                if os.path.isdir(src):
                    shutil.copytree(src, os.path.join(work, item))
                else:
                    shutil.copy(src, work)
        cmds = os.path.join(case, "cmds.sql")
        if os.path.exists(cmds):
            shutil.copy(cmds, work)
        stdin_path = os.path.join(case, "stdin")
        stdin = open(stdin_path, "rb").read() if os.path.exists(stdin_path) else b""
        args = parse_args(os.path.join(case, "args"))
        try:
            p = subprocess.run([dorn] + args, cwd=work, input=stdin,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=60)
        except subprocess.TimeoutExpired:
            return [f"{name}: timed out"]
        failures = []
        expect = os.path.join(case, "expect")
        check = os.path.join(case, "check.py")
        # A case needs something to compare: expected files, a check, or both
        # (git keeps no empty directory, so a check-only case has no expect/).
        if not os.path.isdir(expect) and not os.path.exists(check):
            failures.append(f"{name}: neither expect/ nor check.py")
            return failures
        expected = sorted(os.listdir(expect)) if os.path.isdir(expect) else []
        for item in expected:
            want_path = os.path.join(expect, item)
            if item.endswith(".absent"):
                target = item[: -len(".absent")]
                if os.path.exists(os.path.join(work, target)):
                    failures.append(f"{name}: {target} should not exist")
                continue
            if item == "stdout":
                got = p.stdout
            elif item == "exit":
                got = f"{p.returncode}\n".encode()
            else:
                got_path = os.path.join(work, item)
                if not os.path.exists(got_path):
                    failures.append(f"{name}: {item} was not written")
                    continue
                got = open(got_path, "rb").read()
            want = open(want_path, "rb").read()
            if got != want:
                if update:
                    open(want_path, "wb").write(got)
                    print(f"updated {name}/expect/{item}")
                else:
                    failures.append(
                        f"{name}: {item} differs\n--- expected\n{show(want)}\n"
                        f"--- got\n{show(got)}\n---")
        if os.path.exists(check) and not failures:
            c = subprocess.run([sys.executable, check, dorn], cwd=work,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               timeout=120)
            if c.returncode != 0:
                failures.append(f"{name}: check.py failed\n{c.stdout.decode(errors='replace')}")
        if p.stderr and not failures:
            pass  # the program writes nothing to stderr by design; not compared
        return failures
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    argv = sys.argv[1:]
    if not argv:
        print(__doc__)
        return 2
    dorn = os.path.abspath(argv[0])
    update = "--update" in argv
    filters = [a for a in argv[1:] if a != "--update"]
    cases = [c for c in find_cases()
             if not filters or any(f in os.path.relpath(c, CASES) for f in filters)]
    passed = failed = 0
    for case in cases:
        f = run_case(dorn, case, update)
        if f:
            failed += 1
            for line in f:
                print("FAIL", line)
        else:
            passed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
