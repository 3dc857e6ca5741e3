// UPDATE: changing columns of the qualifying rows of one table.
//
// UPDATE table SET column = value {, column = value} [WHERE condition];
// where a value is NULL, a string, a number, a column, arithmetic over
// numbers and numeric columns, or ( SELECT ... ), the first column of the
// subquery's first row.  The handler builds its block by hand: the FROM
// list holds the table, the select list one target item per assigned
// column, and a list of value items what each column receives.
//
// Each qualifying row is changed in this order, so that a refusal at any
// step leaves the row and its indexes as they were: the new values are
// formatted into the row buffer and stored into the record's write buffer
// (a value the table refuses ends the statement here); the uniqueness rule
// is tested against every other row; the record is rewritten in place; the
// keys of the changed indexed columns are moved (when one cannot be, the
// keys moved and the record go back as they were).  The indexes are opened
// at the first qualifying row, before anything is changed, so a missing
// index file changes nothing.
//
// The indexes are changed in a batch: their pages are written when the
// statement ends, each once, rather than after every row.  Until then the
// statement keeps the image of every record it rewrote, so that when the
// index pages cannot be written (the indexes are then as the statement
// found them) the records go back too and table and indexes still agree.
// The images are let go, and the pages written, whenever they pass
// update_image_bytes.  The records themselves are held back by the table
// and written in runs of consecutive records, one write each; a write that
// fails is reported at the row that finds it or when the statement ends.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "dbase/ndx.hpp"
#include "lexer/lexer.hpp"
#include "limits.hpp"
#include "query/aggregate.hpp"
#include "query/condition.hpp"
#include "query/iterate.hpp"
#include "query/query_block.hpp"
#include "query/query_state.hpp"
#include "query/result_buffer.hpp"
#include "query/values.hpp"
#include "schema/open_table.hpp"
#include "schema/repair_mark.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/settings.hpp"
#include "statements/create_index.hpp"
#include "statements/handlers.hpp"
#include "statements/insert.hpp"
#include "statements/views.hpp"

