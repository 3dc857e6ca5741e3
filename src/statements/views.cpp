// CREATE VIEW, DROP VIEW and the materialisation of views.
//
// A view file holds one query as text: the word SELECT as typed and a
// blank; with a column list, the select items each followed by a blank and
// the view column that renames it (separated by ", "), a blank and the
// word FROM as typed; then the rest of the statement character for
// character up to its ';', and a ';'.  Using a view runs that text as
// "<private name> as <text>" through the CREATE CLONE handler, which builds
// a table of a name of this process and statement (private_view_name)
// whose files are deleted when the statement ends.
//
// This file owns the two handlers and materialise_view, which the program
// installs at start-up as the view step of open_table_def.
#include "statements/views.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "lexer/lexer.hpp"
#include "limits.hpp"
#include "platform/files.hpp"
#include "platform/locks.hpp"
#include "platform/process.hpp"
#include "query/query_block.hpp"
#include "query/query_state.hpp"
#include "query/result_buffer.hpp"
#include "schema/open_table.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/input.hpp"
#include "session/settings.hpp"
#include "statements/create_clone.hpp"
#include "statements/handlers.hpp"

namespace {

// A newline read from a script file arrives as this code; the view file
// keeps it as a line end.
constexpr int script_newline = 8;

// The private table of a view built earlier in the statement, "" when
// there is none (or its file is gone with a statement that has ended).
std::string built_in_this_statement(const std::string& name) {
    for (auto it = view_state().views_built.begin(); it != view_state().views_built.end(); ++it) {
        if (!same_name(it->name, name)) continue;
        if (file_exists(make_file_name(it->table, ".dbf"))) return it->table;
        view_state().views_built.erase(it);
        return "";
    }
    return "";
}

// Reads a whole view file; false when it cannot be opened or holds more
// than max_view_text characters (a cut query would be a different one).
bool read_view_file(const std::string& path, std::string& text) {
    std::FILE* f = file_fopen(path, "r");
    if (!f) return false;
    text.clear();
    int c;
    while ((c = std::getc(f)) != EOF) {
        if (text.size() >= static_cast<size_t>(max_view_text)) {
            std::fclose(f);
            return false;
        }
        text.push_back(static_cast<char>(c));
    }
    std::fclose(f);
    return true;
}

// The text a single-token select item stands for in the view file.
std::string item_text(TokenCode t) {
    if (t > 0 && t < 256) return std::string(1, static_cast<char>(t));
    return current_token_text();
}

// The file CREATE VIEW writes: a work file beside the view file, renamed
// to it once the whole text is in it, so that the view file is never seen
// half written and a failure leaves none.
struct ViewWork {
    int fd = -1;
    std::string name;
};

// A CREATE VIEW that fails after its work file was created leaves no file.
int fail_view(ViewWork& work, int code) {
    file_close(work.fd);
    file_delete(work.name);
    return code ? set_error(code) : 0;
}

// Writes the text into the work file and puts it in place as path.
bool write_view_file(ViewWork& work, const std::string& path, const std::string& text) {
    bool written = file_write(work.fd, text.data(), text.size()) == static_cast<long>(text.size());
    if (file_close(work.fd) != 0) written = false;
    if (written && file_rename(work.name, path) == 0) return true;
    file_delete(work.name);
    return false;
}

// Copies the rest of the statement up to its ';' onto text.  A ';' inside
// a string literal belongs to the query (cut there, the view would keep
// half the literal and the rest would become the next statement).  A
// literal goes on over line ends, as the lexer reads it, and an '@' in it
// is a character.  0 when the input ends first, or after error 105 for a
// literal longer than the lexer takes: the view could never be used.
int copy_query_rest(std::string& text) {
    int quote = 0;
    size_t literal_length = 0;
    for (;;) {
        int c = quote != 0 ? get_literal_char() : get_char();
        if (c == ';' && quote == 0) return 1;
        if (c == 0) return 0;
        if (quote != 0 && c != quote) {
            if (c != '\n' && c != '\r' && c != script_newline) ++literal_length;
        } else if (c == quote) {
            quote = 0;
            if (literal_length > static_cast<size_t>(lexer_string_size))
                return set_error(err::string_too_long);
        } else if (c == '\'' || c == '"') {
            quote = c;
            literal_length = 0;
        }
        text.push_back(c == script_newline ? '\n' : static_cast<char>(c));
    }
}

}  // namespace

ViewState* view_state_binding = nullptr;

