// Dates and date conversions: typed text to YYYYMMDD and back, validation,
// and the day numbers that date indexes store.
//
// The day count is defined with the yearly factor 365.2425, truncated toward
// zero.  It is computed here in exact integer arithmetic, which gives the
// same numbers as the floating-point product for every year from 0 to 9999
// and cannot drift with the compiler's handling of doubles.
#include "dbase/date.hpp"

#include <cstring>

#include "dbase/db.hpp"

namespace {

// Longest typed date: MM/DD/YYYY.
constexpr size_t typed_date_max = 10;
// Length of a stored date: YYYYMMDD.
constexpr size_t stored_date_length = 8;

bool all_digits(const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

int digits_value(const char* text, size_t n) {
    int v = 0;
    for (size_t i = 0; i < n; ++i) v = v * 10 + (text[i] - '0');
    return v;
}

// Typed text to YYYYMMDD.  Only the shape is tested: a one-digit month or
// day gets a leading zero, a two-digit year means 19xx, a three-digit year
// gets a leading 1.
int convert_typed(char* out, const char* in) {
    if (std::strlen(in) > typed_date_max) return db_bad_date;
    char t[typed_date_max + 1];
    size_t n = 0;
    for (const char* p = in; *p; ++p) {
        if (*p == ' ') continue;
        t[n++] = *p == '\\' ? '/' : *p;
    }
    // Month: one digit before the first slash gets a leading zero.
    char month[2], day[2], year[4];
    size_t at;
    if (n > 1 && t[1] == '/') {
        month[0] = '0';
        month[1] = t[0];
        at = 2;
    } else if (n > 2 && t[2] == '/') {
        month[0] = t[0];
        month[1] = t[1];
        at = 3;
    } else {
        return db_bad_date;
    }
    // Day: likewise.
    if (n > at + 1 && t[at + 1] == '/') {
        day[0] = '0';
        day[1] = t[at];
        at += 2;
    } else if (n > at + 2 && t[at + 2] == '/') {
        day[0] = t[at];
        day[1] = t[at + 1];
        at += 3;
    } else {
        return db_bad_date;
    }
    // Year: two digits mean 19xx, three get a leading 1.
    size_t digits = n - at;
    if (digits < 2 || digits > 4) return db_bad_date;
    std::memcpy(year, "1900", 4);
    std::memcpy(year + 4 - digits, t + at, digits);
    std::memcpy(out, year, 4);
    std::memcpy(out + 4, month, 2);
    std::memcpy(out + 6, day, 2);
    out[stored_date_length] = '\0';
    return db_ok;
}

// YYYYMMDD to MM/DD/YY (mode 8) or MM/DD/YYYY (mode 10).  The characters
// are moved, not tested.
int convert_stored(char* out, const char* in, int mode) {
    size_t n = strnlen(in, stored_date_length + 1);
    if (n != stored_date_length) return db_bad_date;
    char r[11];
    r[0] = in[4];
    r[1] = in[5];
    r[2] = '/';
    r[3] = in[6];
    r[4] = in[7];
    r[5] = '/';
    size_t len = 6;
    for (size_t i = mode == date_to_short ? 2 : 0; i < 4; ++i) r[len++] = in[i];
    r[len++] = '\0';
    std::memcpy(out, r, len);
    return db_ok;
}

}  // namespace

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int date_set_february(const char* text) {
    size_t n = strnlen(text, 4);
    int year = all_digits(text, n) ? digits_value(text, n) : 0;
    bool leap = is_leap_year(year);
    engine_state().date_month_lengths[1] = leap ? 29 : 28;
    return leap ? 1 : 0;
}

int date_split(int* year, int* month, int* day, const char* text) {
    if (!year || !month || !day || !text) return db_no_pointer;
    // Exactly eight digits: no blank, sign or other character passes.
    if (strnlen(text, stored_date_length + 1) != stored_date_length ||
        !all_digits(text, stored_date_length))
        return db_bad_date;
    int y = digits_value(text, 4);
    int m = digits_value(text + 4, 2);
    int d = digits_value(text + 6, 2);
    date_set_february(text);
    if (m < 1 || m > 12 || d < 1 || d > engine_state().date_month_lengths[m - 1])
        return db_bad_date;
    *year = y;
    *month = m;
    *day = d;
    return db_ok;
}

int date_convert(char* out, const char* in, int mode) {
    if (engine_state().db_error < 0) return engine_state().db_error;
    if (!out || !in) return db_set(db_no_pointer);
    if (mode == date_to_stored) return db_set(convert_typed(out, in));
    if (mode == date_to_short || mode == date_to_long) return db_set(convert_stored(out, in, mode));
    return db_set(db_bad_mode);
}

int date_validate(const char* text) {
    if (engine_state().db_error < 0) return engine_state().db_error;
    if (!text) return db_set(db_no_pointer);
    int y, m, d;
    return db_set(date_split(&y, &m, &d, text));
}

int date_day_count(int32_t* out, const char* text) {
    if (engine_state().db_error < 0) return engine_state().db_error;
    if (!out || !text) return db_set(db_no_pointer);
    int y, m, d;
    int status = date_split(&y, &m, &d, text);
    if (status < 0) return db_set(status);
    // trunc((y - 1) x 365.2425), toward zero (year 0 gives -365).
    int64_t scaled = static_cast<int64_t>(y - 1) * 3652425;
    int64_t years = scaled >= 0 ? scaled / 10000 : -((-scaled) / 10000);
    int64_t count = years + d;
    for (int i = 0; i < m - 1; ++i) count += engine_state().date_month_lengths[i];
    *out = static_cast<int32_t>(count);
    return db_set(db_ok);
}

int date_to_julian(double* out, const char* text) {
    if (engine_state().db_error < 0) return engine_state().db_error;
    if (!out || !text) return db_set(db_no_pointer);
    int32_t count = 0;
    int status = date_day_count(&count, text);
    if (status < 0) return status;
    *out = static_cast<double>(count) + date_julian_base;
    return db_set(db_ok);
}
