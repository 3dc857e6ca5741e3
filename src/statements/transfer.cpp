// IMPORT and EXPORT: tables to and from comma-separated data files.
//
// A data file (".dat" unless the user names the file in full) holds one
// line per row: the values in column order, separated by ','.  Character,
// date and logical values are enclosed in quote characters (the single
// quote, or the double quote when the value's first quote character is a
// single one); numbers are written bare, as the field's characters.  A
// value of blanks only, or an empty one, is NULL.  Nothing is escaped, so
// a value holding a comma, a quote or a line end does not survive the way
// back.
//
// EXPORT writes dates as MM/DD/YYYY, so that the year keeps its century
// on the way back; IMPORT takes MM/DD/YY (19YY), MM/DD/YYYY and YYYYMMDD.
// IMPORT appends each row through append_row, like INSERT, so the table's
// uniqueness rule holds and its indexes receive the new rows.
//
// This file owns the two handlers and the data-file reader.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbase/date.hpp"
#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "lexer/lexer.hpp"
#include "limits.hpp"
#include "platform/files.hpp"
#include "platform/interrupt.hpp"
#include "query/values.hpp"
#include "schema/open_table.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/output.hpp"
#include "session/settings.hpp"
#include "statements/handlers.hpp"
#include "statements/insert.hpp"
#include "statements/utility.hpp"
#include "statements/views.hpp"

namespace {

// ---- the data-file reader ---------------------------------------------------

// Characters of a data file, read as the system's text mode reads them: a
// carriage return before a line feed is part of the line end, so files
// written with CR LF line ends (by other programs) read like ours.
struct DataReader {
    std::FILE* file = nullptr;

