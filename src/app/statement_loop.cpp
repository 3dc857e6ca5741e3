// Start-up, the statement cycle, the dispatcher and EXIT.
//
// This file owns the command line's reading, the banner, the connection of
// the layers that call upward through a hook, and the statement loop.  The
// settings themselves live in session/settings.cpp, error reporting in
// session/errors.cpp, the memory watchdog in session/watchdog.cpp.
#include "app/statement_loop.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/terminal.hpp"
#include "dbase/db.hpp"
#include "lexer/lexer.hpp"
#include "limits.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "query/result_buffer.hpp"
#include "schema/open_table.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/input.hpp"
#include "session/settings.hpp"
#include "session/watchdog.hpp"
#include "statements/handlers.hpp"
#include "statements/views.hpp"

namespace {

// Copies an argument into a setting of at most max_setting_name characters.
std::string bounded(const char* arg) {
    return std::string(arg, ::strnlen(arg, static_cast<size_t>(max_setting_name)));
}

// ---- the banner ------------------------------------------------------

// Code-page-437 line-drawing characters.
constexpr char dbl_top_left = '\xC9', dbl_top_right = '\xBB', dbl_bottom_left = '\xC8',
               dbl_bottom_right = '\xBC', dbl_horizontal = '\xCD', dbl_vertical = '\xBA';
constexpr char sgl_top_left = '\xDA', sgl_top_right = '\xBF', sgl_bottom_left = '\xC0',
               sgl_bottom_right = '\xD9', sgl_horizontal = '\xC4', sgl_vertical = '\xB3';

std::string edge_line(char left, char fill, char right) {
    std::string s(banner_width, fill);
    s.front() = left;
    s.back() = right;
    return s;
}

// A text line: the vertical edge, a blank, the text, blanks to the edge.
std::string text_line(char vertical, std::string_view text) {
    std::string s(banner_width, ' ');
    s.front() = vertical;
    s.back() = vertical;
    s.replace(2, std::min(text.size(), static_cast<size_t>(banner_width - 3)),
              text.substr(0, banner_width - 3));
    return s;
}

std::string centred_line(char vertical, std::string_view text) {
    size_t inner = banner_width - 2;
    size_t n = std::min(text.size(), inner - 2);
    std::string s(banner_width, ' ');
    s.front() = vertical;
    s.back() = vertical;
    s.replace(1 + (inner - n) / 2, n, text.substr(0, n));
    return s;
}

// ---- per-statement teardown -------------------------------------------

// Ends the program the way EXIT does, after the statement's temporary
// files (batch failure) or without touching them (EXIT).
[[noreturn]] void finish(int status) {
    reset_table_cache();
    db_shutdown();
    if (query_output != nullptr && query_output != screen() && query_output != stdout) {
        std::fclose(query_output);
    }
    query_output = nullptr;
    std::fflush(screen());
    std::fflush(stdout);
    const int exit_status = run_exit_status(status);
    stop_console();
    std::exit(exit_status);
}

// Ctrl-D while a statement was being typed: the statement is not run, and
// the program ends saying so.
[[noreturn]] void end_unfinished_statement() {
    delete_temp_files();
    std::fputs("\nThe statement was not finished: the input ended before its ';'.\n", screen());
    finish(1);
}

// The command text that includes the command file: its path in quotes, so
// that a path with blanks in it names the file (in the quote it does not hold).
std::string include_text(const char* path) {
    const char quote = std::strchr(path, '"') == nullptr ? '"' : '\'';
    return std::string("@") + quote + path + quote;
}

// Reads the word after CREATE, DROP, DELETE or STOPSCREEN.
int second_word() { return next_token(); }

}  // namespace

// ---- the banner ----------------------------------------------------------

void print_banner(std::FILE* out) {
    const std::string lines[10] = {
        edge_line(dbl_top_left, dbl_horizontal, dbl_top_right),
        text_line(dbl_vertical, "DORN VERSION FOR 3.X - SQL-based Relational Database System"),
        text_line(dbl_vertical, "Tables, indexes and data dictionaries kept in dBASE III files"),
        text_line(dbl_vertical, "End every statement with ';'  --  EXIT; leaves the program"),
        edge_line(dbl_bottom_left, dbl_horizontal, dbl_bottom_right),
        edge_line(sgl_top_left, sgl_horizontal, sgl_top_right),
        centred_line(sgl_vertical, "DORN Software Distribution"),
        text_line(sgl_vertical, "Post Box 3000, 1 Harbour Row"),
        text_line(sgl_vertical, "Eastbridge EB1 0XX"),
        edge_line(sgl_bottom_left, sgl_horizontal, sgl_bottom_right),
    };
    for (const std::string& line : lines) std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
}

// ---- the message file ----------------------------------------------------

std::string message_file_path(const char* argv0) {
    if (const char* fixture = std::getenv("DORN_MESSAGE_FILE");
        fixture != nullptr && *fixture != '\0') {
        return fixture;
    }
    std::string dir = program_directory();
    if (dir.empty() && argv0 != nullptr) {
        // No /proc: the program's own path as it was called, up to its
        // last '/'.
        std::string a = bounded(argv0);
        size_t slash = a.rfind('/');
        dir = slash == std::string::npos ? "" : a.substr(0, slash + 1);
    }
    return dir + "DORNENG.ERR";
}

// ---- the layers' hooks ---------------------------------------------------

void install_layer_hooks() {
    lookahead_reset = &clear_pending_token;
    view_materialiser = &materialise_view;
}

// ---- the statement cycle -------------------------------------------------

