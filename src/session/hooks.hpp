// The hooks: functions of higher layers that lower layers call without
// knowing them.
//
// A lower layer never includes a higher one.  Where it has to call upward
// -- the reader forgetting the lexer's read-ahead token, a table name that
// turns out to be a view, the key read at a screen pause -- it calls
// through a slot of this record, which the program fills when a session is
// made (app/session.hpp, layer_hooks).  An empty slot is skipped, so every
// layer also runs, and is tested, without the layers above it.
#pragma once

#include <string>
#include <string_view>

// Forgets the token the lexer has read ahead.
using LookaheadReset = void (*)();
// Turns a view into a table for this statement, under a name of the
// statement's own that it leaves in *table (the view's name itself when the
// name is to be read as a table); 1, or 0 with its error recorded (129
// when it recorded none).
using ViewMaterialiser = int (*)(std::string_view name, std::string* table);
// Reads one key at a screen pause.
using KeyReader = int (*)();
// Says whether the console is to be read once no script or text is left.
using ConsoleReached = bool (*)();

struct Hooks {
    // Called by the reader where it throws away the input the lexer's
    // pending token came from (inject_command, end_statement_input): the
    // lexer's clear_pending_token.
    LookaheadReset lookahead_reset = nullptr;
    // Called by open_table_def when a view file (name + ".vie") exists: the
    // views' materialise_view.  While it is unset a view file is passed
    // over and the name is opened as a table.
    ViewMaterialiser view_materialiser = nullptr;
    // The result display's key read at a pause.  When set (tests), it
    // replaces the terminal and the display pauses even without one; when
    // null, the display pauses only with a terminal attached and reads the
    // key there.
    KeyReader display_read_key = nullptr;
    // Asked by the reader when the next character can only come from a new
    // console line and no script or text is left (in a batch run: the
    // command file has ended).  Returning false closes the console: it is
    // not read, and the input has ended there.  The program installs its
    // rule at start-up (it may set the prompts and line_start before it
    // returns true); while it is unset the console is always read.
    ConsoleReached console_reached = nullptr;
};

// The record of the active session.  The binding only points at a record
// that a Session (or a test program's main) owns and binds; it holds no
// state of its own.
extern Hooks* hooks_binding;
inline Hooks& hooks() { return *hooks_binding; }
