// INSERT, and the storing of rows that INSERT, UPDATE and IMPORT share.
//
// INSERT INTO table [columns] VALUES ( ... ) | SELECT ... adds rows to one
// table.  Each value is checked against its column (NULL into a NOT NULL
// column, a string for a number ...), formatted, and stored into the
// table's write buffer; the finished row is tested against the table's
// uniqueness rule, appended, and its key entered into every index the data
// dictionary names.  Nothing is rolled back: rows appended before a failure
// stay, each with all its index keys.
#include "statements/insert.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/open_table.hpp"
#include "catalog/views.hpp"
#include "console/errors.hpp"
#include "console/settings.hpp"
#include "dbase/date.hpp"
#include "dbase/db.hpp"
#include "dbase/ndx.hpp"
#include "lexer/lexer.hpp"
#include "limits.hpp"
#include "platform/files.hpp"
#include "query/aggregate.hpp"
#include "query/query_block.hpp"
#include "query/values.hpp"
#include "statements/handlers.hpp"
#include "statements/result_buffer.hpp"

namespace {

constexpr int stored_date_length = 8;

// The field's bytes of a record buffer.
std::string_view field_bytes(const std::vector<unsigned char>& buffer, const FieldDesc& f) {
    return std::string_view(reinterpret_cast<const char*>(buffer.data()) + f.offset, f.length);
}

// A stored numeric text is NULL when it is the numeric NULL ("-0", "-0.00")
// or holds no number at all.
bool numeric_is_null(std::string_view text) { return is_blank_text(text) || is_numeric_null(text); }

// Equality of two stored values of a uniqueness column, as the condition
// column = value would decide it: 1 only when both hold a value and the
// values are equal.
bool same_stored_value(char type, std::string_view a, std::string_view b) {
    switch (type) {
        case 'N':
        case 'F': {
            if (numeric_is_null(a) || numeric_is_null(b)) return false;
            std::string x(a), y(b);
            return std::strtod(x.c_str(), nullptr) == std::strtod(y.c_str(), nullptr);
        }
        case 'D': {
            std::string_view x = trim_trailing_pad(a), y = trim_trailing_pad(b);
            if (x.empty() || y.empty() || x == "19000000" || y == "19000000") return false;
            return x == y;
        }
        default: {
            std::string_view x = trim_trailing_pad(a), y = trim_trailing_pad(b);
            if (x.empty() || y.empty()) return false;
            return x == y;
        }
    }
}

// A date text as a stored YYYYMMDD: typed MM/DD/YY, MM/DD/YYYY (and the
// one-digit forms), or the stored form itself.  Empty when it is neither
// shape; the digits are not checked here.
std::string stored_date_of(std::string_view text) {
    int16_t saved = db_error;
    db_error = 0;
    std::string result;
    if (text.size() <= 10) {
        char typed[11] = {};
        std::memcpy(typed, text.data(), text.size());
        char stored[stored_date_length + 1] = {};
        if (date_convert(stored, typed, date_to_stored) == 0) result = stored;
    }
    db_error = 0;
    if (result.empty() && text.size() >= stored_date_length) {
        std::string first(text.substr(0, stored_date_length));
        bool digits = true;
        for (char c : first)
            if (c < '0' || c > '9') digits = false;
        if (digits) result = first;
    }
    db_error = saved;
    return result;
}

// 1 for a date the table may hold: a real date, or the NULL date.
bool storable_date(const std::string& stored) {
    if (stored == "19000000") return true;
    int16_t saved = db_error;
    db_error = 0;
    bool ok = date_validate(stored.c_str()) == 0;
    db_error = saved;
    return ok;
}

}  // namespace

std::string date_as_stored(std::string_view text) {
    std::string stored = stored_date_of(text);
    return stored.empty() ? std::string(text) : stored;
}

namespace {

int refuse_value(const FieldSpec& field_spec, int code) {
    db_error = 0;
    set_error_text(field_spec.name);
    return set_error(code);
}

}  // namespace