namespace {

// What a column receives.
enum ValueKind {
    value_null,      // NULL: the empty text
    value_text,      // a string, or the result of a subquery
    value_column,    // a copy of a column of the row
    value_computed,  // arithmetic (or a number alone)
};

struct ValueItem {
    ValueKind kind = value_null;
    std::string text;  // value_text
    SelectItem item;   // value_column, value_computed: the expression
};

// One assignment: the target column and its value.
struct Assignment {
    SelectItem* target = nullptr;  // item of the block's select list, bound
    int field = 0;                 // its field number in the table
    std::unique_ptr<ValueItem> value;
    uint8_t index = bad_handle;  // its open index, when it has one
};

// Makes a target item from the current identifier (cut to 10 characters)
// and appends it to the block's select list.  Error 43 when the current
// token is not an identifier.
SelectItem* new_update_target(QueryBlock& block) {
    if (lexer_state().current_token != tok_identifier) {
        set_error_text(lexer_state().token_text);
        set_error(err::column_expected);
        return nullptr;
    }
    auto item = std::make_unique<SelectItem>();
    item->column_name = lexer_state().token_text.substr(0, max_name_length);
    block.select_list.push_back(std::move(item));
    return block.select_list.back().get();
}

// Binds every column of an expression item to the block's table.
int bind_value_columns(QueryBlock& block, SelectItem& item, int operands[2]) {
    operands[0] = operands[1] = 0;  // columns, constants
    bool first = true;
    for (OpNode& node : item.program) {
        if (node.operation == item_push_constant) ++operands[1];
        if (node.operation != item_push_column || !node.operand) continue;
        ++operands[0];
        SelectItem& ref = *node.operand->column_ref;
        ColumnBinding where;
        if (!resolve_column(block, ref.qualifier, ref.column_name, true, &where)) return 0;
        ref.value = where.value;
        ref.table_ref = where.table_ref;
        ref.column = where.column;
        node.operand->table_ref = where.table_ref;
        node.operand->type = where.column->type;
        node.operand->location = where.value;
        node.operand->length = where.column->width;
        if (first) {
            item.value = where.value;
            item.table_ref = where.table_ref;
            item.column = where.column;
            item.qualifier = ref.qualifier;
            item.column_name = ref.column_name;
            first = false;
        }
    }
    return 1;
}

// ( SELECT ... ) as a value: the first column of the first row, or the
// empty text when the subquery finds none.  SELECT has been consumed.
int subquery_value(ValueItem& value, const ColumnDef& target) {
    QueryBlock* query = parse_query_block();
    if (!query) return 0;
    // Every row is collected (the rows past memory in a work file), as the
    // value is the first row of the whole result: after the aggregates and
    // DISTINCT, and only once every row has been read without an error.
    ResultBuffer buffer;
    reset_spilling_buffer(buffer);
    int32_t width = 0;
    fill_result_buffer(buffer, *query, &width);
    if (error_state().pending_error || !finish_result_fill(buffer) || !compute_aggregates(buffer)) {
        free_query_block(query);
        return 0;
    }
    value.kind = value_text;
    value.text.clear();
    // An aggregate gives a number (a COUNT over a character column too).
    int source_type =
        buffer.columns.empty() ? type_character : result_value_type(buffer.columns.front());
    // The value is the first row's, unless that row is hidden.
    std::string first;
    bool have = false;
    if (!buffer.columns.empty() && !for_each_result_row(buffer, [&](const char* row, bool hidden) {
            if (!hidden) first.assign(row, static_cast<size_t>(buffer.row_width));
            have = !hidden;
            return false;
        })) {
        free_query_block(query);
        return 0;
    }
    if (have) {
        const ResultColumn& c = buffer.columns.front();
        const char* slot = first.data() + c.offset;
        std::string text(slot, strnlen(slot, static_cast<size_t>(c.slot_width)));
        value.text = result_value_text(c, std::move(text));
        if (is_blank_text(value.text)) value.text.clear();
        if (!c.computed && source_type == type_character &&
            !data_text_for_column(target, c.code_page, value.text)) {
            free_query_block(query);
            return 0;
        }
    }
    free_query_block(query);
    if (next_token() != tok_rparen) return set_error(err::set_subquery_rparen_missing);
    // The value counts as a string for a non-numeric column of the
    // subquery, as a number for a numeric one.
    if (is_numeric_type(target.type) != is_numeric_type(source_type))
        return set_error(err::update_value_mismatch);
    return 1;
}

// After '=' and '(' the pending token starts an expression, not a
// subquery: the parenthesis and that token become the input again.  Error
// 61 for a token that no expression starts with.
int give_back_parenthesis() {
    TokenCode t = peek_token();
    std::string text = "(";
    if (t == tok_identifier || t == tok_number)
        text += lexer_state().token_text;
    else if (t == tok_lparen)
        text += "(";
    else {
        set_error_text(lexer_state().token_text);
        return set_error(err::bad_operand);
    }
    text += " ";
    push_text(text);
    return 1;
}

// Parses one value at the pending token into value.
int parse_value(QueryBlock& block, ValueItem& value, const ColumnDef& target, bool parenthesis) {
    TokenCode t = peek_token();
    if (t == tok_select) {
        next_token();
        if (!parenthesis) return set_error(err::set_subquery_lparen_missing);
        return subquery_value(value, target);
    }
    // '?' is the logical "not known", a NULL like the word NULL.
    const bool unknown_logical =
        t == tok_string && target.type == type_logical && lexer_state().token_text == "?";
    if (t == tok_null || unknown_logical) {
        next_token();
        if (target.not_null) return set_error(err::update_null_into_not_null);
        value.kind = value_null;
        return 1;
    }
    if (t == tok_string) {
        next_token();
        if (is_numeric_type(target.type)) return set_error(err::update_value_mismatch);
        value.kind = value_text;
        value.text = lexer_state().token_text;
        return typed_text_for_column(target, value.text);
    }
    SelectItem& item = value.item;
    if (!parse_item_expression(item)) return 0;
    int operands[2];
    if (!bind_value_columns(block, item, operands)) return 0;
    for (const OpNode& node : item.program) {
        if (node.operation != item_push_column || !node.operand) continue;
        if (is_numeric_type(node.operand->type) != is_numeric_type(target.type))
            return set_error(err::update_value_mismatch);
    }
    if (operands[0] == 0) {
        // A number, or arithmetic over numbers only.
        if (!is_numeric_type(target.type)) return set_error(err::update_value_mismatch);
        item.kind = kind_update_value;
        item.computed = 1;
        value.kind = value_computed;
        return 1;
    }
    if (operands[0] + operands[1] > 1) {
        if (!item.column || !is_numeric_type(item.column->type))
            return set_error(err::item_arithmetic_on_text);
        item.kind = kind_update_value;
        item.computed = 1;
        value.kind = value_computed;
        return 1;
    }
    value.kind = value_column;
    return 1;
}

// The new text of one assignment for the current row.
int new_value_text(Assignment& a, std::string& text) {
    ValueItem& v = *a.value;
    switch (v.kind) {
        case value_null:
            text.clear();
            return 1;
        case value_text:
            text = v.text;
            return 1;
        case value_column:
            text.assign(v.item.value, v.item.column->width);
            // A NULL logical (a blank field) is copied as NULL.
            if (v.item.column->type == type_logical && is_blank_text(text)) text.clear();
            return 1;
        case value_computed: {
            int r = evaluate_computed_item(v.item, &text);
            if (r == 0) return 0;
            // A NULL operand or a division by zero gives NULL.
            if (r == truth_unknown || text == overflow_marker) {
                text.clear();
                return 1;
            }
            // A value too large to be written out at all does not fit the
            // column either; its stars would be stored as 0.
            if (is_overflow_text(text)) {
                set_error_text(a.target->column->name);
                return set_error(err::value_not_stored);
            }
            return 1;
        }
    }
    return 1;
}

void close_indexes(std::vector<Assignment>& assignments) {
    int16_t saved = engine_state().db_error;
    for (Assignment& a : assignments) {
        if (a.index == bad_handle) continue;
        db_clear_error();
        ndx_close(a.index);
        a.index = bad_handle;
    }
    engine_state().db_error = saved;
}

// Opens the index of every assigned column that has one (once for a column
// assigned twice).  Done before the first row is changed: a missing index
// then changes nothing.  1, or 0 after reporting the failure: error 186
// for a read-only index file, the engine's status for an index that cannot
// be opened, error 174 for one whose pages are damaged.
int open_indexes(std::vector<Assignment>& assignments) {
    for (Assignment& a : assignments) {
        const ColumnDef& column = *a.target->column;
        if (column.index_name.empty()) continue;
        bool shared = false;
        for (const Assignment& b : assignments)
            if (&b != &a && b.index != bad_handle && b.target->column == a.target->column)
                shared = true;
        if (shared) continue;
        db_clear_error();
        std::string file = make_file_name(column.index_name, ".ndx");
        if (!refuse_read_only_index(file)) return 0;
        if (ndx_open(&a.index, file.c_str()) < 0) {
            a.index = bad_handle;
            std::fprintf(settings().query_output, "return code in update is %d\n",
                         engine_state().db_error);
            db_clear_error();
            return 0;
        }
        db_clear_error();
        NdxIndex* x = nullptr;
        if (db_check_handle(a.index, handle_index, &x) >= 0 && x->pages_damaged) {
            set_error_text(file);
            return set_error(err::table_index_unusable);
        }
        db_clear_error();
        ndx_batch_begin(a.index);
        db_clear_error();
    }
    return 1;
}

// Takes back the change of row recno after one of its key moves failed:
// each index in moved (each moved its key as one change, see
// ndx_begin_change) is put back as it was, and the record gets its old
// image again, so that the row and its indexes are as the statement found
// them.
void undo_row_change(int table, int32_t recno, const std::vector<unsigned char>& old_image,
                     const std::vector<uint8_t>& moved) {
    int16_t saved = engine_state().db_error;
    for (uint8_t index : moved) {
        db_clear_error();
        ndx_undo_change(index);
    }
    db_clear_error();
    DbfTable* t = nullptr;
    if (db_check_handle(table, handle_table, &t) >= 0 &&
        t->write_buffer.size() == old_image.size()) {
        t->write_buffer = old_image;
        int32_t written = recno;
        dbf_write_record(table, &written, dbf_rewrite);
    }
    engine_state().db_error = saved;
}

// The records the statement has rewritten since its indexes were last
// written, as the file held them before: their record numbers, and their
// images one after another.
struct RowLog {
    std::vector<int32_t> records;
    std::vector<unsigned char> images;
};

// Writes the indexes' pages.  When that fails for one of them every index
// goes back as the batch found it, and so does every logged record; the
// failure is reported (error 167 naming the index for a write that
// failed) unless the statement has failed already.  1 when the pages were
// written.  restart: the batches go on from here with an empty log, else
// they end.
int write_indexes(std::vector<Assignment>& assignments, int table, RowLog& log, bool restart) {
    int16_t saved = engine_state().db_error;
    const Assignment* failed = nullptr;
    int status = db_ok;
    for (const Assignment& a : assignments) {
        if (a.index == bad_handle) continue;
        db_clear_error();
        status = ndx_batch_flush(a.index);
        if (status < 0) {
            failed = &a;
            break;
        }
    }
    for (const Assignment& a : assignments) {
        if (a.index == bad_handle) continue;
        db_clear_error();
        if (failed)
            ndx_batch_undo(a.index);
        else if (restart)
            ndx_batch_commit(a.index);
        else
            ndx_batch_end(a.index);
    }
    if (failed) {
        DbfTable* t = nullptr;
        db_clear_error();
        if (db_check_handle(table, handle_table, &t) >= 0) {
            const size_t length = t->write_buffer.size();
            for (size_t i = log.records.size(); i-- > 0;) {
                if ((i + 1) * length > log.images.size()) continue;
                // The record is made the current one, which a rewrite writes.
                int32_t written = log.records[i];
                db_clear_error();
                if (dbf_read_record(table, written) < 0) continue;
                std::memcpy(t->write_buffer.data(), log.images.data() + i * length, length);
                dbf_write_record(table, &written, dbf_rewrite);
            }
        }
    }
    log.records.clear();
    log.images.clear();
    engine_state().db_error = saved;
    if (!failed) return 1;
    if (error_state().pending_error) return 0;
    std::fprintf(settings().query_output, "return code in update is %d\n", status);
    if (status == db_write_failed) {
        set_error_text(make_file_name(failed->target->column->index_name, ".ndx"));
        set_error(err::file_not_written);
    }
    return 0;
}

// Ends the holding back of the table's rewrites (see update_statement),
// writing what is held.  1, or 0 after reporting a write that failed now or
// earlier, unless the statement has failed already.
int write_held_records(int table, const TableDef& def) {
    const int16_t saved = engine_state().db_error;
    db_clear_error();
    const int status = dbf_hold_rewrites(table, false);
    engine_state().db_error = saved;
    if (status >= 0) return 1;
    if (error_state().pending_error) return 0;
    std::fputs("Problem in update (SELUPD)\n", settings().query_output);
    if (status == db_write_failed) {
        set_error_text(table_file_name(def.name, ".dbf"));
        set_error(err::file_not_written);
    }
    return 0;
}

int fail_update(QueryBlock* block, std::vector<Assignment>& assignments) {
    close_indexes(assignments);
    if (block) free_update_block(block);
    return 0;
}

// One "column = value" of the SET list, at the column's name: the target
// bound to the table, then its value.  unique_assigned is set when the
// column belongs to a uniqueness rule, which the rows must then be tested
// against.
int parse_assignment(QueryBlock& block, const TableDef& def, Assignment& a, bool& unique_assigned) {
    a.target = new_update_target(block);
    if (!a.target) return 0;
    ColumnBinding where;
    if (!resolve_column(block, "", a.target->column_name, true, &where)) return 0;
    a.target->value = where.value;
    a.target->table_ref = where.table_ref;
    a.target->column = where.column;
    a.field = static_cast<int>(where.column - def.columns.data());
    const ColumnDef& column = *where.column;
    if (column.unique_group != 0) unique_assigned = true;

    TokenCode t = next_token();
    if (t != tok_eq && t != tok_eq_any) return set_error(err::equals_missing);
    a.value = std::make_unique<ValueItem>();
    bool parenthesis = false;
    if (t == tok_eq_any && peek_token() == tok_lparen) {
        // '=' before '(': a subquery, or arithmetic that starts with a
        // parenthesis, which is given back to the expression parser.
        next_token();
        if (peek_token() == tok_select) {
            parenthesis = true;
        } else if (!give_back_parenthesis()) {
            return 0;
        }
    }
    return parse_value(block, *a.value, column, parenthesis);
}

// The SET list up to the ';' or WHERE that ends it.
int parse_assignments(QueryBlock& block, const TableDef& def, std::vector<Assignment>& assignments,
                      bool& unique_assigned) {
    if (next_token() != tok_set) return set_error(err::set_missing);
    for (;;) {
        if (next_token() != tok_identifier) return set_error(err::set_column_missing);
        Assignment a;
        if (!parse_assignment(block, def, a, unique_assigned)) return 0;
        assignments.push_back(std::move(a));
        TokenCode t = next_token();
        if (t == tok_semicolon || t == tok_where) return 1;
    }
}

// What every row is changed through: the table's handle and field layout.
struct UpdateTable {
    TableDef* def = nullptr;
    int table = 0;
    std::vector<FieldSpec> specs;
    int field_count = 0;
    bool unique_assigned = false;
    bool indexed = false;  // an assigned column has an open index
    UniqueGuard unique;    // the uniqueness rule, from row to row
    // Per-row work areas, kept from row to row so that a row allocates
    // nothing once the first has been changed.
    std::vector<std::string> texts;
    std::vector<IndexKey> old_keys;
    std::vector<unsigned char> old_image;
    std::vector<uint8_t> moved;
};

// Ends the uniqueness guard however the statement ends: the indexes it
// opened itself are closed.
struct GuardEnd {
    UniqueGuard& guard;
    ~GuardEnd() { end_unique_guard(guard); }
};

// Notes the indexes open_indexes opened: the rows' old images are then
// logged, and the uniqueness rule looks values up through them.
void note_open_indexes(UpdateTable& u, const std::vector<Assignment>& assignments) {
    for (const Assignment& a : assignments) {
        if (a.index == bad_handle) continue;
        u.indexed = true;
        u.unique.statement_indexes.push_back(a.index);
    }
}

// The new values into the row buffer, in assignment order (a later value
// may copy a column assigned before it); texts receives each one as it is
// to be stored.
int format_new_values(std::vector<Assignment>& assignments, std::vector<std::string>& texts) {
    for (size_t i = 0; i < assignments.size(); ++i) {
        Assignment& a = assignments[i];
        std::string& text = texts[i];
        if (!new_value_text(a, text)) return 0;
        const ColumnDef& column = *a.target->column;
        // A date goes on in its stored form, which keeps its century in
        // the 8 characters of the field; a number in its field's format.
        if (column.type == type_date && !text.empty()) text = date_as_stored(text);
        if (is_numeric_type(column.type) &&
            format_number_field(column.width, column.decimals, text) == 0)
            return 0;
        if (!put_field_text(column, a.target->value, text)) return 0;
    }
    return 1;
}

// True when text is what storing its value into the number field would
// write: the field's length, blanks, then a sign only when negative, no
// leading zero, exactly the field's decimals after a point, and at most 15
// digits (a double gives them back unchanged).  Not a negative zero, which
// the field keeps as NULL.
bool in_field_format(const FieldSpec& field_spec, std::string_view text) {
    if (field_spec.type != 'N' || text.size() != field_spec.length) return false;
    size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return false;
    const bool negative = text[i] == '-';
    if (negative) ++i;
    const size_t start = i;
    bool nonzero = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') nonzero |= text[i++] != '0';
    const size_t whole = i - start;
    if (whole == 0 || (whole > 1 && text[start] == '0')) return false;
    size_t fraction = 0;
    if (field_spec.decimals > 0) {
        if (i >= text.size() || text[i] != '.') return false;
        const size_t point = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') nonzero |= text[i++] != '0';
        fraction = i - point;
        if (fraction != field_spec.decimals) return false;
    }
    return i == text.size() && whole + fraction <= 15 && (nonzero || !negative);
}

// Stores one new value into the record's write buffer.  A number that
// format_new_values has put in its field's format goes in as it is, not
// through its value, which would only format it again to the same text.
int store_new_value(UpdateTable& u, const Assignment& a, const std::string& text) {
    const FieldSpec& field_spec = u.specs[static_cast<size_t>(a.field)];
    if (!in_field_format(field_spec, text))
        return store_field_value(u.specs.data(), u.field_count, a.target->column->name, text,
                                 u.table);
    db_clear_error();
    dbf_put_field_raw(u.table, a.field, text.c_str());
    dbf_put_null(u.table, a.field, false);
    db_clear_error();
    return 1;
}

// Reads the record into the engine's read buffer; a record that has gone
// is an internal fault, not one of the user's errors.
int reread_record(int table, int32_t recno) {
    db_clear_error();
    if (dbf_read_record(table, recno) == 0) return 1;
    db_clear_error();
    std::fputs("INTERNAL ERROR - CAN'T READ RECORD TO BE UPDATED\n", settings().query_output);
    return 0;
}

// Rewrites record recno with the new texts: the record as it is, then the
// assigned columns into its write buffer, so that every other column stays
// exactly as stored.  old_keys receives the keys the indexed columns had.
// old_image receives the record as the file held it.
int rewrite_record(UpdateTable& u, std::vector<Assignment>& assignments,
                   const std::vector<std::string>& texts, int32_t recno,
                   std::vector<IndexKey>& old_keys, std::vector<unsigned char>& old_image) {
    const int table = u.table;
    if (!reread_record(table, recno)) return 0;
    for (size_t i = 0; i < assignments.size(); ++i)
        if (assignments[i].index != bad_handle)
            record_index_key(table, assignments[i].field, u.specs[assignments[i].field].type,
                             old_keys[i]);
    dbf_copy_buffer(table, dbf_read_to_write);
    // The whole new text is stored (not the row buffer's copy cut to
    // the width), so a number too wide for its field is refused.
    for (size_t i = 0; i < assignments.size(); ++i)
        if (!store_new_value(u, assignments[i], texts[i])) return 0;
    if (u.unique_assigned && !check_unique_values(*u.def, table, recno, u.unique)) return 0;
    if (!reread_record(table, recno)) return 0;
    // The record as the file holds it, for a change that fails part way.
    DbfTable* file = nullptr;
    db_check_handle(table, handle_table, &file);
    old_image = file ? file->read_buffer : std::vector<unsigned char>();
    db_clear_error();
    int32_t written = recno;
    if (int status = dbf_write_record(table, &written, dbf_rewrite); status < 0) {
        db_clear_error();
        std::fputs("Problem in update (SELUPD)\n", settings().query_output);
        if (status == db_write_failed) {
            set_error_text(table_file_name(u.def->name, ".dbf"));
            set_error(err::file_not_written);
        }
        return 0;
    }
    return 1;
}

// Moves the key of every changed indexed column from its old value to the
// one now in the write buffer.  When a move fails, the moves made so far
// and the record (old_image) are taken back, so the row is as it was.
int move_index_keys(UpdateTable& u, std::vector<Assignment>& assignments,
                    const std::vector<IndexKey>& old_keys, int32_t recno,
                    const std::vector<unsigned char>& old_image) {
    std::vector<uint8_t>& moved = u.moved;  // indexes whose key move is open
    moved.clear();
    for (size_t i = 0; i < assignments.size(); ++i) {
        Assignment& a = assignments[i];
        if (a.index == bad_handle) continue;
        IndexKey new_key;
        write_buffer_key(u.table, a.field, u.specs[a.field].type, new_key);
        if (std::memcmp(new_key.bytes, old_keys[i].bytes, sizeof new_key.bytes) == 0) continue;
        db_clear_error();
        ndx_begin_change(a.index);
        moved.push_back(a.index);
        ndx_delete(a.index, old_keys[i].bytes, recno);
        if (engine_state().db_error >= 0) ndx_insert(a.index, new_key.bytes, recno);
        if (engine_state().db_error < 0) {
            note_index_damage(u.def->name, a.target->column->index_name, a.index,
                              engine_state().db_error);
            std::fprintf(settings().query_output, "return code in update is %d\n",
                         engine_state().db_error);
            // A full disk is told as what it is; anything else has no
            // error number of its own.
            if (engine_state().db_error == db_write_failed) {
                set_error_text(make_file_name(a.target->column->index_name, ".ndx"));
                set_error(err::file_not_written);
            }
            db_clear_error();
            undo_row_change(u.table, recno, old_image, moved);
            return 0;
        }
    }
    for (uint8_t index : moved) ndx_end_change(index);
    return 1;
}

// Changes one qualifying row: new values, record, then its index keys.
// The record's old image goes to the log when the row has indexed columns.
int update_row(UpdateTable& u, std::vector<Assignment>& assignments, int32_t recno, RowLog& log) {
    std::vector<std::string>& texts = u.texts;
    std::vector<IndexKey>& old_keys = u.old_keys;
    std::vector<unsigned char>& old_image = u.old_image;
    texts.resize(assignments.size());
    old_keys.resize(assignments.size());
    if (!format_new_values(assignments, texts) ||
        !rewrite_record(u, assignments, texts, recno, old_keys, old_image))
        return 0;
    if (u.indexed) {
        log.records.push_back(recno);
        log.images.insert(log.images.end(), old_image.begin(), old_image.end());
    }
    if (!move_index_keys(u, assignments, old_keys, recno, old_image)) return 0;
    if (u.unique_assigned) unique_guard_wrote(u.unique, u.table, recno, old_image.data());
    return 1;
}

}  // namespace

