// Layouts of the dBASE family: version bytes, field descriptors of each
// layout, the text every field type is shown as, and which layouts and
// fields are written.
//
// The statements know character, numeric, date and logical columns of
// fixed width, held as the characters of the record.  The binary fields of
// FoxPro and Visual FoxPro are shown as such text here, once, so that every
// statement reads them as it reads a dBASE III table:
//   I (int32)              N 11,0
//   B (double)             N 20 with the field's decimals (6 when it has none)
//   Y (currency, int64 / 10000)  N 21,4, formatted from the integer exactly
//   T (julian day + ms)    C 19 "YYYY-MM-DD HH:MM:SS" (blank when 0)
//   V (varchar)            C of its width, blank-filled after its length
//   M (memo)               C 254: the text of the memo, blank-filled
//   G, P, Q, W, binary B   C 9: "(general)", "(picture)", "(binary)" when
//                          there is data, blank when none
// A field whose _NullFlags bit is set is shown blank, which the statements
// read as NULL; so are a number of asterisks only and the date 00000000,
// the GIS tools' NULLs.  dbf_store_field takes such text back into the
// field's own bytes for the types the engine writes (I, B, Y, T, V and the
// memo).
#include "dbase/dbf_layout.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbase/db.hpp"
#include "limits.hpp"
#include "platform/bytes.hpp"
#include "platform/code_page.hpp"

