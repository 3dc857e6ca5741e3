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
// Both statements also take CSV files, for spreadsheets and other
// programs: a file named name.csv, a string ending in .csv, or FORMAT CSV
// after the statement.  EXPORT writes a header line of the column names
// and the rows as FORMAT CSV writes query results (result_formats.hpp);
// IMPORT reads the header line, matches its names to the columns, and
// passes every record through the same checks as a data file's rows.  A
// row refused there is named by its row and line in the statement
// messages, since a CSV file is often too long to search by eye.
//
// IMPORT stores text in the table's code page: a data file whose .cpg file
// (beside it, as the GIS tools write one) names a code page is converted
// from it; otherwise a value in UTF-8 is converted and any other is taken
// to be in the table's code page already, as EXPORT wrote it.  A character
// the code page cannot hold refuses the row with error 185.
//
// This file owns the two handlers, the data-file reader and the matching
// of CSV records to columns (the records themselves: csv_records.hpp).
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbase/date.hpp"
#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "dbase/dbf_layout.hpp"
#include "lexer/lexer.hpp"
#include "limits.hpp"
#include "platform/files.hpp"
#include "platform/interrupt.hpp"
#include "query/query_block.hpp"
#include "query/values.hpp"
#include "schema/dictionary.hpp"
#include "schema/open_table.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/input.hpp"
#include "session/output.hpp"
#include "session/settings.hpp"
#include "statements/csv_records.hpp"
#include "statements/handlers.hpp"
#include "statements/insert.hpp"
#include "statements/result_formats.hpp"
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
// 254 wide); a memo's text may be longer than its shown width.  A longer
// value is refused rather than cut.
size_t value_limit(const ColumnDef& column) {
    if (column.memo) return import_memo_size;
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
// The code page a .cpg file beside the data file names (the name with its
// extension replaced, as the GIS tools write it); 0 when there is none.
int data_file_code_page(const std::string& path) {
    std::string cpg_path(path);
    const size_t dot = cpg_path.rfind('.');
    const size_t slash = cpg_path.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        cpg_path.resize(dot);
    cpg_path += ".cpg";
    std::FILE* f = file_exists(cpg_path) ? file_fopen(cpg_path, "rb") : nullptr;
    if (!f) return 0;
    char text[64];
    const size_t n = std::fread(text, 1, sizeof text, f);
    std::fclose(f);
    return dbf_code_page_of_name(std::string_view(text, n));
}

// The text of a character value made text of the column's code page: from
// the data file's code page when a .cpg file names it, else as a typed
// literal (UTF-8 is converted, other text is taken to be in the table's
// code page already).  1, or 0 after error 185.
int imported_text_for_column(const ColumnDef& column, int file_code_page, std::string& text) {
    if (file_code_page != 0) return data_text_for_column(column, file_code_page, text);
    return typed_text_for_column(column, text);
}

int store_data_value(const TableDef& def, size_t k, const FieldSpec* specs, int field_count,
                     DataValue& value, int file_code_page) {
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
    if (!value.null && !imported_text_for_column(column, file_code_page, value.text)) return 0;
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
    int16_t saved = engine_state().db_error;
    db_clear_error();
    int status = date_convert(out, in, date_to_long);
    engine_state().db_error = saved;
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

// ---- CSV files --------------------------------------------------------------------

bool ends_with_csv(std::string_view name) {
    if (name.size() < 4) return false;
    std::string_view ext = name.substr(name.size() - 4);
    return ext[0] == '.' && same_name(ext.substr(1), "csv");
}

// The file of IMPORT or EXPORT as the statement names it.
struct DataFileName {
    std::string text;         // the name, or the string as written
    bool identifier = false;  // a name, to which the extension is added
    bool csv = false;         // a CSV file: name.csv, a string ending in .csv, FORMAT CSV
};

// The file name when the statement has been read: an identifier gets
// ".csv" or ".dat"; a data file's name keeps its first 15 characters,
// as it always has, while a CSV file's name is kept whole.
std::string full_file_name(const DataFileName& file) {
    std::string name = file.text;
    if (file.identifier) name += file.csv ? ".csv" : ".dat";
    if (!file.csv && name.size() > static_cast<size_t>(data_file_name_size))
        name.resize(data_file_name_size);
    return name;
}

// After a file name written as a word: ".csv" makes it a CSV file.  Any
// other '.' is left in the input for the statement to refuse as before.
bool read_csv_extension() {
    if (peek_nonblank() != '.') return false;
    get_char();
    if (match_word("csv")) return true;
    push_text(".");
    return false;
}

// The optional FORMAT CSV clause of IMPORT and EXPORT.  FORMAT and CSV are
// matched as words, so that neither stops being a name elsewhere.  1, or 0
// after error 181 (FORMAT followed by anything but CSV).
int read_format_clause(DataFileName& file) {
    if (peek_token() != tok_identifier || !same_name(lexer_state().token_text, "format")) return 1;
    next_token();
    if (next_token() != tok_identifier || !same_name(lexer_state().token_text, "csv")) {
        set_error_text(current_token_text());
        return set_error(err::format_name_unknown);
    }
    file.csv = true;
    return 1;
}

// ---- IMPORT of a CSV file --------------------------------------------------------

// The table column of each field of the header line (letter case ignored,
// any order, names counted in their first 10 characters as everywhere).
// 1, or 0 after error 182 (a name no column has) or 183 (a name twice).
int map_csv_header(const TableDef& def, std::vector<std::string>& names,
                   std::vector<int>& column_of) {
    column_of.assign(names.size(), -1);
    std::vector<bool> named(def.columns.size(), false);
    for (size_t i = 0; i < names.size(); ++i) {
        std::string_view name = names[i];
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
            name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        size_t k = 0;
        while (k < def.columns.size() && !same_name(def.columns[k].name, name)) ++k;
        if (k == def.columns.size()) {
            set_error_text(name.empty() ? std::string_view("\"\"") : name);
            return set_error(err::csv_header_column_unknown);
        }
        if (named[k]) {
            set_error_text(def.columns[k].name);
            return set_error(err::csv_header_column_repeated);
        }
        named[k] = true;
        column_of[i] = static_cast<int>(k);
    }
    return 1;
}

// A date written YYYY-MM-DD (as EXPORT and spreadsheets write it) in its
// stored form; any other text is left for the date conversion.
std::string csv_date_text(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return text;
    std::string stored = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
    for (char c : stored)
        if (c < '0' || c > '9') return text;
    return stored;
}

// TRUE, FALSE, YES and NO, as spreadsheets write logicals, as letters.
std::string csv_logical_text(const std::string& text) {
    static constexpr const char* words[][2] = {
        {"true", "T"}, {"false", "F"}, {"yes", "Y"}, {"no", "N"}};
    for (const auto& w : words) {
        std::string_view word(w[0]);
        if (text.size() != word.size()) continue;
        bool same = true;
        for (size_t i = 0; i < word.size() && same; ++i) same = (text[i] | 0x20) == word[i];
        if (same) return w[1];
    }
    return text;
}

// One field of a CSV record as a value for column.  Quotes say nothing of
// the type in CSV, so every value is taken as the column's kind; blanks
// only (or nothing) are NULL.
DataValue csv_value(const ColumnDef& column, const std::string& text) {
    DataValue value;
    value.too_long = text.size() > value_limit(column);
    value.null = is_blank(text);
    value.quoted = !is_numeric_type(column.type);
    if (value.null) return value;
    if (column.type == type_date)
        value.text = csv_date_text(text);
    else if (column.type == type_logical)
        value.text = csv_logical_text(text);
    else
        value.text = text;
    return value;
}

// Where an import stopped: the data row (the header not counted) and the
// line of the file on which it begins.
std::string csv_row_place(int32_t row, int32_t line) {
    return "row " + std::to_string(row) + " (line " + std::to_string(line) + ")";
}

// Reads the header line, then appends one row per record through the same
// checks as a data file's rows.  *count receives the rows appended.  1,
// or 0 after set_error; a refused row is named in the statement messages.
int import_csv_rows(const TableDef& def, const FieldSpec* specs, int field_count, std::FILE* file,
                    int file_code_page, int32_t* count, AppendBatch& batch) {
    CsvReader reader;
    reader.file = file;
    // A table with a memo keeps its long texts whole, one more character
    // than it stores telling one too long.
    size_t csv_keep = csv_field_keep;
    for (const ColumnDef& column : def.columns)
        if (column.memo) csv_keep = size_t{import_memo_size} + 1;
    std::vector<std::string> fields;
    CsvStatus status = csv_read_record(reader, fields, csv_keep);
    if (status == CsvStatus::end) return 1;
    if (status == CsvStatus::malformed) {
        set_error_text("the header line");
        return set_error(err::csv_quote_malformed);
    }
    std::vector<int> column_of;
    if (!map_csv_header(def, fields, column_of)) return 0;

    std::vector<DataValue> values(def.columns.size());
    for (int32_t row = 1;; ++row) {
        if (interrupt_requested()) return set_interrupted(*count);
        status = csv_read_record(reader, fields, csv_keep);
        if (status == CsvStatus::end) return 1;
        int ok = 1;
        if (status == CsvStatus::malformed) {
            set_error_text(csv_row_place(row, reader.record_line));
            ok = set_error(err::csv_quote_malformed);
        } else if (fields.size() != column_of.size()) {
            ok = set_error(fields.size() < column_of.size() ? err::value_missing
                                                            : err::too_many_values);
        }
        if (ok) {
            for (DataValue& v : values) {
                v = DataValue{};
                v.null = true;
            }
            for (size_t i = 0; i < fields.size(); ++i)
                values[column_of[i]] = csv_value(def.columns[column_of[i]], fields[i]);
            for (size_t k = 0; ok && k < def.columns.size(); ++k)
                ok = store_data_value(def, k, specs, field_count, values[k], file_code_page);
            db_clear_error();
            if (ok && !append_row(def, def.dbf, batch)) ok = 0;
        }
        if (!ok) {
            const std::string place = csv_row_place(row, reader.record_line);
            if (*count == 0)
                std::fprintf(settings().query_output, " none imported, %s refused \n",
                             place.c_str());
            else
                std::fprintf(settings().query_output, " %d imported, %s refused \n",
                             static_cast<int>(*count), place.c_str());
            return 0;
        }
        ++*count;
    }
}

// ---- EXPORT to a CSV file ----------------------------------------------------------

// A field of the row buffer as CSV text: numbers without their padding,
// text without trailing blanks, dates as YYYY-MM-DD, NULL as nothing.
std::string csv_export_text(const ColumnDef& column, std::string_view stored) {
    if (is_null_value(column.type, stored)) return std::string();
    if (is_numeric_type(column.type))
        return is_overflow_text(stored) ? std::string() : std::string(trim_pad(stored));
    if (column.type == type_date) return iso_date(stored);
    std::string_view text = trim_trailing_pad(stored);
    if (column.type == type_logical && text == "?") return std::string();
    return std::string(text);
}

void write_csv_header(std::FILE* out, const TableDef& def) {
    std::string line;
    for (size_t k = 0; k < def.columns.size(); ++k) {
        if (k > 0) line += ',';
        line += csv_field(def.columns[k].name);
    }
    line += csv_record_end;
    std::fwrite(line.data(), 1, line.size(), out);
}

void write_csv_row(std::FILE* out, const OpenTable& table) {
    const TableDef& def = *table.def;
    const size_t n = def.columns.size();
    std::string line;
    for (size_t k = 0; k < n; ++k) {
        const ColumnDef& column = def.columns[k];
        std::string_view stored(table.row.data() + column_offset(def, static_cast<int>(k)),
                                column.width);
        std::string text = csv_export_text(column, stored);
        if (k > 0) line += ',';
        // A record of one empty field is written "", not as an empty line.
        line += csv_field(text, n == 1 && text.empty());
    }
    line += csv_record_end;
    std::fwrite(line.data(), 1, line.size(), out);
}

// ---- reading the statements ------------------------------------------------------

// IMPORT file REDIRECTTO table [FORMAT CSV]: the file and the table's name.
// 1, or 0 after set_error.
int read_import_clauses(DataFileName& file, std::string& table_name) {
    TokenCode t = next_token();
    if (t == tok_identifier) {
        file.text = lexer_state().token_text;
        file.identifier = true;
        file.csv = read_csv_extension();
    } else if (t == tok_string) {
        file.text = lexer_state().token_text;
        file.csv = ends_with_csv(lexer_state().token_text);
    } else {
        set_error_text(lexer_state().token_text);
        return set_error(err::import_file_expected);
    }
    if (next_token() != tok_redirectto) return set_error(err::transfer_redirect_missing);
    if (!next_table_name(table_name, false)) {
        set_error_text(lexer_state().token_text);
        return set_error(err::import_table_expected);
    }
    return read_format_clause(file);
}

// REDIRECTTO file [FORMAT CSV] of EXPORT, the REDIRECTTO peeked already.
// Errors 40 (no name or string), 41 (a name with an extension other than
// .csv), 181.  1, or 0 after set_error.
int read_export_target(DataFileName& file) {
    next_token();
    TokenCode t = next_token();
    if (t == tok_identifier) {
        file.text = lexer_state().token_text.substr(0, max_name_length);
        file.identifier = true;
        file.csv = read_csv_extension();
    } else if (t == tok_string) {
        file.text = lexer_state().token_text;
        file.csv = ends_with_csv(lexer_state().token_text);
    } else {
        return set_error(err::redirect_name_missing);
    }
    // A name with an extension must be written as a string.
    if (peek_nonblank() == '.') return set_error(err::redirect_name_unquoted);
    return read_format_clause(file);
}

// The rows of the data file (DORN's own form) appended to the table.
int import_data_rows(const TableDef& def, const FieldSpec* specs, int field_count, std::FILE* file,
                     int file_code_page, int32_t* count, AppendBatch& batch) {
    DataReader reader;
    reader.file = file;
    std::vector<DataValue> values(def.columns.size());
    for (;;) {
        if (interrupt_requested()) return set_interrupted(*count);
        RowState state = read_data_row(reader, def, values);
        if (state == row_short_line || state == row_long_line || state == row_bad_quote) {
            return set_error(state == row_short_line  ? err::value_missing
                             : state == row_long_line ? err::too_many_values
                                                      : err::value_kind_mismatch);
        }
        if (state != row_complete) return 1;
        for (size_t k = 0; k < def.columns.size(); ++k)
            if (!store_data_value(def, k, specs, field_count, values[k], file_code_page)) return 0;
        db_clear_error();
        if (!append_row(def, def.dbf, batch)) return 0;
        ++*count;
    }
}

}  // namespace

int import_statement() {
    DataFileName file;
    std::string table_name;
    if (!read_import_clauses(file, table_name)) return 0;
    if (!refuse_view_change(table_name)) return 0;

    std::unique_ptr<OpenTable> table = open_table(table_name);
    if (!table) return 0;
    const TableDef& def = *table->def;
    if (!refuse_unwritable_table(def)) return 0;
    if (!refuse_read_only_indexes(def)) return 0;
    // One entry per field of the file: the definition's columns stop at a
    // field without a name, the file's fields do not.
    std::vector<FieldSpec> specs;
    int16_t widest = 0;
    db_clear_error();
    dbf_get_structure(def.dbf, &widest, specs);
    db_clear_error();
    const int field_count = static_cast<int>(specs.size());

    const std::string path = full_file_name(file);
    std::FILE* in = file_fopen(path, file.csv ? "rb" : "r");
    if (!in) {
        release_open_table(std::move(table));
        return set_error(err::import_file_not_opened);
    }
    const int file_code_page = data_file_code_page(path);
    int32_t count = 0;
    AppendBatch batch;
    begin_append_batch(def, def.dbf, batch);
    int ok =
        file.csv
            ? import_csv_rows(def, specs.data(), field_count, in, file_code_page, &count, batch)
            : import_data_rows(def, specs.data(), field_count, in, file_code_page, &count, batch);
    if (!end_append_batch(batch)) ok = 0;
    std::fclose(in);
    release_open_table(std::move(table));
    if (!ok) return 0;

    if (count == 0)
        std::fputs(" none imported \n", settings().query_output);
    else
        std::fprintf(settings().query_output, " %d imported \n", static_cast<int>(count));
    if (peek_token() == tok_semicolon) next_token();
    return 1;
}

int export_statement() {
    std::string table_name;
    if (!next_table_name(table_name, false)) {
        set_error_text(lexer_state().token_text);
        return set_error(err::struct_export_table_expected);
    }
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
    DataFileName file;
    if (!read_export_target(file) || !create_result_file(&out, full_file_name(file), &created)) {
        release_open_table(std::move(table));
        return 0;
    }
    if (file.csv) write_csv_header(out, *table->def);
    int32_t count = 0;
    // A failed write stops the export: the rest could not reach the file.
    while (!std::ferror(out) && !interrupt_requested() && fetch_next_row(*table)) {
        if (file.csv)
            write_csv_row(out, *table);
        else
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
        std::fputs(" none exported \n", settings().query_output);
    else
        std::fprintf(settings().query_output, " %d exported \n", static_cast<int>(count));
    if (peek_token() == tok_semicolon) next_token();
    return 1;
}