void reset_statement_state() {
    pending_error = 0;
    reset_input_state();
    reset_lexer_state();
    reset_select_state();
}

[[noreturn]] void exit_program() { finish(0); }

int run_statement(const char* command) {
    if (command != nullptr) inject_command(command);
    TokenCode token = next_token();
    switch (token) {
        case tok_select:
            return select_statement();
        case tok_create:
            switch (second_word()) {
                case tok_view:
                    return create_view_statement();
                case tok_clone:
                    return create_clone_statement();
                case tok_table:
                    return create_table_statement();
                case tok_index:
                    return create_index_statement();
                default:
                    return set_error(err::create_kind_missing);
            }
        case tok_drop:
            switch (second_word()) {
                case tok_view:
                    return drop_view_statement();
                case tok_table:
                    return drop_table_statement();
                case tok_index:
                    return drop_index_statement();
                default:
                    return set_error(err::drop_kind_missing);
            }
        case tok_delete:
            if (second_word() != tok_from) return set_error(err::delete_from_missing);
            return delete_statement();
        case tok_insert:
            return insert_statement();
        case tok_update:
            return update_statement();
        case tok_import:
            return import_statement();
        case tok_export:
            return export_statement();
        case tok_struct:
            return struct_statement();
        case tok_edit:
            return edit_statement();
        case tok_dos:
            return dos_statement();
        // The settings statements keep what they allocate for the rest of
        // the run.
        case tok_dateformat:
            memory_rebase();
            return dateformat_statement();
        case tok_copyout:
            memory_rebase();
            return copyout_statement();
        case tok_copyall:
            memory_rebase();
            return copyall_statement();
        case tok_stopscreen:
            switch (second_word()) {
                case tok_on:
                    return stopscreen_statement(true);
                case tok_off:
                    return stopscreen_statement(false);
                default:
                    return set_error(err::stopscreen_switch_missing);
            }
        case tok_exit:
        case tok_end_of_input:  // the console's input has ended: as EXIT
            exit_program();
        default:
            return set_error(err::unknown_command);
    }
}

// True when argument 1 is the no-banner switch: it begins with '~'.  A
// Unix shell turns a lone unquoted ~ into the home directory before the
// program sees it, so that spelling counts as the switch too (the argument
// has no other use).
static bool banner_suppressed(int argc, char** argv) {
    if (argc <= 1) return false;
    if (argv[1][0] == '~') return true;
    const char* home = std::getenv("HOME");
    return home && home[0] != '\0' && std::strcmp(argv[1], home) == 0;
}

[[noreturn]] void program_main(int argc, char** argv) {
    const char* argv0 = argc > 0 ? argv[0] : "dorn";
    install_layer_hooks();

    // Settings cleared; the reader's stack starts empty.
    error_file_name.clear();
    copyout_name.clear();
    quiet_mode = false;
    batch_mode = argc >= 3;
    start_console(batch_mode);

    // File operations a test wants to fail (the host layer's failure seam).
    if (const char* faults = std::getenv("DORN_FILE_FAULTS")) file_fail_from_text(faults);

    // The watchdog's start figure is taken in the first cycle, once
    // start-up and the storage engine hold what they keep.

    // The banner.
    if (!banner_suppressed(argc, argv)) print_banner(screen());

    // The message file.
    if (!open_message_file(message_file_path(argv0))) {
        screen_bell();
        std::fprintf(screen(),
                     "************************************************************\n"
                     "the error file - DORNENG.ERR not found.  Without it there\n"
                     "will be no text when the error message is displayed \n"
                     "************************************************************\n");
    }

    // The statement-message stream and the other arguments.
    query_output = screen();
    if (argc > 3) {
        std::FILE* f = file_fopen(argv[3], "w");
        if (f != nullptr) {
            query_output = f;
        } else {
            std::fprintf(screen(), "parameter 5 - query output is %s which is invalid\n", argv[3]);
        }
    }
    if (argc > 4) error_file_name = bounded(argv[4]);
    if (argc > 5) copyout_name = bounded(argv[5]);
    if (argc > 6) quiet_mode = argv[6][0] == '1';
    std::fflush(screen());

    // The command text of the first batch cycle.
    std::string include_command;
    if (batch_mode) include_command = include_text(argv[2]);
    bool first_cycle = true;

    for (;;) {
        db_init(engine_handle_slots);
        reset_statement_state();
        console_before_statement();
        watch_memory(argv0);

        int ok;
        if (batch_mode) {
            ok = run_statement(first_cycle ? include_command.c_str() : nullptr);
        } else {
            set_prompts("DORN> ", "    > ");
            ok = run_statement(nullptr);
        }
        first_cycle = false;

        if (statement_cut() == cut_ended) end_unfinished_statement();
        // A statement abandoned with Ctrl-C while it was typed is no failure.
        if (!ok && statement_cut() == cut_none) {
            report_error(pending_error);
            drop_input_sources();
            if (batch_mode) {
                delete_temp_files();
                finish(0);
            }
            // One failure, one report: the rest of the statement is not
            // read as statements of its own.
            skip_failed_statement();
        }
        delete_temp_files();
        reset_view_state();
        end_statement_input();
        // Nothing outlives the statement: cached table definitions are
        // forgotten and every table and index file is closed.
        reset_table_cache();
        db_shutdown();
        // Console input ended inside the statement: nothing more can come.
        // Ctrl-C ends a run that no one types into at a terminal.
        if (input_at_end || interrupt_ends_run()) exit_program();
    }
}