namespace {

constexpr uint8_t fox_nullable = 0x02;       // descriptor byte 18: the field may be NULL
constexpr uint8_t fox_autoincrement = 0x08;  // descriptor byte 18: numbered by the program
constexpr int marker_width = 9;              // "(general)"
constexpr int int32_width = 11;              // "-2147483648"
constexpr int double_width = 20;
constexpr int double_default_decimals = 6;
constexpr int currency_width = 21;  // "-922337203685477.5808"
constexpr int currency_decimals = 4;
constexpr int datetime_width = 19;  // "YYYY-MM-DD HH:MM:SS"
constexpr int ms_per_day = 86400000;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void show(FieldDesc& f, char type, int length, int decimals) {
    f.shown_type = type;
    f.shown_length = static_cast<uint8_t>(length);
    f.shown_decimals = static_cast<uint8_t>(decimals);
}

// Checks a field of a type with a fixed width.
int fixed(FieldDesc& f, int width, char type, int length, int decimals) {
    if (f.length != width) return db_bad_field_length;
    show(f, type, length, decimals);
    return db_ok;
}

// Types that point into the memo file.
bool points_to_memo(const DbfVersion& v, char type) {
    return type == 'M' || type == 'G' || type == 'P' || (type == 'B' && !v.visual);
}

int decode_type(const DbfVersion& v, FieldDesc& f) {
    switch (f.type) {
        case 'C':
        case 'D':
        case 'L':
        case 'N':
        case 'F':
            show(f, f.type == 'F' ? 'N' : f.type, f.length, f.decimals);
            return db_ok;
        case 'M':
            show(f, 'C', dbf_memo_text_width, 0);
            return db_ok;
        case 'G':
        case 'P':
        case 'B':
            if (f.type == 'B' && v.visual) {
                int decimals = f.decimals != 0 ? std::min<int>(f.decimals, dbf_max_decimals)
                                               : double_default_decimals;
                return fixed(f, 8, 'N', double_width, decimals);
            }
            show(f, 'C', marker_width, 0);
            return db_ok;
        default:
            break;
    }
    if (!v.foxpro) return db_bad_field_type;
    switch (f.type) {
        case 'I':
            return fixed(f, 4, 'N', int32_width, 0);
        case 'Y':
            return fixed(f, 8, 'N', currency_width, currency_decimals);
        case 'T':
            return fixed(f, 8, 'C', datetime_width, 0);
        case 'V':
            show(f, 'C', f.length, 0);
            return db_ok;
        case 'Q':
        case 'W':
            show(f, 'C', marker_width, 0);
            return db_ok;
        default:
            return db_bad_field_type;
    }
}

// Block number of a memo field: 4 binary bytes in Visual FoxPro, else
// right-aligned digits (blank for none).
uint32_t memo_block(const unsigned char* p, int length) {
    if (length == 4) return get_u32le(p);
    std::string text(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
    char* end = nullptr;
    unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    return n <= UINT32_MAX ? static_cast<uint32_t>(n) : 0;
}

bool flag_set(const DbfTable& t, int bit) {
    if (bit < 0 || bit / 8 >= t.null_flags_length) return false;
    return (t.read_buffer[static_cast<size_t>(t.null_flags_offset + bit / 8)] >> (bit % 8)) & 1;
}

// Right-aligns text in width characters; a text that does not fit is
// shown as asterisks, as a numeric field too narrow for its value.
void right_align(const char* text, int width, char* out) {
    int n = static_cast<int>(std::strlen(text));
    if (n > width) {
        std::memset(out, '*', static_cast<size_t>(width));
        return;
    }
    std::memset(out, ' ', static_cast<size_t>(width - n));
    std::memcpy(out + width - n, text, static_cast<size_t>(n));
}

void show_double(double value, int width, int decimals, char* out) {
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // Too large for the fixed notation in the width: an exponent keeps
    // the value readable (and readable as a number).
    if (static_cast<int>(std::strlen(text)) > width || !std::isfinite(value))
        std::snprintf(text, sizeof text, "%.*e", width - 8, value);
    right_align(text, width, out);
}

void show_currency(int64_t value, char* out) {
    uint64_t magnitude =
        value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char text[32];
    std::snprintf(text, sizeof text, "%s%" PRIu64 ".%04" PRIu64, value < 0 ? "-" : "",
                  magnitude / 10000, magnitude % 10000);
    right_align(text, currency_width, out);
}

// Julian day number to the civil date (proleptic Gregorian calendar).
void civil_from_julian(int64_t jd, int* y, int* m, int* d) {
    int64_t a = jd + 32044;
    int64_t b = (4 * a + 3) / 146097;
    int64_t c = a - 146097 * b / 4;
    int64_t e = (4 * c + 3) / 1461;
    int64_t g = c - 1461 * e / 4;
    int64_t k = (5 * g + 2) / 153;
    *d = static_cast<int>(g - (153 * k + 2) / 5 + 1);
    *m = static_cast<int>(k + 3 - 12 * (k / 10));
    *y = static_cast<int>(100 * b + e - 4800 + k / 10);
}

void show_datetime(const unsigned char* p, char* out) {
    int32_t day = get_i32le(p);
    int32_t ms = get_i32le(p + 4);
    std::memset(out, ' ', datetime_width);
    if (day <= 0 || ms < 0 || ms >= ms_per_day) return;  // no datetime (or none that is one)
    int y = 0, m = 0, d = 0;
    civil_from_julian(day, &y, &m, &d);
    int seconds = ms / 1000;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    std::memcpy(out, text, std::min<size_t>(std::strlen(text), datetime_width));
}

// True when the text holds an asterisk and nothing else but blanks.
bool only_asterisks(const char* text, int width) {
    bool star = false;
    for (int i = 0; i < width; ++i) {
        if (text[i] == '*')
            star = true;
        else if (text[i] != ' ')
            return false;
    }
    return star;
}

const char* marker_for(char type) {
    if (type == 'G') return "(general)";
    if (type == 'P') return "(picture)";
    return "(binary)";
}

// A memo field: at most limit bytes of its text, or a marker for data that
// is not text; nothing for none.  Memos that cannot be read are nothing
// and mark the table's memo file damaged.
void memo_text(DbfTable& t, const FieldDesc& f, const unsigned char* p, size_t limit,
               std::string& text) {
    text.clear();
    uint32_t block = memo_block(p, f.length);
    if (block == 0) return;
    uint32_t kind = 1;
    bool marker = f.type != 'M';
    if (memo_read(t.memo, block, marker ? 0 : limit, text, &kind) < 0) {
        t.memo_fault = true;
        text.clear();
        return;
    }
    if (marker || kind != 1) {
        // An empty block holds no data to mark.
        std::string probe;
        text.clear();
        if (memo_read(t.memo, block, 1, probe, &kind) < 0 || probe.empty()) return;
        text = marker_for(f.type == 'M' ? 'B' : f.type);
        if (text.size() > limit) text.resize(limit);
        return;
    }
    // A NUL is never text; it would end the row for the statements.
    for (char& c : text)
        if (c == '\0') c = ' ';
}

void show_memo(DbfTable& t, const FieldDesc& f, const unsigned char* p, char* out) {
    const size_t width = f.shown_length;
    std::string text;
    memo_text(t, f, p, width, text);
    std::memset(out, ' ', width);
    std::memcpy(out, text.data(), std::min(width, text.size()));
}

}  // namespace

void dbf_memo_text(DbfTable& t, const FieldDesc& f, size_t limit, std::string& text) {
    text.clear();
    if (flag_set(t, f.null_bit)) return;
    memo_text(t, f, t.read_buffer.data() + f.offset, limit, text);
}

DbfVersion dbf_version_of(uint8_t version) {
    DbfVersion v;
    switch (version) {
        case 0x30:
        case 0x31:
        case 0x32:
            return {"Visual FoxPro", true, true, true, memo_foxpro};
        case 0xF5:
            return {"FoxPro with memo", true, true, false, memo_foxpro};
        case 0xFB:
            return {"FoxBASE", true, true, false, memo_foxpro};
        case 0x8E:
            return {"dBASE IV with SQL table", true, false, false, memo_dbase4};
        case 0x04:
            return {"dBASE 7", false, false, false, memo_none};
        case 0x02:
            return {"FoxBASE without header terminator", false, false, false, memo_none};
        case 0x43:
        case 0x63:
        case 0xCB:
            return {"dBASE IV SQL system file", false, false, false, memo_none};
        default:
            break;
    }
    // The dBASE III family: bits 0-1 set, bit 2 and bit 6 clear; bits 3-5
    // mark the later dBASE IV variants, bit 7 a memo file.
    if ((version & 0x47) != 0x03) return v;
    const bool memo = (version & 0x80) != 0;
    const bool later = (version & 0x38) != 0;
    v.readable = true;
    v.name = later ? (memo ? "dBASE IV with memo" : "dBASE IV")
                   : (memo ? "dBASE III with memo" : "dBASE III");
    v.memo = memo ? (later ? memo_dbase4 : memo_dbase3) : memo_none;
    return v;
}

int dbf_decode_descriptor(const DbfVersion& v, const unsigned char* d, FieldDesc& f, bool* hidden) {
    *hidden = false;
    // The name must end within its 11 bytes.
    size_t name_len = strnlen(reinterpret_cast<const char*>(d), dbf_name_size);
    if (name_len >= static_cast<size_t>(dbf_name_size)) return db_bad_field_name;
    std::memcpy(f.name, d, name_len);
    for (size_t i = 0; i < name_len; ++i) f.name[i] = upper(f.name[i]);
    f.type = upper(static_cast<char>(d[11]));
    f.length = d[16];
    f.decimals = d[17];
    f.flags = v.foxpro ? d[18] : 0;
    // A field of no width cannot hold a value.
    if (f.length == 0) return db_bad_field_length;
    if (f.type == '0' && v.visual) {
        *hidden = true;
        return db_ok;
    }
    if (points_to_memo(v, f.type) && v.memo == memo_none) return db_not_dbase;
    return decode_type(v, f);
}

void dbf_assign_null_bits(std::vector<FieldDesc>& fields) {
    int16_t next = 0;
    for (FieldDesc& f : fields) {
        if (f.type == 'V' || f.type == 'Q') f.varlength_bit = next++;
        if (f.flags & fox_nullable) f.null_bit = next++;
    }
}

const char* dbf_unwritable_reason(const DbfHeader& h, const std::vector<FieldDesc>& fields) {
    switch (h.version) {
        case 0x03:
        case 0x83:
        case 0x0B:
        case 0x8B:
        case 0xF5:
        case 0x30:
        case 0x31:
        case 0x32:
            break;
        default:
            return dbf_version_name(h.version);
    }
    const DbfVersion v = dbf_version_of(h.version);
    // dBASE III keeps byte 28 clear; the later ones mark a production
    // index there, whose keys would miss every row written here.
    if (h.version != 0x03 && h.version != 0x83 && (h.reserved[28 - 12] & 0x01) != 0)
        return "a production index file (.mdx or .cdx) DORN does not keep";
    for (const FieldDesc& f : fields) {
        if (std::strchr("CNFDLM", f.type) != nullptr && f.type != '\0') continue;
        if (v.visual && std::strchr("IBYTV", f.type) != nullptr) {
            // Descriptor byte 18 bit 3: the program numbers the field itself.
            if (f.type == 'I' && (f.flags & fox_autoincrement) != 0)
                return "a field of type I that numbers itself";
            continue;
        }
        switch (f.type) {
            case 'G':
                return "a field of type G";
            case 'P':
                return "a field of type P";
            case 'B':
                return "a field of type B";
            case 'Q':
                return "a field of type Q";
            case 'W':
                return "a field of type W";
            default:
                return "a field of a type DORN does not write";
        }
    }
    return nullptr;
}

void dbf_show_field(DbfTable& t, const FieldDesc& f, char* out) {
    const unsigned char* p = t.read_buffer.data() + f.offset;
    const int width = f.shown_length;
    out[width] = '\0';
    if (flag_set(t, f.null_bit)) {
        std::memset(out, ' ', static_cast<size_t>(width));
        return;
    }
    char text[32];
    switch (f.type) {
        case 'I':
            std::snprintf(text, sizeof text, "%" PRId32, get_i32le(p));
            right_align(text, width, out);
            return;
        case 'Y':
            show_currency(get_i64le(p), out);
            return;
        case 'T':
            show_datetime(p, out);
            return;
        case 'B':
            if (f.shown_type == 'N') {
                show_double(get_f64le(p), width, f.shown_decimals, out);
                return;
            }
            show_memo(t, f, p, out);
            return;
        case 'M':
        case 'G':
        case 'P':
            show_memo(t, f, p, out);
            return;
        case 'Q':
        case 'W': {
            bool data = false;
            for (int i = 0; i < f.length; ++i) data = data || p[i] != 0;
            std::memset(out, ' ', static_cast<size_t>(width));
            if (data) std::memcpy(out, "(binary)", 8);
            return;
        }
        case 'V': {
            int n = f.length;
            if (flag_set(t, f.varlength_bit)) n = std::min<int>(p[f.length - 1], f.length - 1);
            std::memset(out, ' ', static_cast<size_t>(width));
            std::memcpy(out, p, static_cast<size_t>(n));
            return;
        }
        case 'N':
        case 'F':
            std::memcpy(out, p, static_cast<size_t>(width));
            // The GIS tools fill a number that has no value with asterisks:
            // it reads as NULL, as a blank one does.
            if (only_asterisks(out, width)) std::memset(out, ' ', static_cast<size_t>(width));
            return;
        case 'D':
            std::memcpy(out, p, static_cast<size_t>(width));
            // ... and a date that has none with zeros.
            if (width == 8 && std::memcmp(out, "00000000", 8) == 0)
                std::memset(out, ' ', static_cast<size_t>(width));
            return;
        default:
            std::memcpy(out, p, static_cast<size_t>(width));
            return;
    }
}

int dbf_code_page_of_driver(uint8_t driver) {
    // The language drivers of dBASE, FoxPro and the GIS writers that name
    // one of the code pages the engine converts; several national drivers
    // share a code page (Czech, Hungarian and Polish OEM are all 852).
    struct Driver {
        uint8_t id;
        int code_page;
    };
    static constexpr Driver drivers[] = {
        {0x02, code_page_850},  {0x0A, code_page_850},  {0x0E, code_page_850},
        {0x10, code_page_850},  {0x12, code_page_850},  {0x14, code_page_850},
        {0x16, code_page_850},  {0x1A, code_page_850},  {0x1D, code_page_850},
        {0x25, code_page_850},  {0x37, code_page_850},  {0x1F, code_page_852},
        {0x22, code_page_852},  {0x23, code_page_852},  {0x40, code_page_852},
        {0x64, code_page_852},  {0x87, code_page_852},  {0x08, code_page_865},
        {0x17, code_page_865},  {0x66, code_page_865},  {0x26, code_page_866},
        {0x65, code_page_866},  {0x03, code_page_1252}, {0x57, code_page_1252},
        {0x58, code_page_1252}, {0x59, code_page_1252}, {0xC8, code_page_1250},
        {0xC9, code_page_1251},
    };
    for (const Driver& d : drivers)
        if (d.id == driver) return d.code_page;
    // 0x01 and the national 437 drivers, no mark at all, or a code page
    // the engine does not convert: the text is taken as 437, as always.
    return code_page_437;
}

int dbf_code_page_of_name(std::string_view text) {
    std::string name;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-' || c == '_') continue;
        name.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    for (std::string_view prefix : {"WINDOWS", "ANSI", "OEM", "IBM", "CP"})
        if (name.rfind(prefix, 0) == 0) name.erase(0, prefix.size());
    if (name == "ISO88591" || name == "LATIN1" || name == "88591") return code_page_latin1;
    if (name == "UTF8") return code_page_utf8;
    for (int cp : {437, 850, 852, 865, 866, 1250, 1251, 1252})
        if (name == std::to_string(cp)) return cp;
    return 0;
}

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\0')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    return text;
}

