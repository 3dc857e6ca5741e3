// Dates and date conversions.
//
// A date lives in three forms: YYYYMMDD text in table fields, MM/DD/YY or
// MM/DD/YYYY text for people, and a day number (an 8-byte double) in date
// indexes, so that dates order as numbers.  This module converts between
// them and validates dates.  Index files store the day numbers computed
// here, so their arithmetic must never change.
//
// The only state is the February entry of the month-length table (in the
// engine's record, db.hpp), set by every validation for the year of the
// date validated.
#pragma once

#include <cstdint>

// Modes of date_convert.
enum DateMode {
    date_to_stored = 1,  // typed MM/DD/YY or MM/DD/YYYY to YYYYMMDD
    date_to_short = 8,   // YYYYMMDD to MM/DD/YY
    date_to_long = 10,   // YYYYMMDD to MM/DD/YYYY
};

// Day number of 0001-01-01 less one: added to the day count of a date.
constexpr int32_t date_julian_base = 1721425;

// Converts in into out by mode.  out takes 9 bytes (modes 1 and 8) or 11
// (mode 10) and may be the same buffer as in.  0, -15, -12, -21.  Mode 1
// tests the shape only, not the digits (date_validate does that).
int date_convert(char* out, const char* in, int mode);

// 0 when text is a valid YYYYMMDD date (year 0 to 9999), else -15.
int date_validate(const char* text);

// Stores the day number of the YYYYMMDD text: the day count + 1721425.
// 0, -15, -21.
int date_to_julian(double* out, const char* text);

// Checks and splits a YYYYMMDD text; sets February for its year.  0, -15.
int date_split(int* year, int* month, int* day, const char* text);

// Day count of the YYYYMMDD text: trunc((Y - 1) x 365.2425) + the lengths
// of the months before M + D.  0, -15, -21.
int date_day_count(int32_t* out, const char* text);

// Sets February for the year of the first four characters of text; 1 for a
// leap year, else 0.
int date_set_february(const char* text);

// Gregorian leap year.
bool is_leap_year(int year);