int store_field_value(const FieldSpec* specs, int count, std::string_view name,
                      std::string_view text, int table) {
    const FieldSpec* field_spec = nullptr;
    int field = 0;
    for (int i = 0; i < count; ++i) {
        if (same_name(specs[i].name, name)) {
            field_spec = &specs[i];
            field = i;
            break;
        }
    }
    if (!field_spec) return 1;
    db_error = 0;
    std::string value(text.substr(0, text.find('\0')));
    switch (field_spec->type) {
        case 'D': {
            // A blank field is a NULL date the file already holds; it stays as
            // it is.  Every other date must be a real one (or the NULL date
            // 00/00/00) and is stored with its four-digit year, so that no
            // conversion loses the century.
            if (!value.empty() && is_blank_text(value)) {
                dbf_put_field_raw(table, field, "");
                db_error = 0;
                return 1;
            }
            if (value.empty()) value = "00/00/00";
            std::string stored = stored_date_of(value);
            if (stored.empty() || !storable_date(stored)) return refuse_value(*field_spec, 145);
            char shown[11] = {};
            if (date_convert(shown, stored.c_str(), date_to_long) < 0 ||
                dbf_put_field(table, field, shown) < 0)
                return refuse_value(*field_spec, 145);
            db_error = 0;
            return 1;
        }
        case 'L': {
            char c = value.size() == 1 ? value[0] : 0;
            switch (c) {
                case 'y':
                case 'Y':
                case 'n':
                case 'N':
                case 't':
                case 'T':
                case 'f':
                case 'F':
                case '?':
                    break;
                default:
                    return refuse_value(*field_spec, 146);
            }
            if (dbf_put_field(table, field, value.c_str()) < 0)
                return refuse_value(*field_spec, 145);
            db_error = 0;
            return 1;
        }
        case 'C': {
            if (value.empty()) value.assign(field_spec->length, ' ');
            // A text longer than the field is cut (a remark, not a failure).
            if (dbf_put_field(table, field, value.c_str()) < 0)
                return refuse_value(*field_spec, 145);
            db_error = 0;
            return 1;
        }
        case 'N':
        case 'F': {
            // The whole text is converted: a number too wide for the field is
            // refused rather than cut to its first digits.
            double v = -0.0;
            if (!(value == "-0" || is_blank_text(value))) v = std::strtod(value.c_str(), nullptr);
            if (numeric_is_null(value)) v = -0.0;
            int status = dbf_put_field(table, field, &v);
            if (status < 0) return refuse_value(*field_spec, 145);
            db_error = 0;
            return 1;
        }
        default:
            std::fputs("unrecognized data type in file\n", query_output);
            return 0;
    }
}

void write_buffer_key(int table, int field, char type, IndexKey& key) {
    DbfTable* t = nullptr;
    int16_t saved = db_error;
    db_error = 0;
    if (db_check_handle(table, handle_table, &t) < 0 || field < 0 || field >= t->field_count) {
        db_error = saved;
        std::memset(key.bytes, 0, sizeof key.bytes);
        return;
    }
    db_error = saved;
    const FieldDesc& f = t->fields[static_cast<size_t>(field)];
    std::string_view bytes = field_bytes(t->write_buffer, f);
    std::string copy(bytes);
    make_index_key(type, copy.c_str(), static_cast<int>(copy.size()), key);
}