// A number text (blank is 0) as a double; false when it is no number.
bool number_of(std::string_view text, double* out) {
    text = trimmed(text);
    *out = 0;
    if (text.empty()) return true;
    std::string copy(text);
    char* end = nullptr;
    *out = std::strtod(copy.c_str(), &end);
    return end == copy.c_str() + copy.size() && std::isfinite(*out);
}

// A currency text as its int64 count of ten-thousandths, from the digits
// (a double would lose the last of them): [-]digits[.digits], a fifth
// decimal and beyond rounding the fourth.
bool currency_of(std::string_view text, int64_t* out) {
    text = trimmed(text);
    *out = 0;
    if (text.empty()) return true;
    const bool negative = text.front() == '-';
    if (text.front() == '-' || text.front() == '+') text.remove_prefix(1);
    uint64_t units = 0;
    int decimals = -1;  // -1 before the point
    bool digits = false, round_up = false;
    for (char c : text) {
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9') return false;
        digits = true;
        if (decimals >= currency_decimals) {
            if (decimals++ == currency_decimals) round_up = c >= '5';
            continue;
        }
        const auto digit = static_cast<uint64_t>(c - '0');
        if (units > (uint64_t{INT64_MAX} - digit) / 10) return false;
        units = units * 10 + digit;
        if (decimals >= 0) ++decimals;
    }
    if (!digits) return false;
    for (int d = std::max(decimals, 0); d < currency_decimals; ++d) {
        if (units > uint64_t{INT64_MAX} / 10) return false;
        units *= 10;
    }
    if (round_up) ++units;
    if (units > uint64_t{INT64_MAX}) return false;
    *out = negative ? -static_cast<int64_t>(units) : static_cast<int64_t>(units);
    return true;
}

