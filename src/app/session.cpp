// The Session's activation and reset; see session.hpp.
#include "app/session.hpp"

namespace {

// The session whose records the layers' bindings point at.  Like them it
// owns nothing and holds no state of its own.
Session* active_session_binding = nullptr;

}  // namespace

Hooks layer_hooks() {
    Hooks hooks;
    hooks.lookahead_reset = &clear_pending_token;
    hooks.view_materialiser = &materialise_view;
    return hooks;
}

void session_activate(Session& session) {
    active_session_binding = &session;
    host_state_binding = &session.host;
    line_editor_binding = &session.editor;
    engine_state_binding = &session.engine;
    error_state_binding = &session.errors;
    settings_binding = &session.settings;
    reader_state_binding = &session.reader;
    output_state_binding = &session.output;
    watchdog_state_binding = &session.watchdog;
    hooks_binding = &session.hooks;
    lexer_state_binding = &session.lexer;
    table_cache_binding = &session.tables;
    query_state_binding = &session.query;
    view_state_binding = &session.views;
}

Session* active_session() { return active_session_binding; }

void session_reset(Session& session) {
    session_activate(session);
    // Highest layer first, while the records below are whole: freed query
    // blocks give their table uses back to the cache, and the cache forgets
    // its definitions before the engine closes their files.
    reset_record(session.views);
    reset_record(session.query);
    reset_record(session.tables);
    reset_record(session.lexer);
    session.hooks = layer_hooks();
    reset_record(session.watchdog);
    reset_record(session.output);
    reset_record(session.reader);
    reset_record(session.settings);
    reset_record(session.errors);
    reset_record(session.engine);
    reset_record(session.editor);
    reset_record(session.host);
}
