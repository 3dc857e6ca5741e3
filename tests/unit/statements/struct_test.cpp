// STRUCT's column lines: the type names by code, the places character and
// the layout of a line, for every code a definition can hold.
#include "statements/struct.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Checks the helpers that turn a column's type code and decimals into text, then the complete
// listing. The first test runs the name and places helpers over a table of codes; the second
// writes a two-column definition to a temporary stream and compares the text read back exactly, so
// shifted padding fails there even when both helpers still pass.
TEST(StructListing, TypeNamesAndPlaces) {
    struct Case {
        int type, decimals;
        const char* name;
        char places;
    };
    // The places character depends on the type as well as the decimals: numeric with 0 gives '0',
    // integer with 0 gives a blank but with 1 gives '1', and float stays blank even with 9. An
    // unknown code yields "<error>".
    const Case cases[] = {
        {type_char, 0, "char", ' '},
        {type_logical, 0, "logical", ' '},
        {type_date, 0, "date", ' '},
        {type_character, 0, "character", ' '},
        {type_numeric, 0, "numeric", '0'},
        {type_numeric, 2, "numeric", '2'},
        {type_decimal, 0, "decimal", '0'},
        {type_double, 3, "dbl prec.", ' '},
        {type_float, 9, "float", ' '},
        {type_real, 2, "real", ' '},
        {type_smallint, 0, "smallint", ' '},
        {type_integer, 0, "integer", ' '},
        {type_integer, 1, "integer", '1'},
        {0, 0, "<error>", ' '},
        {'N', 0, "<error>", ' '},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(struct_type_name(c.type), c.name) << c.type;
        EXPECT_EQ(struct_places_char(c.type, c.decimals), c.places) << c.type;
    }
}

TEST(StructListing, HeadingsAndColumnLines) {
    TableDef def;
    ColumnDef a;
    a.name = "PRICE";
    a.type = type_numeric;
    a.width = 8;
    a.decimals = 2;
    a.not_null = 1;
    a.unique_group = 2;
    a.index_name = "PRICEIDX";
    ColumnDef b;
    b.name = "TENLETTERS";
    b.type = type_character;
    b.width = 254;
    def.columns = {a, b};
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    write_struct_listing(f, def);
    std::rewind(f);
    std::string got;
    // An int, since EOF must stay distinct from a byte value.
    for (int c; (c = std::fgetc(f)) != EOF;) got += static_cast<char>(c);
    std::fclose(f);
    EXPECT_EQ(got,
              "                        COLUMN DECIMAL NOT\n"
              "COLUMN NAME  DATA TYPE  WIDTH  PLACES  NULL  UNIQUE  INDEX\n"
              "PRICE        numeric        8     2     X       X    PRICEIDX\n"
              "TENLETTERS   character    254                        \n");
}

}  // namespace
