"""Keeps every file operation in the host layer, where the failure seam is.

Usage: check_host_files.py SRC_DIR

Outside src/platform/, no source file may open, create, read or write a
descriptor, truncate, rename or delete a file, or open a stream, with the
host's own calls (open, pwrite, ftruncate, rename, unlink, fopen ...): they
go through src/platform/files, so that the failure seam sees each of them
and the names are matched without regard to case.  Writing to a stream the
host layer opened (fputs, fwrite, fprintf ...) is allowed: result files,
scripts and reports are streams, whose failures their callers check.

Prints one line per offending call, "file:line: ...", and exits 1 when there
is any; exits 0 and prints nothing otherwise.
"""
import os
import re
import sys

from source_checks import checker_main

HOST_LAYER = "platform"

# The host's file calls, called bare, with :: or with std::; never a member
# (x.open) or a name that merely ends in one (file_open).
CALLS = ("open", "openat", "creat", "read", "write", "pread", "pwrite", "lseek", "close",
         "ftruncate", "truncate", "rename", "renameat", "unlink", "remove", "mkstemp", "fopen",
         "freopen", "fdopen", "tmpfile")
CALL = re.compile(r"(?<![\w.>])(?:::|std::)?(%s)\s*\(" % "|".join(CALLS))
# std::remove over iterators is the algorithm, not the file call.
ALGORITHM = re.compile(r"std::remove\s*\(\s*[\w.]+\.begin\(\)")


def code_of(line):
    """The line without its // comment and the text of its string literals."""
    line = re.sub(r'"(?:\\.|[^"\\])*"', '""', line)
    return line.split("//", 1)[0]


def check_file(src_dir, path):
    rel = os.path.relpath(path, src_dir).replace(os.sep, "/")
    if rel.split("/")[0] == HOST_LAYER:
        return []
    problems = []
    with open(path, encoding="latin-1") as f:
        for number, line in enumerate(f, 1):
            code = code_of(line)
            for m in CALL.finditer(code):
                if m.group(1) == "remove" and ALGORITHM.match(code, m.start()):
                    continue
                problems.append("src/%s:%d: calls %s() of the host; file operations go "
                                "through platform/files.hpp" % (rel, number, m.group(1)))
    return problems


if __name__ == "__main__":
    sys.exit(checker_main(__doc__, check_file))