// Julian day number of a civil date (proleptic Gregorian calendar).
int64_t julian_from_civil(int y, int m, int d) {
    const int a = (14 - m) / 12;
    const int64_t yy = int64_t{y} + 4800 - a;
    const int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// The time of day of a datetime text: HH:MM or HH:MM:SS, in milliseconds.
bool time_of(const std::string& text, int32_t* ms) {
    int h = 0, mi = 0, s = 0, used = 0;
    if (text.size() == 8) {
        if (std::sscanf(text.c_str(), "%2d:%2d:%2d%n", &h, &mi, &s, &used) != 3) return false;
    } else if (text.size() == 5) {
        if (std::sscanf(text.c_str(), "%2d:%2d%n", &h, &mi, &used) != 2) return false;
    } else {
        return false;
    }
    if (used != static_cast<int>(text.size()) || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
        s > 59)
        return false;
    *ms = ((h * 60 + mi) * 60 + s) * 1000;
    return true;
}

// YYYY-MM-DD, then optionally ' ' or 'T' and the time of day, as the day
// and milliseconds of a T field.  Blank is no datetime (0, 0).
bool datetime_of(std::string_view text, int32_t* day, int32_t* ms) {
    text = trimmed(text);
    *day = 0;
    *ms = 0;
    if (text.empty()) return true;
    const std::string copy(text);
    int y = 0, m = 0, d = 0, used = 0;
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &used) != 3 || used != 10)
        return false;
    if (copy.size() > 10 && ((copy[10] != ' ' && copy[10] != 'T') || !time_of(copy.substr(11), ms)))
        return false;
    static constexpr int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > month_days[m - 1] || (m == 2 && d == 29 && !leap))
        return false;
    *day = static_cast<int32_t>(julian_from_civil(y, m, d));
    return true;
}

