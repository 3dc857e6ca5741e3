// CREATE CLONE name [ ( number ) ] AS SELECT query ;
//
// Creates a new table from a query: one column per select item (named by
// its alias, else its column; typed and sized like the column, an
// aggregate or computed item 5 characters wider) and one record per row of
// the query's result, after GROUP BY, HAVING, ORDER BY, DISTINCT and the
// aggregates have done their work exactly as for SELECT.  The same handler
// turns a view into a table for one statement (view_materialising): it
// then prints no count, and the table's files are registered as temporary
// files of the statement, so that they are gone when it ends, whatever
// happens after they were created.
//
// This file owns the handler; the view_materialising mark is part of the
// views' record (views.hpp).
#include "statements/create_clone.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "lexer/lexer.hpp"
#include "limits.hpp"
#include "platform/code_page.hpp"
#include "platform/files.hpp"
#include "platform/interrupt.hpp"
#include "platform/journal.hpp"
#include "query/query_block.hpp"
#include "query/query_state.hpp"
#include "query/result_buffer.hpp"
#include "query/values.hpp"
#include "schema/dictionary.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/settings.hpp"
#include "statements/handlers.hpp"
#include "statements/select.hpp"
#include "statements/views.hpp"

namespace {

// A dBASE III memo field: the number of the text's first block in the
// .dbt, in 10 digits.
constexpr int memo_field_length = 10;

// The blocks of the statement's chain, in chain order.
std::vector<QueryBlock*> chain_blocks() {
    std::vector<QueryBlock*> out;
    for (QueryBlock* b = query_state().first_query_block; b != nullptr; b = b->next_block)
        out.push_back(b);
    return out;
}

// Frees the blocks the clone's query added to the statement's chain (the
// query and its subqueries), leaving the blocks of an enclosing statement
// alone: a view is materialised while the statement that names it is
// still being parsed.
void free_clone_blocks(const std::unordered_set<QueryBlock*>& before) {
    std::vector<QueryBlock*> now = chain_blocks();
    for (auto it = now.rbegin(); it != now.rend(); ++it)
        if (!before.count(*it)) free_query_block(*it);
}

// The type a column of the new table gets for a slot of the result.  An
// aggregate is numeric, except MIN and MAX over a character or date column,
// which hold a text or a date and keep the column's type.
int clone_column_type(const ResultColumn& c) {
    if (!is_aggregate_kind(c.kind)) return c.type;
    int base = base_aggregate_kind(c.kind);
    if ((base == kind_min || base == kind_max) && !is_numeric_type(c.type)) return c.type;
    return 'N';
}

// The lexer's current token and text as they were when the handler began.
struct SavedToken {
    TokenCode code = 0;
    std::string text;
};

// Puts the lexer back for the statement that was being read when the
// handler began: a keyword or token class becomes the current and the
// pending token again; ';' becomes the current token; ')' is left as it
// is; any other character leaves ',' current.
void restore_token(const SavedToken& saved) {
    lexer_state().token_text = saved.text;
    if (saved.code < 0) {
        lexer_state().current_token = saved.code;
        lexer_state().pending_token = saved.code;
    } else if (saved.code == tok_semicolon) {
        lexer_state().current_token = tok_semicolon;
    } else if (saved.code != tok_rparen) {
        lexer_state().current_token = tok_comma;
    }
}

// The text stored for one slot: its bytes with zero bytes as blanks.  A
// count of 0, which the aggregate pass leaves blank, is stored as 0.  A
// number shown as stars (a division by zero, a value too wide for its
// column) has no value: it is stored as NULL, a blank field, like a
// computed value with a NULL operand, and not as stars that would read
// back as a number.
std::string slot_text(const ResultColumn& c, const char* row) {
    std::string text(row + c.offset, static_cast<size_t>(c.slot_width));
    for (char& ch : text)
        if (ch == '\0') ch = ' ';
    if (is_count_kind(c.kind) && slot_is_blank(text.data(), static_cast<int32_t>(text.size())))
        text.back() = '0';
    if ((c.numeric() || clone_column_type(c) == 'N') && is_overflow_text(text))
        text.assign(text.size(), ' ');
    return text;
}

// The new table is code page 437: text of a table in another code page
// is converted, and a character 437 cannot hold is error 185.
int clone_text_in_code_page_437(const ResultColumn& c, const ColumnDef& column, std::string& text) {
    if (c.computed || c.type != type_character || c.code_page == code_page_437) return 1;
    std::string converted;
    if (!code_page_convert(text, c.code_page, code_page_437, converted)) {
        set_error_text(column.name);
        return set_error(err::text_not_in_code_page);
    }
    // A character may take more or fewer bytes in 437 (from UTF-8): the
    // field keeps its width.
    converted.resize(text.size(), ' ');
    text = std::move(converted);
    return 1;
}

// True when a memo's text is longer than the new table's column holds.
bool memo_too_long(const ColumnDef& column, std::string_view text) {
    return trim_trailing_pad(text).size() > column.width;
}

// A memo's text as the new table's character column holds it: cut to the
// column's width, which only blanks may pass (check_memo_texts has dealt
// with longer texts).
void fit_memo_text(const ColumnDef& column, std::string& text) {
    if (text.size() > column.width) text.resize(column.width);
}

// True when slot k of the result goes into a memo field of the new table.
bool into_memo_field(const ResultBuffer& buffer, const TableDef& def, size_t k) {
    return buffer.columns[k].memo && def.columns[k].type == 'M';
}

// Checks every memo of the result that goes into a character column
// before the first row is copied.  A text longer than the column refuses
// the clone (error 208 naming the first such column), so that no row is
// cut without a word.  A view's table, which lives for one statement,
// holds the first dbf_max_char_length characters, as a memo column always
// did, and says so once per column.  One pass over the rows finds every
// such column.  1, or 0 after error 208 (or 59 when the rows on disk
// cannot be read).
int check_memo_texts(const ResultBuffer& buffer, const TableDef& def) {
    std::vector<size_t> checked;
    for (size_t k = 0; k < buffer.columns.size(); ++k)
        if (buffer.columns[k].memo && !into_memo_field(buffer, def, k)) checked.push_back(k);
    if (checked.empty()) return 1;
    std::vector<bool> too_long(buffer.columns.size(), false);
    size_t found = 0;
    const int read = for_each_visible_row(buffer, [&](const char* row) {
        for (size_t k : checked) {
            if (too_long[k] || !memo_too_long(def.columns[k], slot_text(buffer.columns[k], row)))
                continue;
            too_long[k] = true;
            ++found;
        }
        return found < checked.size();
    });
    if (!read) return 0;
    for (size_t k : checked) {
        if (!too_long[k]) continue;
        if (!view_state().view_materialising) {
            set_error_text(def.columns[k].name);
            return set_error(err::clone_memo_too_long);
        }
        std::fprintf(settings().query_output ? settings().query_output : stdout,
                     "WARNING! THE VIEW SHOWS THE FIRST %d CHARACTERS OF MEMO %s!\n",
                     dbf_max_char_length, def.columns[k].name.c_str());
    }
    return 1;
}

// 2-4. name [ ( number ) ] AS SELECT: the new table's name into name.
int parse_clone_head(std::string& name) {
    if (next_token() != tok_identifier) return set_error(err::clone_table_missing);
    // As CREATE TABLE: a cut name would not open again under the name typed.
    if (lexer_state().typed_word.size() > static_cast<size_t>(max_name_length)) {
        set_error_text(lexer_state().typed_word);
        return set_error(err::table_name_too_long);
    }
    name.assign(std::string_view(lexer_state().token_text).substr(0, max_name_length));
    if (peek_token() == tok_lparen) {
        next_token();
        if (next_token() != tok_number) return set_error(err::clone_number_missing);
        if (next_token() != tok_rparen) return set_error(err::clone_rparen_missing);
    }
    if (next_token() != tok_as) return set_error(err::clone_as_missing);
    if (next_token() != tok_select) return set_error(err::clone_select_missing);
    return 1;
}

// One column of the new table per slot of the query's result.
int define_clone_columns(TableDef& def, const std::vector<ResultColumn>& layout) {
    for (const ResultColumn& c : layout) {
        const std::string& column_name = c.alias.empty() ? c.column_name : c.alias;
        // A column taken over as it is keeps its table's width, however
        // wide; an aggregate or computed column is held to a definition's.
        const bool copied = !c.computed && !is_aggregate_kind(c.kind);
        // A memo taken over, or the MIN or MAX of one, becomes a memo
        // field (its text goes whole to the new table's .dbt), except in a
        // view's table, which is gone when the statement ends and keeps a
        // character column holding at most dbf_max_char_length of the text
        // (see fit_memo_text).
        const bool to_memo = c.memo && !c.computed && clone_column_type(c) != 'N' &&
                             !view_state().view_materialising;
        const int32_t width = c.memo ? std::min(c.slot_width, dbf_max_char_length) : c.slot_width;
        int added = 0;
        if (to_memo)
            added = add_copied_column_def(def, column_name, 'M', memo_field_length, 0, 0, 0);
        else if (copied)
            added = add_copied_column_def(def, column_name, clone_column_type(c), width, c.decimals,
                                          0, 0);
        else
            added = add_column_def(def, column_name, clone_column_type(c), c.slot_width, c.decimals,
                                   0, 0);
        if (!added) return 0;
    }
    return 1;
}

// 10. Runs the query into buffer and through its clauses; the rows past
// memory go to a work file.  A fill stopped by an error keeps the rows it
// collected: they are copied, and the error is reported when the
// statement ends -- except error 59, a disk too full for the work file,
// which the caller answers by taking the new table away.
int run_clone_query(ResultBuffer& buffer, QueryBlock& block,
                    const std::vector<ResultColumn>& layout) {
    reset_spilling_buffer(buffer);
    int32_t width = 0;
    const bool saved_union = query_state().union_mode;
    query_state().union_mode = false;
    fill_result_buffer(buffer, block, &width);
    query_state().union_mode = saved_union;
    if (buffer.columns.empty()) buffer.columns = layout;
    const int fill_error = error_state().pending_error;
    error_state().pending_error = 0;
    int ok = process_result_clauses(buffer);
    if (fill_error) error_state().pending_error = fill_error;
    return ok;
}

// Stores a memo's text, without the blanks that pad it to its slot, in
// memo field k of the new table: the text goes to the .dbt when the record
// is written.  A text holding the byte that ends a dBASE III memo is
// refused (db_value_too_big).
int store_memo_text(uint8_t handle, int k, const std::string& text) {
    return dbf_put_field_text(handle, k, trim_trailing_pad(text));
}

// Appends the record of one row of the result to the open table.  1, or 0
// after set_error.
int copy_clone_row(const ResultBuffer& buffer, const char* row, uint8_t handle, TableDef& def,
                   bool& append_failed) {
    for (size_t k = 0; k < buffer.columns.size(); ++k) {
        std::string text = slot_text(buffer.columns[k], row);
        const bool memo_field = into_memo_field(buffer, def, k);
        if (buffer.columns[k].memo && !memo_field) fit_memo_text(def.columns[k], text);
        if (!clone_text_in_code_page_437(buffer.columns[k], def.columns[k], text)) return 0;
        db_clear_error();
        const int status = memo_field
                               ? store_memo_text(handle, static_cast<int>(k), text)
                               : dbf_put_field_raw(handle, static_cast<int>(k), text.c_str());
        if (status == db_value_too_big) {
            db_clear_error();
            return set_error(err::clone_value_refused);
        }
    }
    db_clear_error();
    int32_t record = 0;
    if (dbf_write_record(handle, &record, dbf_append) < 0) {
        db_clear_error();
        append_failed = true;
        set_error_text(make_file_name(def.name, ".dbf"));
        return set_error(err::file_not_written);
    }
    ++def.rows_inserted;
    return 1;
}

// 11. Appends one record per shown row of the result to the open table
// (one only when every column is an aggregate); rows_inserted counts them.
// A record that cannot be appended is error 7, naming the table file, and
// sets append_failed.
int copy_clone_rows(const ResultBuffer& buffer, uint8_t handle, TableDef& def,
                    bool& append_failed) {
    bool all_aggregates = true;
    for (const ResultColumn& c : buffer.columns)
        if (!is_aggregate_kind(c.kind) || c.computed) all_aggregates = false;
    int ok = 1;
    const int read = for_each_visible_row(buffer, [&](const char* row) {
        if (interrupt_requested()) return (ok = set_interrupted(def.rows_inserted)), false;
        ok = copy_clone_row(buffer, row, handle, def, append_failed);
        return ok && !all_aggregates;
    });
    return read && ok;
}

// 10-11. Runs the query and copies its rows into the open table.  When
// the statement fails, *leave_no_table tells whether the table must go:
// after a record that could not be appended, a memo the table cannot
// hold, or a disk too full for the rows' work file (the rows that reached
// the table would be a part of the result that nothing tells apart from
// the whole).  1, or 0 after set_error.
int fill_clone_table(QueryBlock& block, const std::vector<ResultColumn>& layout, uint8_t handle,
                     TableDef& def, bool* leave_no_table) {
    ResultBuffer buffer;
    int ok = run_clone_query(buffer, block, layout);
    auto out_of_room = []() { return error_state().pending_error == err::result_too_large; };
    bool no_room = out_of_room();
    if (no_room) ok = 0;
    const bool memo_refused = ok && !check_memo_texts(buffer, def);
    if (memo_refused) ok = 0;
    bool append_failed = false;
    if (ok && buffer.total_rows() > 0) ok = copy_clone_rows(buffer, handle, def, append_failed);
    no_room = no_room || out_of_room();
    *leave_no_table = append_failed || memo_refused || no_room;
    return ok;
}

// 6-8. The new table's definition and files, one column per slot of the
// query's result (its layout, which layout receives).  Null after a
// failure, the definition freed.
std::unique_ptr<TableDef> new_clone_table(const std::string& name, QueryBlock& block,
                                          std::vector<ResultColumn>& layout) {
    std::unique_ptr<TableDef> def = new_table_def(name);
    if (!def) return nullptr;
    layout = result_layout(block);
    if (!define_clone_columns(*def, layout) || !create_table_files(*def, copied_widths)) {
        free_table_def(def);
        return nullptr;
    }
    return def;
}

// Opens the new table's file for the copy; false when it cannot be opened.
bool open_clone_table(const std::string& table_file, uint8_t& handle) {
    db_clear_error();
    if (dbf_open(&handle, table_file.c_str()) < 0 || handle == bad_handle) {
        db_clear_error();
        return false;
    }
    db_clear_error();
    return true;
}

// A table the statement made but could not open or write is taken away
// again, so that such a failure leaves the directory as it was found (a
// value refused or an interrupt keeps the rows copied so far).  A view's
// table needs nothing: its files go when the statement ends.
void remove_clone_files(const std::string& name, bool for_view, bool with_memo) {
    if (for_view) return;
    file_delete(make_file_name(name, ".dbf"));
    file_delete(make_file_name(name, ".sqd"));
    if (with_memo) file_delete(make_file_name(name, ".dbt"));
}

// The count of copied rows.
void print_clone_count(int32_t rows) {
    if (rows == 0)
        std::fputs("no rows selected", settings().query_output);
    else
        std::fprintf(settings().query_output, "%d rows selected\n", static_cast<int>(rows));
}

}  // namespace

