// Error recording and reporting: the number-to-record tables, the message
// file and the framed report.
#include "session/errors.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "limits.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "session/error_codes.hpp"
#include "session/settings.hpp"

// error_state() dereferences this pointer without a check, so a record must be bound before any
// function here that reads or sets the error state is called.
ErrorState* error_state_binding = nullptr;

void reset_record(ErrorState& state) {
    // The stream is closed first because the assignment below overwrites the only pointer to it
    // held here.
    if (state.message_file != nullptr) std::fclose(state.message_file);
    state = ErrorState{};
}

namespace {

// Message record of each error number 1 to 208 (index n - 1).  Several
// numbers share a record; the records missing here are continuations.
// 191-194 and 196-207 are not raised and read as the catch-all's record.
constexpr unsigned char record_of_error[max_error_number] = {
    0,   1,   2,   2,   2,   3,   4,   5,   6,   6,    // 1-10
    7,   7,   8,   8,   9,   10,  10,  10,  10,  11,   // 11-20
    11,  12,  13,  14,  15,  16,  17,  18,  19,  20,   // 21-30
    21,  22,  23,  24,  25,  26,  28,  29,  30,  31,   // 31-40
    32,  34,  35,  35,  35,  36,  36,  36,  36,  36,   // 41-50
    36,  37,  40,  41,  42,  43,  44,  46,  48,  50,   // 51-60
    51,  52,  53,  54,  55,  56,  57,  58,  59,  61,   // 61-70
    63,  65,  66,  67,  147, 68,  70,  72,  73,  74,   // 71-80
    76,  76,  76,  77,  78,  79,  80,  81,  82,  83,   // 81-90
    84,  85,  86,  87,  88,  89,  90,  91,  92,  93,   // 91-100
    94,  95,  96,  97,  98,  99,  99,  100, 101, 102,  // 101-110
    103, 104, 105, 106, 107, 108, 109, 110, 111, 112,  // 111-120
    113, 115, 116, 117, 118, 119, 120, 121, 122, 125,  // 121-130
    126, 127, 130, 131, 133, 134, 135, 136, 137, 137,  // 131-140
    137, 138, 139, 140, 141, 142, 143, 144, 145, 147,  // 141-150
    148, 2,   19,  20,  20,  149, 150, 151, 152, 153,  // 151-160
    154, 155, 148, 1,   156, 157, 158, 159, 160, 161,  // 161-170
    162, 162, 163, 158, 164, 165, 166, 167, 168, 169,  // 171-180
    170, 171, 172, 173, 174, 175, 176, 177, 178, 181,  // 181-190
    166, 166, 166, 166, 179, 166, 166, 166, 166, 166,  // 191-200
    166, 166, 166, 166, 166, 166, 166, 180,            // 201-208
};

// (error number, continuation record) pairs in ascending order of error
// number, ended by error number 255; an error with two continuation
// records has two consecutive pairs.
struct ContinuationPair {
    // Both fields are single bytes: error numbers up to 208, the end mark 255 and the record
    // numbers in the table all fit.
    unsigned char error;
    unsigned char record;
};
// The ascending order matters because error_continuations stops at the first pair that is not
// below its number. A pair out of order would be passed over or end the scan early.
constexpr ContinuationPair continuation_table[] = {
    {36, 27},   {41, 33},   {52, 38},   {52, 39},   {57, 45},   {58, 47},   {59, 49},
    {69, 60},   {70, 62},   {71, 64},   {76, 69},   {77, 71},   {80, 75},   {121, 114},
    {129, 123}, {129, 124}, {132, 128}, {132, 129}, {134, 132}, {149, 146}, {255, 0},
};

// Keeps the index into record_of_error in range: 0 and 209 both become 177, while 208 stays as it
// is.
int normalise_error(int n) { return n < 1 || n > max_error_number ? catch_all_error : n; }

void print_stars(std::FILE* out) {
    std::string row(report_rule_width, '*');
    row += '\n';
    std::fputs(row.c_str(), out);
}

}  // namespace

int set_error(int code) {
    // A later code is dropped, so the number reported is that of the first failure and not of one
    // met on the way out.
    if (error_state().pending_error == 0) error_state().pending_error = code;
    return 0;
}

int set_interrupted(int64_t rows_changed) {
    // An interruption already recorded passes this test so that its count can be replaced: a call
    // with 0 followed by one with 12 leaves "12".
    if (error_state().pending_error != 0 &&
        error_state().pending_error != err::statement_interrupted)
        return 0;
    error_state().pending_error = err::statement_interrupted;
    // Assigned directly because set_error_text refuses any change once an error is pending, as it
    // is from the line above.
    error_state().error_text = std::to_string(rows_changed);
    return 0;
}