// Fields whose empty value is zero bytes rather than blanks.
bool is_binary(const FieldDesc& f) {
    if (f.type == 'M' || f.type == 'G' || f.type == 'P') return f.length == 4;
    return std::strchr("IYTQW", f.type) != nullptr || (f.type == 'B' && f.shown_type == 'N');
}

void set_flag(DbfTable& t, int bit, bool on) {
    if (bit < 0 || bit / 8 >= t.null_flags_length) return;
    unsigned char& byte = t.write_buffer[static_cast<size_t>(t.null_flags_offset + bit / 8)];
    const auto mask = static_cast<unsigned char>(1u << (bit % 8));
    byte = on ? static_cast<unsigned char>(byte | mask) : static_cast<unsigned char>(byte & ~mask);
}

// A varchar holds its characters; one shorter than the field is followed
// by zero bytes and its length in the last byte, with its length bit set.
// Without a length bit (no _NullFlags) it is blank-filled, as a C field.
int store_varchar(DbfTable& t, const FieldDesc& f, std::string_view text, unsigned char* p) {
    size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;  // the blanks a character value is filled with
    const size_t width = f.length;
    const size_t kept = std::min(n, width);
    const bool counted = f.varlength_bit >= 0 && n < width;
    std::memset(p, counted ? 0 : ' ', width);
    std::memcpy(p, text.data(), kept);
    if (counted) p[width - 1] = static_cast<unsigned char>(n);
    set_flag(t, f.varlength_bit, counted);
    return n > width ? db_truncated : db_ok;
}

