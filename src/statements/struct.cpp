// STRUCT: the description of a table, one line per column with its type,
// width, decimal places and dictionary attributes (NOT NULL, UNIQUE, the
// index that serves it).  The listing goes to the screen or wherever
// open_result_output sends results (REDIRECTTO, COPYOUT, COPYALL).
#include "statements/struct.hpp"

#include <cstdio>
#include <string>

#include "lexer/lexer.hpp"
#include "platform/files.hpp"
#include "schema/open_table.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/output.hpp"
#include "statements/handlers.hpp"
#include "statements/utility.hpp"

// Name of a column type in the listing, by type code.
const char* struct_type_name(int type) {
    switch (type) {
        case type_char:
            return "char";
        case type_logical:
            return "logical";
        case type_date:
            return "date";
        case type_character:
            return "character";
        case type_numeric:
            return "numeric";
        case type_decimal:
            return "decimal";
        case type_double:
            return "dbl prec.";
        case type_float:
            return "float";
        case type_real:
            return "real";
        case type_smallint:
            return "smallint";
        case type_integer:
            return "integer";
        default:
            return "<error>";
    }
}

// The places character: a blank for the floating kinds and for a column
// without decimals that is not numeric or decimal, else the digit.
char struct_places_char(int type, int decimals) {
    if (type == type_double || type == type_float || type == type_real) return ' ';
    if (decimals == 0 && type != type_numeric && type != type_decimal) return ' ';
    return static_cast<char>('0' + decimals);
}

// Writes the two heading lines and one line per column of def to out.
void write_struct_listing(std::FILE* out, const TableDef& def) {
    std::fputs("                        COLUMN DECIMAL NOT\n", out);
    std::fputs("COLUMN NAME  DATA TYPE  WIDTH  PLACES  NULL  UNIQUE  INDEX\n", out);
    for (const ColumnDef& col : def.columns) {
        std::string name = col.name.substr(0, max_name_length);
        std::fprintf(out, "%-13s%-11s%5d%6c%6c%8c    %s\n", name.c_str(),
                     struct_type_name(col.type), col.width,
                     struct_places_char(col.type, col.decimals), col.not_null ? 'X' : ' ',
                     col.unique_group ? 'X' : ' ', col.index_name.c_str());
    }
}

int struct_statement() {
    std::string name;
    if (!next_table_name(name, false)) {
        set_error_text(lexer_state().token_text);
        return set_error(err::struct_export_table_expected);
    }
    std::FILE* out = nullptr;
    std::string created;
    if (!open_result_output(&out, ".def", &created)) return 0;
    std::unique_ptr<OpenTable> table = open_table(name);
    if (!table) {
        // A failed STRUCT leaves no listing file behind.
        close_result_output(out);
        if (!created.empty()) file_delete(created);
        return 0;
    }
    write_struct_listing(out, *table->def);
    release_open_table(std::move(table));
    if (!finish_result_output(out, created)) return 0;
    if (peek_token() == ';') next_token();
    return 1;
}
