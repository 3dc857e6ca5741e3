"""The host-call check itself: it passes a tree whose file operations go
through the host layer and names file and line of every one that does not.

Usage: test_check_host_files.py

Builds small source trees in a temporary directory and runs
check_host_files.py on them as the suite does.
"""
import os
import sys

from source_checks import test_main

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_host_files.py")


# The host layer calls the host; everyone else calls the host layer, writes
# to the streams it opened, uses std::remove over a container, and may name
# the host's calls in comments and strings.
CLEAN = {
    "platform/files.cpp": "int f() { return ::pwrite(fd, b, n, 0) + ::rename(a, b); }\n"
                          "FILE* g() { return std::fopen(name, \"w\"); }\n",
    "dbase/dbf.cpp": "int f() { return file_pwrite(fd, b, n, 0); }  // not ::pwrite(\n"
                     "int g() { return file_open(p, open_read) + file_rename(a, b); }\n",
    "statements/transfer.cpp": "void f(FILE* out) { std::fputs(\"rename(x)\", out); "
                               "std::fwrite(b, 1, n, out); }\n",
    "query/query_block.cpp":
        "void f() { v.erase(std::remove(v.begin(), v.end(), x), v.end()); stream.open(); }\n",
}

# Each faulty file added to the clean tree, and the line the checker prints.
FAULTS = [
    ("a raw write", {"dbase/ndx.cpp": "int a;\nint f() { return ::pwrite(fd, b, n, 0); }\n"},
     ["src/dbase/ndx.cpp:2: calls pwrite() of the host"]),
    ("a stream opened past the layer",
     {"session/output.cpp": "FILE* f() { return std::fopen(name, \"w\"); }\n"},
     ["src/session/output.cpp:1: calls fopen() of the host"]),
    ("a rename and a truncation on one line",
     {"statements/delete.cpp": "void f() { rename(a, b); ftruncate(fd, 0); }\n"},
     ["src/statements/delete.cpp:1: calls rename() of the host",
      "src/statements/delete.cpp:1: calls ftruncate() of the host"]),
    ("a file removed with std::remove",
     {"session/settings.cpp": "void f() { std::remove(name.c_str()); }\n"},
     ["src/session/settings.cpp:1: calls remove() of the host"]),
]


if __name__ == "__main__":
    sys.exit(test_main(CHECKER, CLEAN, FAULTS))