// The block number of a memo field: 4 binary bytes in Visual FoxPro,
// else right-aligned digits, blank for no memo.
int put_memo_block(const FieldDesc& f, unsigned char* p, uint32_t block) {
    if (f.length == 4) {
        put_u32le(p, block);
        return db_ok;
    }
    if (block == 0) {
        std::memset(p, ' ', f.length);
        return db_ok;
    }
    char digits[UINT8_MAX + 1];
    int n = std::snprintf(digits, sizeof digits, "%*lu", int{f.length},
                          static_cast<unsigned long>(block));
    if (n < 0 || n > f.length) return db_value_too_big;
    std::memcpy(p, digits, f.length);
    return db_ok;
}

// A memo's text waits in the table's pending memos until its record is
// written (dbf_write_pending_memos): a row refused before then leaves the
// memo file as it was.
int store_memo(DbfTable& t, const FieldDesc& f, std::string_view text, unsigned char* p) {
    const bool empty = trimmed(text).empty();
    if (!empty) {
        if (t.memo.fd < 0 || t.memo_fault) return db_read_only_layout;
        if (!t.memo.writable) return db_open_failed;
        if (t.memo.kind == memo_dbase3 && text.find('\x1A') != std::string_view::npos)
            return db_value_too_big;
    }
    // A field stored twice keeps the last text.
    const int field = static_cast<int>(&f - t.fields.data());
    auto& pending = t.pending_memos;
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [field](const PendingMemo& m) { return m.field == field; }),
                  pending.end());
    if (!empty) pending.push_back(PendingMemo{field, std::string(text)});
    return put_memo_block(f, p, 0);
}

}  // namespace

