// CREATE TABLE: parses the column list, maps each SQL data type onto a
// dBASE field (type letter, width, decimals), records NOT NULL and the
// uniqueness rules for the dictionary, and creates the table file and the
// dictionary file.  Nothing reaches the disk unless the whole statement
// parsed.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "lexer/lexer.hpp"
#include "schema/dictionary.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/input.hpp"
#include "session/settings.hpp"
#include "statements/handlers.hpp"

namespace {

// The integer value of the number token just read, as "%d" reads it,
// without the 16-bit wrap of token_value: a width of 65546 must not pass
// as 10.
long number_value() {
    long v = std::strtol(lexer_state().token_text.c_str(), nullptr, 10);
    return v;
}

// Reads a data type; returns its type code, 0 after an error (31), or -1
// for DOUBLE without PRECISION (a failure with no number of its own).
int read_type() {
    TokenCode t = next_token();
    switch (t) {
        case tok_char:
        case tok_character:
            return type_character;
        case tok_numeric:
            return type_numeric;
        case tok_logical:
            return type_logical;
        default:
            break;
    }
    if (t == tok_identifier && lexer_state().token_text.size() == 4 &&
        std::toupper(static_cast<unsigned char>(lexer_state().token_text[0])) == 'D' &&
        std::toupper(static_cast<unsigned char>(lexer_state().token_text[1])) == 'A' &&
        std::toupper(static_cast<unsigned char>(lexer_state().token_text[2])) == 'T' &&
        std::toupper(static_cast<unsigned char>(lexer_state().token_text[3])) == 'E')
        return type_date;
    switch (t) {
        case tok_decimal:
        case tok_dec:
            return type_decimal;
        case tok_smallint:
            return type_smallint;
        case tok_integer:
        case tok_int:
            return type_integer;
        case tok_float:
            return type_float;
        case tok_real:
            return type_real;
        case tok_double:
            return next_token() == tok_precision ? type_double : -1;
        default:
            set_error(err::unknown_data_type);
            return 0;
    }
}

// Width and decimals of a type written without a size clause.
void default_size(int type, int& width, int& decimals) {
    switch (type) {
        case type_character:
            width = 1;
            decimals = 0;
            break;
        case type_numeric:
        case type_decimal:
            width = 5;
            decimals = 0;
            break;
        case type_float:
        case type_double:
            width = 10;
            decimals = 3;
            break;
        case type_real:
            width = 10;
            decimals = 2;
            break;
        case type_integer:
            width = 10;
            decimals = 0;
            break;
        case type_smallint:
            width = 5;
            decimals = 0;
            break;
        case type_date:
            width = 8;
            decimals = 0;
            break;
        case type_logical:
            width = 1;
            decimals = 0;
            break;
        default:
            width = 0;
            decimals = 0;
    }
}

bool takes_size(int type) {
    return type == type_character || type == type_numeric || type == type_decimal ||
           type == type_float || type == type_date || type == type_logical;
}

// Reads "( width [, scale] )" after a sized type.  1, or 0 after set_error.
int read_size(int type, int& width, int& decimals) {
    if (next_token() != tok_lparen) return set_error(err::size_expected);
    if (next_token() != tok_number) return set_error(err::size_not_number);
    long w = number_value();
    if (w < 0) return set_error(err::invalid_table_definition);
    if (w > max_column_width) return set_error(err::column_too_wide);
    width = static_cast<int>(w);
    decimals = 0;
    if ((type == type_numeric || type == type_decimal) && peek_nonblank() == ',') {
        get_char();
        if (next_token() != tok_number) return set_error(err::size_not_number);
        long s = number_value();
        if (s < 0) return set_error(err::invalid_table_definition);
        if (s > max_column_scale || width < s + 2) return set_error(err::bad_scale);
        decimals = static_cast<int>(s);
    }
    if (type == type_float) decimals = 9;
    if (next_token() != tok_rparen) return set_error(err::size_rparen_missing);
    return 1;
}

// Reads the table-level "UNIQUE ( name {, name} ) )" that closes the
// column list.  1, or 0 after set_error.
int read_unique_clause(TableDef& def) {
    next_token();  // UNIQUE
    if (next_token() != tok_lparen) return set_error(err::unique_lparen_missing);
    int position = 1;
    for (;;) {
        if (next_token() != tok_identifier) return set_error(err::unique_column_unknown);
        std::string name = lexer_state().token_text.substr(0, max_name_length);
        ColumnDef* found = nullptr;
        for (ColumnDef& col : def.columns)
            if (col.name == name) {  // letter case counts here
                found = &col;
                break;
            }
        if (!found) return set_error(err::unique_column_unknown);
        if (!found->not_null) return set_error(err::unique_column_nullable);
        found->unique_group = static_cast<uint8_t>(position);
        TokenCode t = next_token();
        if (t == tok_comma) {
            ++position;
            continue;
        }
        if (t == tok_rparen) {
            if (next_token() != tok_rparen) return set_error(err::unique_end_missing);
            return 1;
        }
        return set_error(err::definition_separator_missing);
    }
}

}  // namespace

int create_table_statement() {
    if (next_token() != tok_identifier) return set_error(err::create_name_missing);
    // A name cut to 10 characters would make a table that the same name,
    // typed again, could not open.
    if (lexer_state().typed_word.size() > static_cast<size_t>(max_name_length)) {
        set_error_text(lexer_state().typed_word);
        return set_error(err::table_name_too_long);
    }
    std::unique_ptr<TableDef> def = new_table_def(lexer_state().token_text);
    if (!def) return 0;
    if (next_token() != tok_lparen) return set_error(err::table_lparen_missing);

    for (;;) {
        if (next_token() != tok_identifier) return set_error(err::column_name_missing);
        std::string name = lexer_state().token_text.substr(0, max_name_length);
        int type = read_type();
        if (type <= 0) return 0;
        int width = 0, decimals = 0, not_null = 0, unique = 0;
        TokenCode t = peek_token();
        if (takes_size(type) && t != tok_comma && t != tok_rparen && t != tok_not &&
            t != tok_unique) {
            if (!read_size(type, width, decimals)) return 0;
            // The engine fixes the widths of date and logical fields.
            t = peek_token();
        } else {
            default_size(type, width, decimals);
        }
        if (t == tok_not) {
            next_token();
            if (peek_token() != tok_null) return set_error(err::not_without_null);
            next_token();
            not_null = 1;
        }
        if (peek_token() == tok_unique) {
            next_token();
            unique = unique_on_column;
        }
        if (!add_column_def(*def, name, type, width, decimals, not_null, unique)) return 0;
        t = next_token();
        if (t == tok_rparen) break;
        if (t != tok_comma) return set_error(err::definition_separator_missing);
        if (peek_token() == tok_unique) {
            if (!read_unique_clause(*def)) return 0;
            break;
        }
    }
    next_token();  // the token after the column list, normally ';'
    if (!create_table_files(*def)) return 0;
    free_table_def(def);
    std::fputs("Table created\n", settings().query_output);
    return 1;
}