void set_error_text(std::string_view text) {
    // This makes the order of calls matter: a handler must set the text before it calls set_error,
    // or the text is ignored.
    if (error_state().pending_error != 0) return;  // the first error keeps its text
    error_state().error_text.assign(text.substr(0, static_cast<size_t>(max_error_text)));
}

bool open_message_file(const std::string& path) {
    // The old stream is closed before the new path is tried, so a failed open leaves no message
    // file at all rather than the earlier one.
    if (error_state().message_file != nullptr) std::fclose(error_state().message_file);
    // Close-on-exec: the watchdog's fresh run opens its own.
    error_state().message_file = file_fopen(path, "rbe");
    return error_state().message_file != nullptr;
}

int error_record(int n) { return record_of_error[normalise_error(n) - 1]; }

int error_continuations(int n, int out[2]) {
    n = normalise_error(n);
    // The scan needs no bounds check, since a normalised number is at most 208 and the end mark
    // 255 stops it. For error 52 it skips the pairs of 36 and 41, then collects records 38 and 39;
    // for error 53 it stops at 57 and returns 0.
    size_t i = 0;
    while (continuation_table[i].error < n) ++i;
    int count = 0;
    while (count < 2 && continuation_table[i].error == n)
        out[count++] = continuation_table[i++].record;
    return count;
}

// A single pass over the text; arg is appended without being scanned, so a '%' inside a name is
// printed as it stands. With arg "A", "no %s in %s" gives "no A in %s", and "%%s" gives "%s".
std::string format_message(std::string_view text, std::string_view arg) {
    std::string out;
    out.reserve(text.size() + arg.size());
    bool substituted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 1 < text.size()) {
            if (text[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (text[i + 1] == 's' && !substituted) {
                out.append(arg);
                substituted = true;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

namespace {

// The text of message record k up to its first NUL ("" without the file).
std::string record_text(int record) {
    if (error_state().message_file == nullptr || record < 0) return std::string();
    char buf[message_record_size];
    std::memset(buf, 0, sizeof buf);
    // A record missing from a short file reads as an empty text.
    size_t got = 0;
    // Records have no separators, so the offset is the record number times the record size: record
    // 2 starts at byte 162.
    if (std::fseek(error_state().message_file, static_cast<long>(record) * message_record_size,
                   SEEK_SET) == 0)
        got = std::fread(buf, 1, message_text_size, error_state().message_file);
    // The length is bounded by the bytes read, so a text that fills its whole field without a NUL
    // is still handled.
    return std::string(buf, ::strnlen(buf, got));
}

}  // namespace

void print_message_record(int record, std::FILE* out) {
    if (error_state().message_file == nullptr || record < 0) return;
    std::string text = record_text(record);
    // The line end is added here because record_text returns none.
    text += '\n';
    std::string line = format_message(text, error_state().error_text);
    std::fwrite(line.data(), 1, line.size(), out);
}

void report_recovered_tables() {
    // A reference to the journal's own list, so clearing it at the end means each table is warned
    // of only once.
    std::vector<std::string>& tables = journal_state().recovered;
    if (tables.empty()) return;
    std::FILE* out = settings().query_output ? settings().query_output : stdout;
    const int record = error_record(err::statement_undone);
    for (const std::string& table : tables) {
        if (error_state().message_file == nullptr) {
            std::fprintf(out, "WARNING! (%d) %s\n", err::statement_undone, table.c_str());
            continue;
        }
        // The table name is passed as the argument directly, which leaves error_text and any
        // pending error untouched.
        const std::string line = format_message(record_text(record), table);
        std::fprintf(out, "WARNING! %s\n", line.c_str());
    }
    std::fflush(out);
    tables.clear();
}

void report_error(int n) {
    n = normalise_error(n);
    std::FILE* out = nullptr;
    bool file_mode = false;
    if (!settings().error_file_name.empty()) {
        // The file holds the latest report only.  When it cannot be
        // created the report is shown on the screen rather than lost.
        out = file_fopen(settings().error_file_name, "w");
        file_mode = out != nullptr;
    }
    if (file_mode) {
        std::fprintf(out, "%d\n", n);
    } else {
        // Screen layout: a blank line, a row of stars, the number with its record, the texts, and
        // stars again. Error 52 shows "52   (37)", followed by the texts of records 37, 38 and 39.
        out = screen();
        std::fputc('\n', out);
        print_stars(out);
        std::fprintf(out, "*** ERROR *** %d   (%d)\n", n, error_record(n));
    }
    if (error_state().message_file != nullptr) {
        print_message_record(error_record(n), out);
        int more[2];
        int count = error_continuations(n, more);
        for (int i = 0; i < count; ++i) print_message_record(more[i], out);
    }
    if (file_mode) {
        // Only the error file is closed here; the screen stream stays open for later output and is
        // just flushed.
        std::fclose(out);
    } else {
        print_stars(out);
        std::fflush(out);
    }
}