bool dbf_stores_encoded(char type) { return type != '\0' && std::strchr("MIBYTV", type); }

int dbf_store_field(DbfTable& t, const FieldDesc& f, std::string_view text) {
    unsigned char* p = t.write_buffer.data() + f.offset;
    switch (f.type) {
        case 'I': {
            double v = 0;
            if (!number_of(text, &v) || v != std::trunc(v) || v < INT32_MIN || v > INT32_MAX)
                return db_value_too_big;
            put_i32le(p, static_cast<int32_t>(v));
            return db_ok;
        }
        case 'B': {
            double v = 0;
            if (f.length != 8 || !number_of(text, &v)) return db_value_too_big;
            put_f64le(p, v);
            return db_ok;
        }
        case 'Y': {
            int64_t v = 0;
            if (!currency_of(text, &v)) return db_value_too_big;
            put_i64le(p, v);
            return db_ok;
        }
        case 'T': {
            int32_t day = 0, ms = 0;
            if (!datetime_of(text, &day, &ms)) return db_bad_date;
            put_i32le(p, day);
            put_i32le(p + 4, ms);
            return db_ok;
        }
        case 'V':
            return store_varchar(t, f, text, p);
        case 'M':
            return store_memo(t, f, text, p);
        default:
            return db_bad_field_type;
    }
}

int dbf_write_pending_memos(DbfTable& t) {
    std::vector<PendingMemo> pending;
    pending.swap(t.pending_memos);
    for (const PendingMemo& m : pending) {
        const FieldDesc& f = t.fields[static_cast<size_t>(m.field)];
        uint32_t block = 0;
        int status = memo_append(t.memo, m.text, &block);
        if (status < 0) return status;
        status = put_memo_block(f, t.write_buffer.data() + f.offset, block);
        if (status < 0) return status;
    }
    return db_ok;
}

void dbf_blank_write_buffer(DbfTable& t) {
    t.write_buffer.assign(t.header.record_length, ' ');
    if (t.null_flags_length > 0 &&
        static_cast<size_t>(t.null_flags_offset) + t.null_flags_length <= t.write_buffer.size())
        std::memset(t.write_buffer.data() + t.null_flags_offset, 0, t.null_flags_length);
    for (const FieldDesc& f : t.fields) {
        if (is_binary(f)) std::memset(t.write_buffer.data() + f.offset, 0, f.length);
        dbf_store_null(t, f, true);
    }
}

void dbf_store_null(DbfTable& t, const FieldDesc& f, bool null) {
    if (f.null_bit < 0 || f.null_bit / 8 >= t.null_flags_length) return;
    set_flag(t, f.null_bit, null);
    if (!null) return;
    std::memset(t.write_buffer.data() + f.offset, is_binary(f) ? 0 : ' ', f.length);
}

void dbf_blank_absent_values(const DbfTable& t, char* fields) {
    for (uint16_t k = 0; k < t.plain_fields; ++k) {
        const FieldDesc& f = t.fields[k];
        char* p = fields + (f.offset - 1);
        if (f.type == 'N' || f.type == 'F') {
            // A stored number ends in a digit; look further only at a star.
            if (p[f.length - 1] == '*' && only_asterisks(p, f.length))
                std::memset(p, ' ', f.length);
        } else if (f.type == 'D') {
            if (f.length == 8 && std::memcmp(p, "00000000", 8) == 0) std::memset(p, ' ', 8);
        }
    }
}