    int get() {
        int c = std::getc(file);
        if (c == '\r') {
            int next = std::getc(file);
            if (next == '\n') return '\n';
            if (next != EOF) std::ungetc(next, file);
        }
        return c;
    }
};

bool is_quote(int c) { return c == '"' || c == '\''; }

// True for characters that carry nothing: blanks and line ends.  A row
// made only of these at the end of the file is no row.
bool is_filler(int c) { return c == ' ' || c == '\t' || c == '\n'; }

// One value as read from the data file.
struct DataValue {
    std::string text;
    int stop = 0;         // the character that ended the value (EOF too)
    bool null = false;    // blanks only, or empty
    bool quoted = false;  // ended by a quote character
    bool too_long = false;
    int end = 0;  // what followed the value: ',', a line end or EOF
};

// The most characters of a value that IMPORT keeps: the width of a console
// line, or the column's width when that is more (a character column may be
// 254 wide).  A longer value is refused rather than cut.
size_t value_limit(const ColumnDef& column) {
    return column.width > import_value_size ? column.width : import_value_size;
}

bool is_blank(const std::string& text) {
    for (char ch : text)
        if (ch != ' ') return false;
    return true;
}

// Reads characters into value.text up to the first of ',', a line end, a
// quote character or the end of the file, which is consumed and becomes
// value.stop.
void read_to_stop(DataReader& reader, size_t limit, DataValue& value, bool& content) {
    for (;;) {
        int c = reader.get();
        if (c == EOF || c == ',' || c == '\n' || is_quote(c)) {
            value.stop = c;
            return;
        }
        if (!is_filler(c)) content = true;
        if (value.text.size() < limit)
            value.text.push_back(static_cast<char>(c));
        else
            value.too_long = true;
    }
}

// Reads one value for column; content is set once the row has shown a
// character other than blanks and line ends.  Returns the stop character.
int read_data_value(DataReader& reader, const ColumnDef& column, DataValue& value, bool& content) {
    value = DataValue{};
    const bool quote_type = !is_numeric_type(column.type);
    const size_t limit = value_limit(column);
    if (quote_type) {
        int c = reader.get();  // the opening quote
        if (c == EOF) {
            value.stop = EOF;
            value.null = true;
            return EOF;
        }
        if (!is_filler(c)) content = true;
    }
    read_to_stop(reader, limit, value, content);
    // A number written in quotes: the quote that ended the empty start of
    // the value opened it.  Its contents are read to the closing quote, so
    // that the row stays in step: a quoted blank (as writers put a missing
    // number) is NULL, anything else a quoted value, which is refused.
    const bool opened = !quote_type && is_quote(value.stop) && is_blank(value.text);
    if (opened) {
        value.text.clear();
        read_to_stop(reader, limit, value, content);
        value.null = is_blank(value.text) && is_quote(value.stop);
        value.quoted = !value.null;
    } else {
        value.null = is_blank(value.text);
        value.quoted = !value.null && is_quote(value.stop);
    }
    // After a quoted value comes the separator (',' or the line end).
    value.end = value.stop;
    if ((quote_type && value.stop != EOF) || (opened && is_quote(value.stop))) {
        int c = reader.get();
        if (c != EOF && !is_filler(c) && c != ',') content = true;
        value.end = c;
    }
    return value.stop;
}

// True for the text of a number as the table file and EXPORT write it:
// blanks around an optional sign, digits with an optional decimal point
// (at least one digit), and an optional exponent.  The conversion of a
// number reads as much of a text as it can, so anything else ("abc",
// "12abc", "0x10") would be stored as some number nobody wrote.
bool is_number_text(std::string_view text) {
    size_t i = 0, n = text.size();
    auto digit = [&](size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
    auto blank = [&](size_t k) { return k < n && (text[k] == ' ' || text[k] == '\t'); };
    while (blank(i)) ++i;
    if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
    bool digits = false;
    while (digit(i)) ++i, digits = true;
    if (i < n && text[i] == '.') {
        ++i;
        while (digit(i)) ++i, digits = true;
    }
    if (!digits) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    while (blank(i)) ++i;
    return i == n;
}

// Checks one value against its column and stores it into the table's
// write buffer.  1, or 0 after set_error.
int store_data_value(const TableDef& def, size_t k, const FieldSpec* specs, int field_count,
                     DataValue& value) {
    const ColumnDef& column = def.columns[k];
    if (value.too_long) {
        set_error_text(column.name);
        return set_error(err::value_not_stored);
    }
    if (!value.null && !value.quoted && is_numeric_type(column.type) && !is_number_text(value.text))
        return set_error(err::value_kind_mismatch);
    if (!value.null && !value.quoted && is_numeric_type(column.type) &&
        format_number_field(column.width, column.decimals, value.text) == 0)
        return 0;
    if (value.null && column.not_null) {
        set_error_text(column.name);
        return set_error(err::null_into_not_null);
    }
    if (!value.null && value.quoted == is_numeric_type(column.type))
        return set_error(err::value_kind_mismatch);
    if (value.null) value.text.clear();
    // A NULL logical is a blank field; the logical conversion accepts only
    // y, n, t, f and '?', so the blank is put in as it is stored.
    if (value.null && column.type == type_logical) {
        db_clear_error();
        dbf_put_field_raw(def.dbf, static_cast<int>(k), " ");
        db_clear_error();
        return 1;
    }
    return store_field_value(specs, field_count, column.name, value.text, def.dbf);
}

// How one row of the data file was read.
enum RowState {
    row_complete,
    row_none,
    row_cut_short,
    row_short_line,
    row_long_line,
    row_bad_quote,
};

// Reads the values of one row.  A row whose last value ends the file
// without a line end is complete; the end of the file before the last
// value makes a row cut short, and a row of nothing but blanks and line
// ends at the end of the file is no row.  A line that ends before the last
// column, or goes on with a ',' after it, holds fewer or more values than
// the table has columns: read on, the values would slide into the wrong
// columns and rows.
RowState read_data_row(DataReader& reader, const TableDef& def, std::vector<DataValue>& values) {
    bool content = false;
    const size_t n = def.columns.size();
    for (size_t k = 0; k < n; ++k) {
        if (read_data_value(reader, def.columns[k], values[k], content) == EOF) {
            if (!content) return row_none;
            return k + 1 == n ? row_complete : row_cut_short;
        }
        // A quote inside a value ends it early: what follows is no separator.
        if (is_quote(values[k].stop) && values[k].end != ',' && values[k].end != '\n' &&
            values[k].end != EOF)
            return row_bad_quote;
        if (k + 1 < n && values[k].end == '\n') return row_short_line;
        if (k + 1 == n && values[k].end == ',') return row_long_line;
    }
    return row_complete;
}

// ---- EXPORT ------------------------------------------------------------------------

// The quote character that encloses a value: the single quote, unless the
// value's first quote character is a single quote.
char quote_for(std::string_view value) {
    for (char c : value) {
        if (c == '"') return '\'';
        if (c == '\'') return '"';
    }
    return '\'';
}

// A stored YYYYMMDD date as MM/DD/YYYY; a blank field stays blank (NULL).
std::string exported_date(std::string_view stored) {
    bool blank = true;
    for (char c : stored)
        if (c != ' ' && c != '\0') blank = false;
    if (blank) return std::string(stored.size(), ' ');
    char in[9] = {};
    std::memcpy(in, stored.data(), stored.size() < 8 ? stored.size() : 8);
    char out[11] = {};
    int16_t saved = db_error;
    db_clear_error();
    int status = date_convert(out, in, date_to_long);
    db_error = saved;
    if (status < 0) return std::string(stored);
    return out;
}

void write_export_row(std::FILE* out, const OpenTable& table) {
    const TableDef& def = *table.def;
    for (size_t k = 0; k < def.columns.size(); ++k) {
        const ColumnDef& column = def.columns[k];
        std::string value(table.row.data() + column_offset(def, static_cast<int>(k)), column.width);
        if (column.type == type_date) value = exported_date(value);
        if (is_numeric_type(column.type)) {
            std::fwrite(value.data(), 1, value.size(), out);
        } else {
            char q = quote_for(value);
            std::fputc(q, out);
            std::fwrite(value.data(), 1, value.size(), out);
            std::fputc(q, out);
        }
        std::fputc(k + 1 < def.columns.size() ? ',' : '\n', out);
    }
}

}  // namespace

int import_statement() {
    std::string file_name;
    TokenCode t = next_token();
    if (t == tok_identifier) {
        file_name = token_text + ".dat";
    } else if (t == tok_string) {
        file_name = token_text;
    } else {
        set_error_text(token_text);
        return set_error(err::import_file_expected);
    }
    if (file_name.size() > static_cast<size_t>(data_file_name_size))
        file_name.resize(data_file_name_size);
    if (next_token() != tok_redirectto) return set_error(err::transfer_redirect_missing);
    if (next_token() != tok_identifier) {
        set_error_text(token_text);
        return set_error(err::import_table_expected);
    }
    std::string table_name(std::string_view(token_text).substr(0, max_name_length));
    if (!refuse_view_change(table_name)) return 0;

    std::unique_ptr<OpenTable> table = open_table(table_name);
    if (!table) return 0;
    const TableDef& def = *table->def;
    // One entry per field of the file: the definition's columns stop at a
    // field without a name, the file's fields do not.
    std::vector<FieldSpec> specs;
    int16_t widest = 0;
    db_clear_error();
    dbf_get_structure(def.dbf, &widest, specs);
    db_clear_error();
    const int field_count = static_cast<int>(specs.size());

    DataReader reader;
    reader.file = file_fopen(file_name, "r");
    if (!reader.file) {
        release_open_table(std::move(table));
        return set_error(err::import_file_not_opened);
    }

    std::vector<DataValue> values(def.columns.size());
    int32_t count = 0;
    int ok = 1;
    for (;;) {
        if (interrupt_requested()) {
            ok = set_interrupted(count);
            break;
        }
        RowState state = read_data_row(reader, def, values);
        if (state == row_short_line || state == row_long_line || state == row_bad_quote) {
            ok = set_error(state == row_short_line  ? err::value_missing
                           : state == row_long_line ? err::too_many_values
                                                    : err::value_kind_mismatch);
            break;
        }
        if (state != row_complete) break;
        for (size_t k = 0; ok && k < def.columns.size(); ++k)
            ok = store_data_value(def, k, specs.data(), field_count, values[k]);
        if (!ok) break;
        db_clear_error();
        if (!append_row(def, def.dbf)) {
            ok = 0;
            break;
        }
        ++count;
    }
    std::fclose(reader.file);
    release_open_table(std::move(table));
    if (!ok) return 0;

    if (count == 0)
        std::fputs(" none imported \n", query_output);
    else
        std::fprintf(query_output, " %d imported \n", static_cast<int>(count));
    if (peek_token() == tok_semicolon) next_token();
    return 1;
}

int export_statement() {
    if (next_token() != tok_identifier) {
        set_error_text(token_text);
        return set_error(err::struct_export_table_expected);
    }
    std::string table_name(std::string_view(token_text).substr(0, max_name_length));
    if (peek_token() != tok_redirectto) return set_error(err::transfer_redirect_missing);

    // The table is opened before the data file: opening the file empties
    // a file of that name, which must not happen for a table that is not
    // there.  The REDIRECTTO clause is then read past.
    std::unique_ptr<OpenTable> table = open_table(table_name);
    if (!table) {
        next_token();
        if (peek_token() == tok_identifier || peek_token() == tok_string) next_token();
        return 0;
    }
    std::FILE* out = nullptr;
    std::string created;
    if (!open_result_output(&out, ".dat", &created)) {
        release_open_table(std::move(table));
        return 0;
    }
    int32_t count = 0;
    // A failed write stops the export: the rest could not reach the file.
    while (!std::ferror(out) && !interrupt_requested() && fetch_next_row(*table)) {
        write_export_row(out, *table);
        ++count;
    }
    release_open_table(std::move(table));
    if (interrupt_requested()) {
        // Stopped by Ctrl-C: a cut file would pass for the whole table.
        close_result_output(out);
        if (!created.empty() && file_is_regular(created)) file_delete(created);
        return set_interrupted(0);
    }
    if (!finish_result_output(out, created)) return 0;

    if (count == 0)
        std::fputs(" none exported \n", query_output);
    else
        std::fprintf(query_output, " %d exported \n", static_cast<int>(count));
    if (peek_token() == tok_semicolon) next_token();
    return 1;
}