int create_clone_statement() {
    // The token to give back at the end (a view is materialised in the
    //    middle of another statement).
    SavedToken saved;
    saved.code = lexer_state().current_token;
    saved.text = lexer_state().token_text.substr(0, 1023);
    const bool for_view = view_state().view_materialising;

    std::string name;
    if (!parse_clone_head(name)) return 0;
    // The statement's journal is named after the table it makes.
    journal_name_from(make_file_name(name, ".dbf"));

    // The query, as a chain of blocks of its own.
    std::vector<QueryBlock*> outer = chain_blocks();
    const std::unordered_set<QueryBlock*> before(outer.begin(), outer.end());
    QueryBlock* const saved_outer = query_state().current_outer_block;
    query_state().current_outer_block = nullptr;
    QueryBlock* block = parse_query_block();
    if (block == nullptr) return 0;
    auto fail = [&]() {
        free_clone_blocks(before);
        query_state().current_outer_block = saved_outer;
        return 0;
    };
    // The new table holds the rows of one query block: a UNION after it
    // would be passed over, and the table (or the view built from it)
    // would lack the second block's rows without a word.
    if (peek_token() == tok_union) {
        set_error_text(current_token_text());
        set_error(err::words_after_end);
        return fail();
    }

    std::vector<ResultColumn> layout;
    std::unique_ptr<TableDef> def = new_clone_table(name, *block, layout);
    if (!def) return fail();
    // A table made for a view goes when the statement ends, also when the
    // rest of this handler fails.
    const std::string table_file = make_file_name(name, ".dbf");
    if (for_view) add_temp_files(table_file, make_file_name(name, ".sqd"));
    const bool with_memo = std::any_of(def->columns.begin(), def->columns.end(),
                                       [](const ColumnDef& c) { return c.type == 'M'; });

    uint8_t handle = bad_handle;
    if (!open_clone_table(table_file, handle)) {
        free_table_def(def);
        remove_clone_files(name, for_view, with_memo);
        fail();
        return set_error(err::clone_not_opened);
    }

    // 10-11. Run the query and copy its rows.
    bool leave_no_table = false;
    const int ok = fill_clone_table(*block, layout, handle, *def, &leave_no_table);

    // Free the query, close the table.
    free_clone_blocks(before);
    db_clear_error();
    dbf_close(handle);
    db_clear_error();
    const int32_t rows = def->rows_inserted;
    free_table_def(def);
    query_state().current_outer_block = saved_outer;
    if (!ok) {
        if (leave_no_table) remove_clone_files(name, for_view, with_memo);
        return 0;
    }

    if (!for_view) print_clone_count(rows);

    // 14-15. Give the lexer back; the view mark has done its work.
    restore_token(saved);
    view_state().view_materialising = false;
    return error_state().pending_error ? 0 : 1;
}
