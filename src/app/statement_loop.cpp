// Start-up, the statement cycle, the dispatcher and EXIT.
//
// This file owns the reading of the positional arguments (the long options
// in front of them are command_line.cpp's), the banner, the statement cycle
// and the loop that runs it.  The Session and the connection of the layers
// that call upward through a hook live in app/session.cpp, the settings
// themselves in session/settings.cpp, error reporting in
// session/errors.cpp, the memory watchdog in session/watchdog.cpp.
#include "app/statement_loop.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/command_line.hpp"
#include "app/session.hpp"
#include "app/terminal.hpp"
#include "dbase/db.hpp"
#include "lexer/lexer.hpp"
#include "limits.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "query/result_buffer.hpp"
#include "schema/dictionary.hpp"
#include "schema/open_table.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/hooks.hpp"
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
    db_close_files();
    // A statement left unfinished changes nothing.
    journal_roll_back();
    db_shutdown();
    if (settings().query_output != nullptr && settings().query_output != screen() &&
        settings().query_output != stdout) {
        std::fclose(settings().query_output);
    }
    settings().query_output = nullptr;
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
    finish(exit_statement_failed);
}

// The command text that includes the command file: its path in quotes, so
// that a path with blanks in it names the file (in the quote it does not hold).
std::string include_text(const char* path) {
    const char quote = std::strchr(path, '"') == nullptr ? '"' : '\'';
    return std::string("@") + quote + path + quote;
}

// Tells a test on standard error, at the end of a run it armed the failure
// seam for, how many file operations the seam failed.
void report_fired_faults() { std::fprintf(stderr, "file faults fired: %d\n", file_faults_fired()); }

// Reads the word after CREATE, DROP, DELETE or STOPSCREEN.
int second_word() { return next_token(); }

// The statement's first word, read as a name, is word (any letter case).
bool first_word_is(std::string_view word) {
    const std::string& text = lexer_state().token_text;
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
}

// FORMAT starts a statement as a word, not as a keyword: a keyword could
// no longer name a column, and tables with a column called FORMAT exist.
bool is_format_word(TokenCode token) {
    return token == tok_identifier && same_name(lexer_state().token_text, "format");
}

// The console once the command file of a batch run has ended: a person at
// a terminal goes on at the prompt, as in interactive mode; a pipe, a file
// or nothing at all is not read, and the run ends there as at the end of
// the input.  (Statements piped in after a command file were once read as
// a continuation of it; a caller that wants that includes them in the file.)
bool console_after_command_file() {
    if (!settings().batch_mode) return true;
    if (!input_is_terminal()) return false;
    settings().batch_mode = false;
    // From here on a person types: lines are edited as at any prompt.
    start_console(false);
    set_prompts("DORN> ", "    > ");
    reader_state().line_start = true;
    return true;
}

// The long options come first; the positional arguments after them are
// read as they always were.  Ends the program when an option has done all
// there is to do (--help) or is wrong.
std::vector<char*> positional_arguments(int argc, char** argv) {
    std::vector<char*> args;
    switch (read_long_options(argc, argv, &args)) {
        case option_finished:
            std::fflush(stdout);
            std::exit(exit_ok);
        case option_refused:
            std::exit(exit_not_started);
        case option_go_on:
            break;
    }
    return args;
}

// Opens the messages file (argument 3) and takes the names of the error
// and result files (4 and 5) and the quiet switch (6).  The error and
// result files are only checked, since neither is created before a
// statement needs it.  Says which files cannot be written, and returns
// false when any cannot.  An empty argument names no file, in every
// position: the screen takes its part, as without the argument.
bool open_output_files(int argc, char** argv) {
    bool ok = true;
    settings().query_output = screen();
    if (argc > 3 && argv[3][0] != '\0') {
        std::FILE* f = file_fopen(argv[3], "w");
        if (f != nullptr) {
            settings().query_output = f;
        } else {
            std::fprintf(screen(), "parameter 5 - query output is %s which is invalid\n", argv[3]);
            ok = false;
        }
    }
    if (argc > 4) settings().error_file_name = bounded(argv[4]);
    if (argc > 5) settings().copyout_name = bounded(argv[5]);
    if (argc > 6) settings().quiet_mode = argv[6][0] == '1';
    if (!settings().error_file_name.empty() && !file_writable(settings().error_file_name)) {
        std::fprintf(screen(), "parameter 6 - error file is %s which is invalid\n",
                     settings().error_file_name.c_str());
        ok = false;
    }
    if (!settings().copyout_name.empty() && !file_writable(settings().copyout_name)) {
        std::fprintf(screen(), "parameter 7 - result file is %s which is invalid\n",
                     settings().copyout_name.c_str());
        ok = false;
    }
    std::fflush(screen());
    return ok;
}

