"""What the source-tree checks share: walking src/ for the files a check
reads and reporting what it found, and, for the checks' own tests, running
a check on small made-up trees and comparing what it printed."""
import os
import subprocess
import sys
import tempfile

SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc")


def check_tree(src_dir, check_file):
    """Every problem check_file(src_dir, path) finds in the sources of src_dir."""
    problems = []
    for root, dirs, files in os.walk(src_dir):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                problems.extend(check_file(src_dir, os.path.join(root, name)))
    return problems


def checker_main(doc, check_file):
    """A check's command line: SRC_DIR; prints each problem, exit 1 when
    there is one, 2 when the folder is missing or not given."""
    if len(sys.argv) != 2:
        print(doc)
        return 2
    src_dir = sys.argv[1]
    if not os.path.isdir(src_dir):
        print("no source folder %s" % src_dir)
        return 2
    problems = check_tree(src_dir, check_file)
    for p in problems:
        print(p)
    return 1 if problems else 0


def run_checker(checker, files):
    """Runs the check script on a tree of files {path under src/: text};
    its exit status and printed lines."""
    with tempfile.TemporaryDirectory() as root:
        src = os.path.join(root, "src")
        os.makedirs(src)
        for rel, text in files.items():
            path = os.path.join(src, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, checker, src], capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines()


def test_main(checker, clean, faults):
    """The clean tree passes; each (what, changed files, expected line
    beginnings) of faults makes the check fail with exactly those lines."""
    failures = []
    code, lines = run_checker(checker, clean)
    if code != 0 or lines:
        failures.append("clean tree refused (exit %d): %s" % (code, lines))
    for what, change, expected in faults:
        tree = dict(clean)
        tree.update(change)
        code, lines = run_checker(checker, tree)
        if code != 1:
            failures.append("%s: exit %d, not 1" % (what, code))
        if len(lines) != len(expected) or not all(
                line.startswith(want) for line, want in zip(lines, expected)):
            failures.append("%s: printed %s, expected lines starting %s" % (what, lines, expected))
    for f in failures:
        print(f)
    return 1 if failures else 0
