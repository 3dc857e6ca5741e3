// Reading CSV files record by record, for IMPORT.
//
// A CSV file is read as spreadsheets and Python's csv module write it:
// records end in CR LF, LF or a lone CR; fields are separated by ','; a
// field that begins with '"' runs to the next '"' not doubled, holding
// commas and line breaks, and a doubled quote inside it is one quote.  A
// quote inside a field that did not begin with one is an ordinary
// character.  Empty lines between records are no records (a record with
// one empty field is written as "").  A UTF-8 byte-order mark at the
// start of the file, as some spreadsheets write it, is passed over; every
// other byte is kept as it is (no conversion of code pages).
//
// Two things make a file malformed rather than lenient: a quote left open
// at the end of the file, and anything but a separator or a line end right
// after a closing quote -- read on, the fields would slide.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct CsvReader {
    std::FILE* file = nullptr;
    int32_t line = 1;         // the line of the file the reader stands on
    int32_t record_line = 0;  // the line on which the record read last began
    bool started = false;     // the byte-order mark has been looked for
    std::string given_back;   // bytes read ahead at the start, to be read again
};

enum class CsvStatus { record, end, malformed };

// Reads the next record into fields (each kept to its first keep bytes).
// record: fields holds one entry per field; end: no record is left;
// malformed: see above (record_line says where the record began).
CsvStatus csv_read_record(CsvReader& reader, std::vector<std::string>& fields, size_t keep);