void reset_record(ViewState& state) { state = ViewState{}; }

std::string private_view_name(uint32_t process_id, uint32_t count) {
    constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // 36^5 is above the highest process id the host gives (2^22); the
    // count goes round after 36^3 views, long after their files are gone.
    std::string name = "~V";
    auto append = [&name, &digits](uint32_t v, int width) {
        std::string part(static_cast<size_t>(width), '0');
        for (int i = width - 1; i >= 0; --i, v /= 36) part[static_cast<size_t>(i)] = digits[v % 36];
        name += part;
    };
    append(process_id % (36u * 36 * 36 * 36 * 36), 5);
    append(count % (36u * 36 * 36), 3);
    return name;
}

namespace {

// The process id a private view table's name holds; 0 when the name is
// none of those.
uint32_t view_table_process(std::string_view file_name) {
    constexpr size_t id_start = 2, id_digits = 5;
    if (file_name.size() < 10 || file_name.substr(0, 2) != "~V") return 0;
    uint32_t id = 0;
    for (size_t i = id_start; i < id_start + id_digits; ++i) {
        const char c = file_name[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : -1;
        if (digit < 0) return 0;
        id = id * 36 + static_cast<uint32_t>(digit);
    }
    return id;
}

}  // namespace

void sweep_stale_view_tables() {
    const uint32_t own = process_id();
    for (const char* ext : {".dbf", ".sqd"}) {
        for (const std::string& file : file_names_with_extension(".", ext)) {
            const uint32_t owner = view_table_process(file);
            if (owner == 0 || owner == own || process_alive(owner)) continue;
            const std::string base = file.substr(0, file.size() - 4);
            // A run in another process namespace may own it all the same:
            // its statement holds the table file locked while it reads it.
            FileLock lock;
            const std::string table_file = base + ".dbf";
            if (file_exists(table_file) &&
                file_lock_acquire(table_file, true, 0, lock) != file_lock_taken)
                continue;
            file_delete(table_file);
            file_delete(base + ".sqd");
            file_lock_release(lock);
        }
    }
}

int materialise_view(std::string_view name, std::string* table) {
    // The name becomes file names: only a plain name does.
    if (!is_plain_name(name)) return 0;
    std::string short_name(name.substr(0, max_name_length));
    // A view whose query names the view itself (directly or through other
    // views) reads the table of that name, as any query would: the view
    // is not built again inside its own building.  Views built inside one
    // another stop at a fixed depth.
    for (const std::string& building : view_state().views_in_progress) {
        if (!same_name(building, short_name)) continue;
        *table = short_name;
        return 1;
    }
    if (std::string built = built_in_this_statement(short_name); !built.empty()) {
        *table = built;
        return 1;
    }
    if (view_state().views_in_progress.size() >= static_cast<size_t>(max_view_depth)) return 0;
    std::string stored;
    if (!read_view_file(make_file_name(short_name, ".vie"), stored)) return 0;

    // A view file edited by hand may lack its ';': the query ends there all
    // the same, so that nothing is read past the stored text.
    size_t end = stored.find_last_not_of(" \t\r\n");
    if (end == std::string::npos || stored[end] != ';') stored += ";";
    // The table is built under a name of this process and statement: a
    // table of the view's own name, another process using the view at the
    // same time, or the files of an earlier run that was stopped before it
    // could delete them are never in its way.
    if (!view_state().stale_tables_swept) {
        view_state().stale_tables_swept = true;
        sweep_stale_view_tables();
    }
    const std::string private_name =
        private_view_name(process_id(), view_state().views_materialised++);
    const std::string text = private_name + " as " + stored;

    // The statement being parsed is set aside whole: the lexer's record
    // (the stored query is read through the same lexer), its input
    // sources, the block a subquery is linked under and the UNION state of
    // SELECT.
    const LexerState lexer = lexer_state();
    SavedInput input = save_input_sources();
    QueryBlock* outer = query_state().current_outer_block;
    const bool saved_union = query_state().union_mode;

    view_state().views_in_progress.push_back(short_name);
    view_state().view_materialising = true;
    push_text(text);
    int ok = create_clone_statement();
    view_state().view_materialising = false;
    view_state().views_in_progress.pop_back();

    // What is left of the stored text is dropped (its record gives back
    // the statement's lookahead character), and the statement resumes.
    drop_input_sources();
    restore_input_sources(std::move(input));
    lexer_state() = lexer;
    query_state().current_outer_block = outer;
    query_state().union_mode = saved_union;
    if (ok) {
        view_state().views_built.push_back(BuiltView{short_name, private_name});
        *table = private_name;
    }
    return ok;
}

void reset_view_state() {
    std::vector<BuiltView>().swap(view_state().views_built);
    std::vector<std::string>().swap(view_state().views_in_progress);
    view_state().view_materialising = false;
}

int create_view_statement() {
    // 1-2. The name and the file.
    if (next_token() != tok_identifier) return set_error(err::drop_or_view_name_missing);
    const std::string name(std::string_view(lexer_state().token_text).substr(0, max_name_length));
    const std::string path = make_file_name(name, ".vie");
    if (file_exists(path)) return set_error(err::view_exists);
    ViewWork f;
    f.fd = file_create_work("&&" + name, ".vie", &f.name);
    if (f.fd < 0) {
        set_error_text(path);
        return set_error(err::view_file_not_created);
    }

    // An optional column list, then AS.
    std::vector<std::string> columns;
    TokenCode t = next_token();
    if (t == tok_dot) return fail_view(f, err::view_name_has_point);
    if (t == tok_lparen) {
        for (;;) {
            if (next_token() != tok_identifier) return fail_view(f, err::view_columns_malformed);
            if (columns.size() >= static_cast<size_t>(max_view_columns))
                return fail_view(f, err::view_columns_malformed);
            columns.emplace_back(lexer_state().token_text.substr(0, max_name_length));
            t = next_token();
            if (t == tok_rparen) break;
            if (t != tok_comma) return fail_view(f, err::view_columns_malformed);
        }
        if (next_token() != tok_as) return fail_view(f, err::view_as_missing);
    }

    // SELECT as typed.
    if (next_token() != tok_select) return fail_view(f, err::view_select_missing);
    std::string text = lexer_state().token_text + " ";

    // With a column list: each select item renamed by its view column.
    if (!columns.empty()) {
        size_t items = 0;
        for (;;) {
            t = next_token();
            if (t == tok_from) break;
            // The statement ended before FROM.
            if (t == tok_semicolon || t == tok_end_of_input) return fail_view(f, err::from_missing);
            if (t == tok_comma) {
                t = next_token();
                if (t == tok_from) break;
                if (t == tok_semicolon || t == tok_end_of_input)
                    return fail_view(f, err::from_missing);
            }
            // The lexer has refused the item already.
            if (t == tok_long_string) return fail_view(f, 0);
            if (items >= columns.size()) return fail_view(f, err::view_too_many_items);
            if (items > 0) text += ", ";
            text += item_text(t) + " " + columns[items];
            ++items;
        }
        text += " " + lexer_state().token_text;
        if (items < columns.size()) return fail_view(f, err::view_too_few_items);
    }

    if (!copy_query_rest(text)) return fail_view(f, 0);
    text += ";";
    // A view is read back in one piece of max_view_text characters: a
    // longer file could never be used, so it is not made.
    if (text.size() > static_cast<size_t>(max_view_text)) {
        set_error_text(path);
        return fail_view(f, err::view_file_not_created);
    }
    if (!write_view_file(f, path, text)) {
        set_error_text(path);
        return set_error(err::view_file_not_created);
    }
    std::fputs("View created\n", settings().query_output);
    return 1;
}

int drop_view_statement() {
    if (next_token() != tok_identifier) return set_error(err::drop_or_view_name_missing);
    const std::string name(std::string_view(lexer_state().token_text).substr(0, max_name_length));
    const std::string path = make_file_name(name, ".vie");
    std::FILE* f = file_fopen(path, "r");
    if (!f) {
        set_error_text(name);
        return set_error(err::view_not_found);
    }
    std::fclose(f);
    next_token();  // the ';'
    if (file_delete(path) != 0) {
        if (file_last_failure() == file_refused)
            std::fputs("Permission denied\n", settings().query_output);
        else
            std::fputs("Path or file name not found\n", settings().query_output);
    }
    // A delete the journal could not keep undoable did not happen.
    if (journal_failure_seen()) {
        set_error_text(path);
        return set_error(err::file_not_written);
    }
    std::fputs("View dropped\n", settings().query_output);
    return 1;
}

int refuse_view_change(std::string_view name) {
    std::string plain(name.substr(0, max_name_length));
    if (!file_exists(make_file_name(plain, ".vie"))) return 1;
    set_error_text(plain);
    return set_error(err::view_not_changeable);
}