int update_statement() {
    std::string table_name;
    if (!next_table_name(table_name)) {
        set_error_text(lexer_state().token_text);
        return set_error(err::update_table_expected);
    }
    if (!refuse_view_change(table_name)) return 0;
    std::vector<Assignment> assignments;
    QueryBlock* block = new_query_block();
    if (!block) return set_error(err::no_memory);
    if (!add_table_ref(*block, table_name, "")) return fail_update(block, assignments);
    OpenTable& open = *block->from_list.front()->table;
    TableDef& def = *open.def;
    if (!refuse_unwritable_table(def)) return fail_update(block, assignments);
    UpdateTable u;
    u.def = &def;
    u.table = def.dbf;
    int16_t widest = 0;
    db_clear_error();
    dbf_get_structure(u.table, &widest, u.specs);
    u.field_count = static_cast<int>(def.columns.size());

    if (!parse_assignments(*block, def, assignments, u.unique_assigned))
        return fail_update(block, assignments);
    if (lexer_state().current_token == tok_where) {
        if (!parse_condition(*block)) return fail_update(block, assignments);
        query_state().current_outer_block = nullptr;
    }

    if (!refuse_damaged_table(def)) return fail_update(block, assignments);
    // The rewrites of consecutive records go to the file together (the
    // uniqueness rule reads records through the table, which shows them
    // before they are written).
    db_clear_error();
    dbf_hold_rewrites(u.table, true);
    db_clear_error();
    GuardEnd guard_end{u.unique};
    int32_t counter = 0;
    bool indexes_open = false;
    RowLog log;
    for (;;) {
        if (next_qualifying_row(*block) != 1) break;
        ++counter;
        int32_t recno = open.row_recno;
        if (!indexes_open) {
            indexes_open = true;
            if (!open_indexes(assignments)) {
                write_held_records(u.table, def);
                return fail_update(block, assignments);
            }
            note_open_indexes(u, assignments);
        }
        if (!update_row(u, assignments, recno, log)) {
            write_held_records(u.table, def);
            write_indexes(assignments, u.table, log, false);
            return fail_update(block, assignments);
        }
        if (log.images.size() >= static_cast<size_t>(update_image_bytes) &&
            !write_indexes(assignments, u.table, log, true)) {
            write_held_records(u.table, def);
            return fail_update(block, assignments);
        }
    }
    // Rows up to the interrupted one are changed in full, with their keys.
    if (error_state().pending_error == err::statement_interrupted) set_interrupted(counter);
    if (!write_held_records(u.table, def)) {
        write_indexes(assignments, u.table, log, false);
        return fail_update(block, assignments);
    }
    const bool written = write_indexes(assignments, u.table, log, false);
    if (error_state().pending_error || !written) return fail_update(block, assignments);
    close_indexes(assignments);
    free_update_block(block);
    if (counter == 0)
        std::fputs("no rows updated\n", settings().query_output);
    else
        std::fprintf(settings().query_output, "%d rows updated\n", static_cast<int>(counter));
    return 1;
}
