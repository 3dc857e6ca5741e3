"""Keeps the layers of src/ honest: every include points down.

Usage: check_includes.py SRC_DIR

Each folder of src/ is one layer, and a file may include headers of its
own layer and of the layers below it, never of one above.  The headers
directly in src/ (limits.hpp) belong to no layer: every file may include
them, and they include no layer themselves.  A file outside the layer
folders, or an include naming a folder that is no layer, is an error too,
so that a new folder has to be placed in the order before it can be used.

Prints one line per offending include, "file:line: ...", and exits 1 when
there is any; exits 0 and prints nothing otherwise.
"""
import os
import re
import sys

from source_checks import checker_main

# Bottom to top.  Keep in step with CMakeLists.txt and the README's layout.
LAYERS = ["platform", "dbase", "session", "lexer", "schema", "query", "statements", "app"]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_rank(folder):
    """Position of a layer folder in the order, or None when it is none."""
    return LAYERS.index(folder) if folder in LAYERS else None


def check_file(src_dir, path):
    """The problems of one source file, as printable lines."""
    rel = os.path.relpath(path, src_dir).replace(os.sep, "/")
    parts = rel.split("/")
    problems = []
    if len(parts) == 1:
        own_rank = -1  # a header of no layer, below them all
    else:
        own_rank = layer_rank(parts[0])
        if own_rank is None or len(parts) > 2:
            return ["src/%s:1: lies outside the layer folders (%s)" % (rel, ", ".join(LAYERS))]
    with open(path, encoding="latin-1") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            where = "src/%s:%d" % (rel, number)
            pieces = target.split("/")
            if len(pieces) == 1:
                if not os.path.isfile(os.path.join(src_dir, target)):
                    problems.append('%s: includes "%s", which is no header of src/; name '
                                    "headers with their layer folder" % (where, target))
                continue
            rank = layer_rank(pieces[0])
            if rank is None:
                problems.append('%s: includes "%s" from folder "%s", which is no layer (%s)'
                                % (where, target, pieces[0], ", ".join(LAYERS)))
            elif own_rank < 0:
                problems.append('%s: includes "%s" of layer %s, but a header directly in '
                                "src/ belongs to no layer and includes none"
                                % (where, target, pieces[0]))
            elif rank > own_rank:
                problems.append('%s: includes "%s" of layer %s, above its own layer %s'
                                % (where, target, pieces[0], parts[0]))
    return problems


if __name__ == "__main__":
    sys.exit(checker_main(__doc__, check_file))
