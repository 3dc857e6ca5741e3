// STRUCT's listing of a table, for the handler and for tests.
#pragma once

#include <cstdio>

#include "schema/dictionary.hpp"

// Name of a column type in the listing ("numeric", "dbl prec." ...), by
// type code; "<error>" for any other code.
const char* struct_type_name(int type);
// The places character of a column: its decimals as a digit, or a blank.
char struct_places_char(int type, int decimals);
// Writes the two heading lines and one line per column of def to out.
void write_struct_listing(std::FILE* out, const TableDef& def);
