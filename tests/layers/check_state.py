"""Keeps the run's state in its records: no mutable variable at namespace
scope in the layers' libraries.

Usage: check_state.py NM LIBRARY [LIBRARY ...]

Everything a run changes lives in the state record of its layer, owned by
the Session (app/session.hpp).  This check lists the objects the compiled
libraries define in writable data sections (.bss, .data, thread-local
storage; not .data.rel.ro, which is read-only once the program is loaded)
-- globals, variables of anonymous namespaces, static members, inline
variables and function-local statics alike -- and names every one that is
not on the short list below.  A constant table stays out of it by being
declared const.

Prints one line per offending variable, "library(object): name (section)",
and exits 1 when there is any; exits 0 and prints nothing otherwise.
"""
import subprocess
import sys

# What may stay at namespace scope, and why.
ALLOWED = {
    # The bindings: each points at a record the active Session owns and
    # holds no state of its own (session_activate sets them all).
    "host_state_binding": "binding",
    "line_editor_binding": "binding",
    "engine_state_binding": "binding",
    "error_state_binding": "binding",
    "settings_binding": "binding",
    "reader_state_binding": "binding",
    "output_state_binding": "binding",
    "watchdog_state_binding": "binding",
    "hooks_binding": "binding",
    "lexer_state_binding": "binding",
    "table_cache_binding": "binding",
    "query_state_binding": "binding",
    "view_state_binding": "binding",
    "(anonymous namespace)::active_session_binding": "binding",
    # Facts of the process, not of a session: the allocator's count exists
    # before any record and counts the records' own storage; the screen
    # stream is the process's one stream over standard output.
    "(anonymous namespace)::g_held": "process",
    "screen()::stream": "process",
    # The note of Ctrl-C: a signal handler can reach nothing but a
    # volatile sig_atomic_t at namespace scope, so the note cannot live in
    # a record.  The key belongs to the process, not to a session.
    "(anonymous namespace)::unanswered_interrupts": "signal",
}

WRITABLE = (".bss", ".data", ".tbss", ".tdata")
READ_ONLY_AFTER_LOAD = (".data.rel.ro",)
GUARD = "guard variable for "


def writable(section):
    return section.startswith(WRITABLE) and not section.startswith(READ_ONLY_AFTER_LOAD)


def compiler_made(name):
    """Objects the compiler emits for its own use."""
    return name.startswith("DW.ref.")


def mutable_objects(nm, library):
    """(object file, symbol, section) for every object the library defines
    in a writable section."""
    done = subprocess.run([nm, "-C", "--defined-only", "-f", "sysv", library],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("%s %s failed: %s" % (nm, library, done.stderr.strip()))
    member = ""
    found = []
    for line in done.stdout.splitlines():
        if line.startswith("Symbols from "):
            # "Symbols from libdorn_lexer.a[lexer.cpp.o]:"
            text = line[len("Symbols from "):].rstrip(":")
            member = text[text.find("[") + 1:-1] if "[" in text else text
            continue
        fields = [f.strip() for f in line.split("|")]
        if len(fields) < 7 or fields[3] not in ("OBJECT", "TLS"):
            continue
        name, section = fields[0], fields[6]
        if writable(section) and not compiler_made(name):
            found.append((member, name, section))
    return found


def problems(nm, libraries):
    out = []
    for library in libraries:
        for member, name, section in mutable_objects(nm, library):
            owner = name[len(GUARD):] if name.startswith(GUARD) else name
            if owner in ALLOWED:
                continue
            out.append("%s(%s): %s (%s) is mutable state outside the records; keep it in "
                       "its layer's state record" % (library.split("/")[-1], member, name,
                                                      section))
    return out


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    try:
        found = problems(sys.argv[1], sys.argv[2:])
    except (OSError, RuntimeError) as e:
        print(e)
        return 2
    for p in found:
        print(p)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
