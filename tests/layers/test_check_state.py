"""The state check itself: it passes a library whose only writable objects
are bindings and constants, and names every other kind of mutable
variable at namespace scope.

Usage: test_check_state.py CXX AR NM

Compiles small sources into static libraries in a temporary directory and
runs check_state.py on them as the suite does.
"""
import os
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_state.py")

# Constants, records, functions and the allowed bindings: nothing to report.
CLEAN = r"""
#include <cstdint>
#include <string>
#include <string_view>
struct LexerState { int current_token = 0; std::string token_text; };
LexerState* lexer_state_binding = nullptr;
inline LexerState& lexer_state() { return *lexer_state_binding; }
namespace { int64_t g_held = 0; }
long held() { return g_held; }
const int month_lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
struct Keyword { const char* word; int code; };
extern const Keyword keyword_table[2];
const Keyword keyword_table[2] = {{"select", -7}, {"from", -8}};
inline constexpr std::string_view marker = "989898.1212";
const char* word(int i) { return keyword_table[i].word; }
int next(LexerState& s) { return ++s.current_token; }
"""

# Each kind of mutable variable, and the name the checker must print.
FAULTS = [
    ("a global", "int pending_error = 0;\n", "pending_error (.bss)"),
    ("a global with a value", "bool line_start = true;\n", "line_start (.data)"),
    ("a variable of an anonymous namespace",
     "#include <string>\nnamespace { std::string qualifier; }\n"
     "void set(const char* q) { qualifier = q; }\n",
     "(anonymous namespace)::qualifier"),
    ("a function-local static",
     "int counter() { static int calls = 0; return ++calls; }\n",
     "counter()::calls"),
    ("a static member",
     "struct Cache { static int hits; };\nint Cache::hits = 0;\n",
     "Cache::hits"),
    ("an inline variable",
     "inline int union_mode = 0;\nint* mode() { return &union_mode; }\n",
     "union_mode"),
    ("a thread-local",
     "thread_local int depth = 0;\nint* d() { return &depth; }\n",
     "depth (.tbss)"),
    ("a table that is not const",
     "int month_lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};\n",
     "month_lengths (.data)"),
]


def build_library(cxx, ar, root, name, sources):
    objects = []
    for i, text in enumerate(sources):
        src = os.path.join(root, "%s%d.cpp" % (name, i))
        obj = src + ".o"
        with open(src, "w") as f:
            f.write(text)
        subprocess.run([cxx, "-std=c++20", "-O2", "-c", src, "-o", obj], check=True)
        objects.append(obj)
    lib = os.path.join(root, "lib%s.a" % name)
    subprocess.run([ar, "qc", lib] + objects, check=True)
    return lib


def run_checker(nm, libraries):
    done = subprocess.run([sys.executable, CHECKER, nm] + libraries, capture_output=True,
                          text=True)
    return done.returncode, done.stdout.splitlines()


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    cxx, ar, nm = sys.argv[1:4]
    failures = []
    with tempfile.TemporaryDirectory() as root:
        clean = build_library(cxx, ar, root, "clean", [CLEAN])
        code, lines = run_checker(nm, [clean])
        if code != 0 or lines:
            failures.append("clean library: exit %d, printed %r" % (code, lines))
        for i, (what, text, expected) in enumerate(FAULTS):
            lib = build_library(cxx, ar, root, "fault%d" % i, [CLEAN, text])
            code, lines = run_checker(nm, [clean, lib])
            named = [l for l in lines if expected in l]
            if code != 1 or len(named) != 1 or len(lines) != 1:
                failures.append("%s: exit %d, printed %r, wanted one line naming %r"
                                % (what, code, lines, expected))
    for f in failures:
        print(f)
    if not failures:
        print("ok: the clean library and %d kinds of mutable variable" % len(FAULTS))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
