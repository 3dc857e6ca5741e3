"""The layer check itself: it passes a tree whose includes point down and
names file and line of every include that does not.

Usage: test_check_includes.py

Builds small source trees in a temporary directory and runs
check_includes.py on them as the suite does.
"""
import os
import sys

from source_checks import test_main

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_includes.py")


# A tree that keeps every rule: includes of its own layer, of lower ones,
# of the layer-free limits.hpp, and of system headers.
CLEAN = {
    "limits.hpp": "#pragma once\n",
    "platform/files.hpp": "#pragma once\n#include <cstdio>\n",
    "dbase/dbf.cpp": '#include "dbase/dbf.hpp"\n#include "platform/files.hpp"\n',
    "dbase/dbf.hpp": '#pragma once\n#include "limits.hpp"\n',
    "session/input.cpp": '#include "session/input.hpp"\n#include "dbase/dbf.hpp"\n',
    "session/input.hpp": "#pragma once\n",
    "app/main.cpp": '#include "statements/handlers.hpp"\n#include "platform/files.hpp"\n',
    "statements/handlers.hpp": '#pragma once\n#include "query/values.hpp"\n',
    "query/values.hpp":
        '#pragma once\n#include "schema/dictionary.hpp"\n#include "lexer/lexer.hpp"\n',
    "schema/dictionary.hpp": "#pragma once\n",
    "lexer/lexer.hpp": '#pragma once\n#include "session/input.hpp"\n',
}

# Each faulty tree (the clean one with some files replaced or added), and
# the beginnings of the lines the checker must print for it.
FAULTS = [
    (
        "an include of a higher layer",
        {"session/input.cpp":
            '// reader\n#include "session/input.hpp"\n#include "lexer/lexer.hpp"\n'},
        ['src/session/input.cpp:3: includes "lexer/lexer.hpp" of layer lexer, '
         "above its own layer session"],
    ),
    (
        "an include two layers up, in a header",
        {"dbase/dbf.hpp": '#pragma once\n#  include "app/statement_loop.hpp"\n'},
        ['src/dbase/dbf.hpp:2: includes "app/statement_loop.hpp" of layer app, '
         "above its own layer dbase"],
    ),
    (
        "a folder that is no layer",
        {"query/values.hpp": '#pragma once\n#include "console/errors.hpp"\n'},
        ['src/query/values.hpp:2: includes "console/errors.hpp" from folder "console", '
         "which is no layer"],
    ),
    (
        "a layer-free header that includes a layer",
        {"limits.hpp": '#pragma once\n#include "platform/files.hpp"\n'},
        ['src/limits.hpp:2: includes "platform/files.hpp" of layer platform, '
         "but a header directly in src/"],
    ),
    (
        "a header named without its folder",
        {"query/values.hpp": '#pragma once\n#include "dictionary.hpp"\n'},
        ['src/query/values.hpp:2: includes "dictionary.hpp", which is no header of src/'],
    ),
    (
        "a source file outside the layer folders",
        {"catalog/drop.cpp": '#include "platform/files.hpp"\n'},
        ["src/catalog/drop.cpp:1: lies outside the layer folders"],
    ),
]


if __name__ == "__main__":
    sys.exit(test_main(CHECKER, CLEAN, FAULTS))
