// CSV records for IMPORT; see csv_records.hpp.
#include "statements/csv_records.hpp"

namespace {

int next_byte(CsvReader& r) {
    if (!r.given_back.empty()) {
        int c = static_cast<unsigned char>(r.given_back.front());
        r.given_back.erase(0, 1);
        return c;
    }
    return std::getc(r.file);
}

// Passes over a UTF-8 byte-order mark at the start of the file.
void skip_byte_order_mark(CsvReader& r) {
    r.started = true;
    static constexpr unsigned char mark[3] = {0xEF, 0xBB, 0xBF};
    std::string read;
    for (unsigned char m : mark) {
        int c = std::getc(r.file);
        if (c == EOF) break;
        read.push_back(static_cast<char>(c));
        if (c != m) break;
    }
    if (read.size() != 3 || static_cast<unsigned char>(read[2]) != mark[2]) r.given_back = read;
}

// After a CR: a following LF belongs to the same line end.
void finish_line_end(CsvReader& r, int c) {
    if (c == '\r') {
        int next = next_byte(r);
        if (next != '\n' && next != EOF) r.given_back.insert(0, 1, static_cast<char>(next));
    }
    ++r.line;
}

void keep_byte(std::string& field, int c, size_t keep) {
    if (field.size() < keep) field.push_back(static_cast<char>(c));
}

// Reads a quoted field's contents after its opening quote, up to and
// including the closing one.  Returns the byte after the closing quote, or
// -2 when the file ends inside the quotes.
int read_quoted(CsvReader& r, std::string& field, size_t keep) {
    for (;;) {
        int c = next_byte(r);
        if (c == EOF) return -2;
        if (c == '"') {
            int next = next_byte(r);
            if (next != '"') return next;
        }
        // A line break inside quotes is part of the value, as it was written.
        if (c == '\n') ++r.line;
        if (c == '\r') {
            int next = next_byte(r);
            if (next != '\n') ++r.line;
            if (next != EOF) r.given_back.insert(0, 1, static_cast<char>(next));
        }
        keep_byte(field, c, keep);
    }
}

}  // namespace

CsvStatus csv_read_record(CsvReader& r, std::vector<std::string>& fields, size_t keep) {
    if (!r.started) skip_byte_order_mark(r);
    fields.clear();
    int c = next_byte(r);
    while (c == '\n' || c == '\r') {
        finish_line_end(r, c);
        c = next_byte(r);
    }
    if (c == EOF) return CsvStatus::end;
    r.record_line = r.line;
    for (;;) {
        std::string field;
        if (c == '"') {
            c = read_quoted(r, field, keep);
            if (c == -2) return CsvStatus::malformed;
            if (c != ',' && c != '\n' && c != '\r' && c != EOF) return CsvStatus::malformed;
        } else {
            while (c != ',' && c != '\n' && c != '\r' && c != EOF) {
                keep_byte(field, c, keep);
                c = next_byte(r);
            }
        }
        fields.push_back(std::move(field));
        if (c == ',') {
            c = next_byte(r);
            continue;
        }
        if (c != EOF) finish_line_end(r, c);
        return CsvStatus::record;
    }
}