int check_unique_values(const TableDef& def, int table, int32_t own_record) {
    DbfTable* t = nullptr;
    db_error = 0;
    if (db_check_handle(table, handle_table, &t) < 0) {
        db_error = 0;
        return 1;
    }
    // One rule per uniqueness column: where it lies in a record and the new
    // value, prepared once (text without its trailing blanks, or a number).
    struct Rule {
        char type;
        int32_t offset;
        int width;
        std::string text;
        double number;
    };
    std::vector<Rule> rules;
    for (size_t i = 0; i < def.columns.size() && i < t->fields.size(); ++i) {
        if (def.columns[i].unique_group == 0) continue;
        const FieldDesc& f = t->fields[i];
        std::string_view value = field_bytes(t->write_buffer, f);
        // A row with a NULL in any uniqueness column can match no stored row.
        if (!same_stored_value(f.type, value, value)) return 1;
        Rule r{f.type, f.offset, f.length, std::string(trim_trailing_pad(value)), 0};
        if (f.type == 'N' || f.type == 'F') r.number = std::strtod(r.text.c_str(), nullptr);
        rules.push_back(std::move(r));
    }
    if (rules.empty()) return 1;

    // The records are compared where they lie in the file, a block at a
    // time: every insertion compares the row with the whole table.
    const int32_t length = t->header.record_length;
    const int32_t count = t->header.record_count;
    const int64_t first = t->header.header_length;
    const int32_t per_block = std::max<int32_t>(1, dbf_block_bytes / std::max<int32_t>(1, length));
    std::vector<unsigned char> block(static_cast<size_t>(per_block) * static_cast<size_t>(length));
    for (int32_t n = 1; n <= count; n += per_block) {
        int32_t k = std::min(per_block, count - n + 1);
        size_t want = static_cast<size_t>(k) * static_cast<size_t>(length);
        long got =
            file_pread(t->fd, block.data(), want, first + static_cast<int64_t>(n - 1) * length);
        if (got < 0) break;
        k = static_cast<int32_t>(static_cast<size_t>(got) / static_cast<size_t>(length));
        for (int32_t j = 0; j < k; ++j) {
            if (n + j == own_record) continue;
            const char* record = reinterpret_cast<const char*>(block.data()) +
                                 static_cast<size_t>(j) * static_cast<size_t>(length);
            if (record[0] == '*') continue;  // marked deleted
            bool all_equal = true;
            for (const Rule& r : rules) {
                std::string_view stored(record + r.offset, static_cast<size_t>(r.width));
                bool equal;
                if (r.type == 'N' || r.type == 'F') {
                    equal = !numeric_is_null(stored) &&
                            std::strtod(std::string(stored).c_str(), nullptr) == r.number;
                } else {
                    // Equal without trailing blanks: the new value's characters,
                    // then nothing but blanks or NULs.
                    equal = stored.substr(0, r.text.size()) == r.text &&
                            is_blank_text(stored.substr(r.text.size()));
                }
                if (!equal) {
                    all_equal = false;
                    break;
                }
            }
            if (all_equal) return set_error(94);
        }
        if (k < std::min(per_block, count - n + 1)) break;
    }
    return 1;
}

int add_index_key(int table, int index, const FieldSpec* specs, int field, int32_t record) {
    if (dbf_read_record(table, record) != 0) return db_error;
    dbf_copy_buffer(table, dbf_read_to_write);
    IndexKey key;
    if (record_index_key(table, field, specs[field].type, key) < 0) return db_error;
    return ndx_insert(index, key.bytes, record);
}

namespace {

// Takes an appended record out again: its key out of the indexes of the
// fields in keyed, and the record marked deleted.
void withdraw_row(int table, int32_t record, const SqdImage& image, const FieldSpec* specs,
                  const std::vector<int>& keyed) {
    int16_t saved = db_error;
    for (int i : keyed) {
        const SqdColumn& rec = image[static_cast<size_t>(i)];
        std::string name(rec.index_name, strnlen(rec.index_name, sizeof rec.index_name));
        db_error = 0;
        uint8_t index = bad_handle;
        if (ndx_open(&index, make_file_name(name, ".ndx").c_str()) < 0) continue;
        IndexKey key;
        db_error = 0;
        if (dbf_read_record(table, record) >= 0 &&
            record_index_key(table, i, specs[i].type, key) >= 0)
            ndx_delete(index, key.bytes, record);
        db_error = 0;
        ndx_close(index);
    }
    db_error = 0;
    dbf_delete_record(table, record);
    db_error = saved;
}

}  // namespace