// The command file can be read.  When it cannot, error 25 naming it is
// reported where every failure of the run goes.
bool command_file_readable(const char* path) {
    std::FILE* f = file_fopen(path, "r");
    if (f != nullptr) {
        std::fclose(f);
        return true;
    }
    set_error_text(path);
    report_error(err::command_file_not_opened);
    return false;
}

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
    const std::string beside = dir + "DORNENG.ERR";
    if (!dir.empty() && !file_exists(beside)) {
        // Installed: the program in <prefix>/bin, its data in <prefix>/share/dorn.
        const std::string installed = dir + DORN_DATA_FROM_BIN "/DORNENG.ERR";
        if (file_exists(installed)) return installed;
    }
    return beside;
}

// ---- the statement cycle -------------------------------------------------

void reset_statement_state() {
    error_state().pending_error = 0;
    reset_input_state();
    reset_lexer_state();
    reset_select_state();
}

[[noreturn]] void exit_program() { finish(exit_ok); }

int run_statement(const char* command) {
    if (command != nullptr) inject_command(command);
    file_listings_begin();
    // The private tables of views a run that was stopped was reading go
    // at this run's first statement, whether or not it reads a view.
    if (!view_state().stale_tables_swept) {
        view_state().stale_tables_swept = true;
        sweep_stale_view_tables();
    }
    TokenCode token = next_token();
    // A statement that changes a table locks every table it opens for
    // itself alone; the others share their locks with other readers.
    engine_state().lock_exclusive = token == tok_create || token == tok_drop ||
                                    token == tok_delete || token == tok_insert ||
                                    token == tok_update || token == tok_import;
    // Such a statement changes its files all or not at all.
    if (engine_state().lock_exclusive) journal_arm();
    // CHECK TABLE and REINDEX are words only at the start of a statement:
    // a column may still be called CHECK or REINDEX.
    if (token == tok_identifier) {
        if (first_word_is("REINDEX")) {
            engine_state().lock_exclusive = true;
            journal_arm();
            return reindex_statement();
        }
        if (first_word_is("CHECK")) {
            if (second_word() != tok_table) return set_error(err::unknown_command);
            return check_table_statement();
        }
    }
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
        case tok_help:
            return help_statement();
        case tok_exit:
        case tok_end_of_input:  // the console's input has ended: as EXIT
            return statement_ends_program;
        default:
            if (is_format_word(token)) return format_statement();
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

namespace {

// Opens the message file beside the executable; without it a warning says
// that error reports will carry no text.
void open_messages(const char* argv0) {
    if (!open_message_file(message_file_path(argv0))) {
        screen_bell();
        std::fprintf(screen(),
                     "************************************************************\n"
                     "the error file - DORNENG.ERR not found.  Without it there\n"
                     "will be no text when the error message is displayed \n"
                     "************************************************************\n");
    }
}

// Closes every table and index file the statement opened (what closing
// writes is part of the statement), then commits or undoes its changes.
// A statement is undone when its journal could not keep up with it (a
// change went unsaved), when it failed after a file operation failed, or
// when it was interrupted; one that stopped at a refusal of its own (a
// value, a duplicate key, a missing index file) keeps the rows it
// reported as done.  False when a statement that succeeded ends in a
// write error all the same (undone, or its files not confirmed by the
// disk): the error is then pending.
bool settle_statement(int ok) {
    reset_table_cache();
    db_close_files();
    const bool undo = journal_state().broken ||
                      (!ok && (journal_failure_seen() || journal_fault_fired() ||
                               error_state().pending_error == err::statement_interrupted));
    std::string failed = journal_failed_file();
    const int committed = undo ? -1 : journal_commit(&failed);
    if (committed < 0) journal_roll_back();
    db_shutdown();
    file_listings_end();
    if (!ok || committed == 0) return true;
    set_error_text(failed);
    set_error(err::file_not_written);
    return false;
}

// The end of one cycle's statement: a failure is reported (and ends a batch
// run), and nothing of the statement outlives it.  False when the run is to
// end.
bool end_statement(int& ok) {
    // A statement abandoned with Ctrl-C while it was typed is no failure.
    if (!ok && statement_cut() == cut_none) {
        report_error(error_state().pending_error);
        drop_input_sources();
        if (settings().batch_mode) {
            delete_temp_files();
            settle_statement(0);
            return false;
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
    if (!settle_statement(ok)) {
        ok = 0;
        report_error(error_state().pending_error);
        if (settings().batch_mode) return false;
    }
    report_recovered_tables();
    return true;
}

}  // namespace

CycleEnd run_statement_cycle(const char* command, const char* program_path) {
    db_init(engine_handle_slots);
    reset_statement_state();
    console_before_statement();
    if (program_path != nullptr) watch_memory(program_path);

    int ok = run_statement(command);
    if (ok == statement_ends_program) return cycle_end_program;
    if (statement_cut() == cut_ended) end_unfinished_statement();
    if (!end_statement(ok)) return cycle_end_failed;
    // Console input ended inside the statement: nothing more can come.
    // Ctrl-C ends a run that no one types into at a terminal.
    if (reader_state().input_at_end || interrupt_ends_run()) return cycle_end_program;
    return ok ? cycle_succeeded : cycle_failed;
}

[[noreturn]] void program_main(int argc, char** argv) {
    const char* argv0 = argc > 0 ? argv[0] : "dorn";
    // The run's session, with its settings cleared, its reader's stack
    // empty and the layers' hooks installed.  It lives as long as the
    // program: the program ends from inside the loop (std::exit), never by
    // leaving this frame.  It is there before the options are read, since
    // an option (--format) sets one of its settings.
    Session session;
    session_activate(session);
    std::vector<char*> args = positional_arguments(argc, argv);
    argc = static_cast<int>(args.size());
    argv = args.data();
    ignore_broken_pipe();
    hooks().console_reached = &console_after_command_file;
    settings().batch_mode = argc >= 3;
    start_console(settings().batch_mode);

    // File operations a test wants to fail (the host layer's failure seam).
    if (const char* faults = std::getenv("DORN_FILE_FAULTS")) {
        file_fail_from_text(faults);
        std::atexit(report_fired_faults);
    }

    // The watchdog's start figure is taken in the first cycle, once
    // start-up and the storage engine hold what they keep.

    // The banner.
    if (!banner_suppressed(argc, argv)) print_banner(screen());

    // The message file.
    open_messages(argv0);

    // The statement-message stream and the other arguments.  A batch run
    // whose files cannot all be opened runs no statement: the caller learns
    // it from the exit status before anything has changed.
    if (!open_output_files(argc, argv)) finish(exit_not_started);
    if (settings().batch_mode && !command_file_readable(argv[2])) finish(exit_not_started);

    // The command text of the first batch cycle.
    std::string include_command;
    if (settings().batch_mode) include_command = include_text(argv[2]);

    for (bool first_cycle = true;; first_cycle = false) {
        const char* command = nullptr;
        if (settings().batch_mode) {
            if (first_cycle) command = include_command.c_str();
        } else {
            set_prompts("DORN> ", "    > ");
        }
        const CycleEnd end = run_statement_cycle(command, argv0);
        if (end == cycle_end_failed) finish(exit_statement_failed);
        if (end == cycle_end_program) exit_program();
    }
}
