// The Session: the state of one run, every layer's record in one place.
//
// Each layer keeps what it must remember from one call to the next in a
// record of its own, declared in its own header with a reset: the host's
// (platform/files.hpp) and the line editor's (platform/line_editor.hpp),
// the engine's (dbase/db.hpp), the errors, settings, input reader, output
// settings and watchdog of the session layer
// (session/*.hpp), the lexer's (lexer/lexer.hpp), the table cache
// (schema/open_table.hpp), the query state (query/query_state.hpp) and the
// views' (statements/views.hpp).  A layer reaches its record through one
// accessor (lexer_state(), engine_state(), ...), which reads a binding
// pointer; session_activate points every binding at the records of one
// Session.  Nothing else that changes during a run lives at namespace
// scope.
//
// The console program (program_main) is one client of a session; a test,
// or any program that wants to run statements without the console, makes
// a Session, activates it and runs statement cycles in it
// (run_statement_cycle, statement_loop.hpp), and can reset it to start
// again with nothing carried over.
#pragma once

#include "dbase/db.hpp"
#include "lexer/lexer.hpp"
#include "platform/files.hpp"
#include "platform/line_editor.hpp"
#include "query/query_state.hpp"
#include "schema/open_table.hpp"
#include "session/errors.hpp"
#include "session/hooks.hpp"
#include "session/input.hpp"
#include "session/output.hpp"
#include "session/settings.hpp"
#include "session/watchdog.hpp"
#include "statements/views.hpp"

// The hooks as the program connects the layers: the lexer's
// clear_pending_token for the reader, the views' materialise_view for
// open_table_def, and no key reader of its own (the terminal's is used).
Hooks layer_hooks();

// Lowest layer first.  A record is destroyed before the records below it,
// so that what it still holds (a query block's table uses) is given back
// to them.  Destroy a session while it is active or after session_reset.
struct Session {
    HostState host;          // the last file failure, the failure seam
    LineEditor editor;       // the terminal's line editor and its history
    EngineState engine;      // the handle table, the engine status, February
    ErrorState errors;       // the pending error, its text, the message file
    Settings settings;       // message stream, result and error files, switches
    ReaderState reader;      // input sources, console line, prompts, COPYALL log
    OutputState output;      // date format, screen pause, result form
    WatchdogState watchdog;  // the memory start figure
    Hooks hooks = layer_hooks();
    LexerState lexer;   // tokens and their texts
    TableCache tables;  // the statement's loaded table definitions
    QueryState query;   // query blocks, nesting, UNION mode, progress
    ViewState views;    // views built and being built
};

// Binds every layer's accessor to the records of session, which stays the
// active session until another one is activated.
void session_activate(Session& session);
// The session activated last, or null before the first.
Session* active_session();
// Activates session and puts every record back to the state of a new
// session: what it holds open is closed (tables and indexes, scripts, the
// COPYALL log, the line editor, the message file, a statement-message file
// that is not the screen), the temporary files of a statement are deleted, and settings,
// errors, prompts, tokens, cached definitions, blocks and views are as
// new; the hooks are the layer_hooks again.
void session_reset(Session& session);