int append_row(const TableDef& def, int table) {
    if (!check_unique_values(def, table, 0)) return 0;
    // The dictionary is read before the row is appended: when it cannot be
    // read, no index could be given the row's key, and nothing is written.
    SqdImage image{};
    int fd = -1;
    int ok = read_dictionary(def.name, image, &fd);
    if (fd >= 0) file_close(fd);
    if (!ok) return 0;
    // An index that exists but cannot be written would miss the new row.
    if (!index_files_writable(image, static_cast<int>(def.columns.size()))) return 0;

    db_error = 0;
    int32_t record = 0;
    if (dbf_write_record(table, &record, dbf_append) < 0) return 0;

    FieldSpec specs[dbf_max_fields] = {};
    int16_t widest = 0;
    db_error = 0;
    dbf_get_structure(table, &widest, specs);
    DbfTable* t = nullptr;
    db_check_handle(table, handle_table, &t);
    int field_count = t ? t->field_count : 0;
    // Every index that can be opened gets the key, also when an earlier one
    // is missing: an index that exists never lacks a record of its table.
    // An index that exists but refuses the key (a full disk, a damaged
    // file) undoes the row: the keys given so far are taken out again and
    // the record is marked deleted, so that every index still lists exactly
    // the live records.
    bool failed = false;
    std::vector<int> keyed;  // fields whose index holds the new record
    for (int i = 0; i < max_table_columns; ++i) {
        const SqdColumn& rec = image[static_cast<size_t>(i)];
        if (rec.index_name[0] == '\0' || i >= field_count) continue;
        std::string name(rec.index_name, strnlen(rec.index_name, sizeof rec.index_name));
        std::string file = make_file_name(name, ".ndx");
        db_error = 0;
        uint8_t index = bad_handle;
        if (ndx_open(&index, file.c_str()) < 0) {
            db_error = 0;
            if (!failed) set_error_text(file);
            set_error(174);
            failed = true;
            continue;
        }
        int status = add_index_key(table, index, specs, i, record);
        db_error = 0;
        ndx_close(index);
        db_error = 0;
        if (status < 0) {
            if (!failed) set_error_text(file);
            set_error(174);
            withdraw_row(table, record, image, specs, keyed);
            return 0;
        }
        keyed.push_back(i);
    }
    return failed ? 0 : 1;
}

namespace {

// The checked and formatted text of one value for its column, as
// store_column_text would leave it: NULL rewritten into the column's NULL
// form, a number reformatted to the column's width and decimals.  The
// text goes into the column's place in the row buffer too.
int prepare_value(const SelectItem& item, TokenCode code, std::string& text) {
    const ColumnDef& column = *item.column;
    if (!check_insert_value(column, code, text)) return 0;
    if (is_numeric_type(column.type) &&
        format_number_field(column.width, column.decimals, text) == 0)
        return 0;
    // A date goes on in its stored form YYYYMMDD, which keeps its century
    // in the 8 characters of the row buffer.
    if (column.type == type_date) text = date_as_stored(text);
    return put_field_text(column, item.value, text);
}

int insert_values(QueryBlock& block, const TableDef& def, const FieldSpec* specs, int field_count) {
    if (next_token() != tok_lparen) return set_error(95);
    int table = def.dbf;
    for (const std::unique_ptr<SelectItem>& item : block.select_list) {
        TokenCode t = next_token();
        if (t == tok_identifier) return set_error(99);
        if (t != tok_null && t != tok_string && t != tok_number) return set_error(98);
        if (!item->column) return set_error(98);
        std::string text = token_text;
        if (!prepare_value(*item, t, text)) return 0;
        if (!store_field_value(specs, field_count, item->column->name, text, table)) return 0;
        t = next_token();
        if (t != tok_comma && t != tok_rparen) return set_error(96);
    }
    if (current_token != tok_rparen) return set_error(97);
    return append_row(def, table);
}

// May a query column of type code source fill a column of type code target?
bool types_fit(int target, int source) {
    if (target <= type_character && source >= type_numeric) return false;
    if (target >= type_numeric && source <= type_character) return false;
    if (target == type_date && source != type_date) return false;
    if (target == type_logical && source != type_logical) return false;
    return true;
}

}  // namespace

int result_value_type(const ResultColumn& c) {
    if (!is_aggregate_kind(c.kind)) return c.type;
    int base = base_aggregate_kind(c.kind);
    if ((base == kind_min || base == kind_max) && !is_numeric_type(c.type)) return c.type;
    return type_numeric;
}

std::string result_value_text(const ResultColumn& c, std::string text) {
    if (is_count_kind(c.kind) && is_blank_text(text)) return "0";
    return text;
}

namespace {

int insert_from_query(QueryBlock& block, const TableDef& def, const FieldSpec* specs,
                      int field_count) {
    QueryBlock* query = parse_query_block();
    if (!query) return 0;
    // The rows come from one plain query block: a UNION, GROUP BY, ORDER BY
    // or anything else after it would be passed over without a word.
    if (TokenCode t = peek_token(); t != tok_semicolon && t != tok_end_of_input) {
        set_error_text(current_token_text());
        free_query_block(query);
        return set_error(80);
    }
    ResultBuffer buffer;
    reset_result_buffer(buffer, insert_query_capacity);
    int32_t width = 0;
    fill_result_buffer(buffer, *query, &width);
    if (pending_error || !compute_aggregates(buffer)) {
        free_query_block(query);
        return 0;
    }
    int table = def.dbf;
    int ok = 1;
    for (int32_t r = 0; ok && r < buffer.row_count(); ++r) {
        if (buffer.is_hidden(r)) continue;
        const char* row = buffer.row(r);
        size_t targets = block.select_list.size();
        for (size_t s = 0; s < buffer.columns.size(); ++s) {
            if (s >= targets) {
                ok = set_error(101);
                break;
            }
            const SelectItem& target = *block.select_list[s];
            const ResultColumn& source = buffer.columns[s];
            if (!target.column || !types_fit(target.column->type, result_value_type(source))) {
                ok = set_error(100);
                break;
            }
            // The slot's characters up to its first zero byte; a slot of
            // blanks is a NULL.  Letters from 128 up are kept as they are.
            std::string text = result_value_text(
                source,
                std::string(row + source.offset,
                            strnlen(row + source.offset, static_cast<size_t>(source.slot_width))));
            TokenCode code = tok_null;
            if (!is_blank_text(text))
                code = is_numeric_type(target.column->type) ? tok_number : tok_string;
            else
                text.clear();
            if (!prepare_value(target, code, text)) {
                ok = 0;
                break;
            }
            if (code == tok_null && target.column->type == type_logical) {
                // A NULL logical is a blank field, as the source row holds
                // it; the logical conversion takes only y, n, t, f and '?'.
                db_error = 0;
                dbf_put_field_raw(table, static_cast<int>(target.column - def.columns.data()), " ");
                db_error = 0;
                continue;
            }
            if (!store_field_value(specs, field_count, target.column->name, text, table)) {
                ok = 0;
                break;
            }
        }
        if (ok && !append_row(def, table)) ok = 0;
    }
    free_query_block(query);
    // The query read the statement's end; it is the next token again.
    pending_token = tok_semicolon;
    return ok;
}

int fail_insert(QueryBlock* block) {
    free_query_block(block);
    return 0;
}

}  // namespace

int insert_statement() {
    if (next_token() != tok_into) return set_error(90);
    if (next_token() != tok_identifier) return set_error(74);
    std::string table_name = token_text;
    if (!refuse_view_change(table_name)) return 0;
    QueryBlock* block = new_query_block();
    if (!block) return set_error(1);
    if (!add_table_ref(*block, table_name, "")) return fail_insert(block);
    TableDef& def = *block->from_list.front()->table->def;
    FieldSpec specs[dbf_max_fields] = {};
    int16_t widest = 0;
    db_error = 0;
    dbf_get_structure(def.dbf, &widest, specs);
    int field_count = static_cast<int>(def.columns.size());

    if (!parse_select_list(*block)) return fail_insert(block);
    if (current_token != tok_star) next_token();
    TokenCode after = current_token;
    if (!resolve_select_list(*block)) return fail_insert(block);

    // NOT NULL rule: every NOT NULL column must be named.  Names compare
    // without regard to letter case, like every name of the language (the
    // table file holds them in capitals).
    for (const ColumnDef& column : def.columns) {
        if (!column.not_null) continue;
        bool named = false;
        for (const std::unique_ptr<SelectItem>& item : block->select_list)
            if (same_name(item->column_name, column.name)) named = true;
        if (!named) {
            set_error(91);
            return fail_insert(block);
        }
    }
    int result = 0;
    if (after == tok_values)
        result = insert_values(*block, def, specs, field_count);
    else if (after == tok_select)
        result = insert_from_query(*block, def, specs, field_count);
    else
        set_error(148);
    if (!result) return fail_insert(block);
    next_token();
    free_query_block(block);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    std::fputs("Row inserted\n", query_output);
    return 1;
}
