// Values: the NULL tests of each type, text and number comparison with the
// NULL markers, LIKE, arithmetic on value texts and the storing of values
// into fields.
#include "query/values.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "schema/dictionary.hpp"
#include "session/errors.hpp"

namespace {

TEST(Values, NullTestsPerType) {
    struct Case {
        int type;
        std::string_view text;
        bool null;
    } cases[] = {
        {4, "    ", true},      {4, std::string_view("\0\0", 2), true},
        {4, " x  ", false},     {2, " ", true},
        {2, "T", false},        {5, "   -0", true},
        {5, "-0.00", true},     {5, "  -0.", true},
        {5, "   ", true},       {5, "-0.50", false},
        {5, "-0.01", false},    {5, "    0", false},
        {5, " 0.00", false},    {5, "-10", false},
        {3, "19000000", true},  {3, "        ", true},
        {3, "19911231", false}, {4, "19000000", false},
        {4, "1900", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_null_value(c.type, c.text), c.null) << c.type << " '" << c.text << "'";
    EXPECT_TRUE(is_numeric_null(std::string("  -0.0\0\0", 8)));
    EXPECT_FALSE(is_numeric_null("0"));
}

int text_truth(std::string_view l, int lt, std::string_view r, int rt, int code) {
    return comparison_truth(compare_text(l, lt, r, rt, code), code);
}

TEST(Values, TextComparison) {
    EXPECT_EQ(text_truth("abc", 4, "abc  ", 4, tok_eq), truth_true);
    EXPECT_EQ(text_truth("ab", 4, "abc", 4, tok_lt), truth_true);
    EXPECT_EQ(text_truth("abd", 4, "abc", 4, tok_gt), truth_true);
    EXPECT_EQ(text_truth("Abc", 4, "abc", 4, tok_eq), truth_false);  // case counts
    // Bytes from 128 up sort before ASCII: they compare as signed.
    EXPECT_EQ(text_truth("\x81", 4, "a", 4, tok_lt), truth_true);
    // A blank value is NULL: unknown for every comparison.
    for (int code : {tok_eq, tok_ne, tok_lt, tok_like, tok_not_like})
        EXPECT_EQ(text_truth("    ", 4, "x", 4, code), truth_unknown) << code;
    EXPECT_EQ(text_truth("x", 4, "", 4, tok_eq), truth_unknown);
}

TEST(Values, TextOfTwoCodePages) {
    struct Case {
        std::string_view left;
        int left_code_page;
        std::string_view right;
        int right_code_page;
        int code;
        int truth;
    } cases[] = {
        // "José" in 1252 and in 437 is one text, in other bytes.
        {"Jos\xE9", 1252, "Jos\x82  ", 437, tok_eq, truth_true},
        {"Jos\xE9", 1252, "Jos\xE9", 437, tok_eq, truth_false},  // 0xE9 is another letter in 437
        {"Jos\xE9", 1252, "Jos\xE9", 1252, tok_eq, truth_true},
        // "Москва" in 1251 and in 866.
        {"\xCC\xEE\xF1\xEA\xE2\xE0", 1251, "\x8C\xAE\xE1\xAA\xA2\xA0", 866, tok_eq, truth_true},
        {"\xCC\xEE\xF1\xEA\xE2\xE0", 1251, "\x8C\xAE\xE1\xAA\xA2\xA0", 866, tok_ne, truth_false},
        {"San Jos\xE9", 1252, "San%", 437, tok_like, truth_true},
        {"ab", 1252, "abc", 437, tok_lt, truth_true},
        // A blank value is NULL on either side.
        {"   ", 1252, "x", 437, tok_eq, truth_unknown},
        {"x", 1252, "", 437, tok_ne, truth_unknown},
    };
    for (const Case& c : cases) {
        const int result = compare_text_between(c.left, 4, c.left_code_page, c.right, 4,
                                                c.right_code_page, c.code);
        EXPECT_EQ(comparison_truth(result, c.code), c.truth)
            << c.left << " (" << c.left_code_page << ") " << c.code << " " << c.right;
    }
}

TEST(Values, NullMarkerAndEmptySubquery) {
    // IS NULL / IS NOT NULL arrive as = / <> the marker.
    EXPECT_EQ(text_truth("    ", 4, null_marker, 4, tok_eq), truth_true);
    EXPECT_EQ(text_truth("    ", 4, null_marker, 4, tok_ne), truth_false);
    EXPECT_EQ(text_truth("ab  ", 4, null_marker, 4, tok_eq), truth_false);
    EXPECT_EQ(text_truth("19000000", 3, null_marker, 4, tok_eq), truth_true);
    // Only a date column holds the NULL date; text that begins 1900 is data.
    EXPECT_EQ(text_truth("1900", 4, null_marker, 4, tok_eq), truth_false);
    EXPECT_EQ(comparison_truth(compare_numbers("-0.00", null_marker), tok_eq), truth_true);
    EXPECT_EQ(comparison_truth(compare_numbers("-0.50", null_marker), tok_eq), truth_false);
    EXPECT_EQ(comparison_truth(compare_numbers("  5", null_marker), tok_ne), truth_true);
    // An empty subquery result: only <> holds.
    EXPECT_EQ(text_truth("ab", 4, empty_subquery_marker, 4, tok_ne), truth_true);
    EXPECT_EQ(text_truth("ab", 4, empty_subquery_marker, 4, tok_eq), truth_false);
    EXPECT_EQ(comparison_truth(compare_numbers("3", empty_subquery_marker), tok_ne), truth_true);
    EXPECT_EQ(comparison_truth(compare_numbers("3", empty_subquery_marker), tok_lt), truth_false);
}

TEST(Values, NullDateComparesUnknown) {
    // The NULL date is not a day in 1900.
    EXPECT_EQ(text_truth("19000000", 3, "19910101", 4, tok_lt), truth_unknown);
    EXPECT_EQ(text_truth("19000000", 3, "19000000", 3, tok_eq), truth_unknown);
    EXPECT_EQ(text_truth("19910101", 3, "19000000", 3, tok_ne), truth_unknown);
    EXPECT_EQ(text_truth("19910101", 3, "19911231", 4, tok_lt), truth_true);
}

TEST(Values, NumberComparison) {
    struct Case {
        const char* l;
        const char* r;
        int code;
        int truth;
    } cases[] = {
        {"   10", "9", tok_gt, truth_true},     {"  1.50", "1.5", tok_eq, truth_true},
        {" -2", "1", tok_lt, truth_true},       {"-0.50", "0", tok_lt, truth_true},
        {" -0.00", "5", tok_gt, truth_unknown}, {"   -0", "5", tok_ne, truth_unknown},
        {"5", "-0", tok_eq, truth_unknown},     {"     ", "5", tok_lt, truth_unknown},
        {"3", "3.0", tok_ge, truth_true},       {"3", "3.0", tok_ne, truth_false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(comparison_truth(compare_numbers(c.l, c.r), c.code), c.truth)
            << c.l << " " << c.r;
}

TEST(Values, Like) {
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"Smith", "Sm%", true},  {"Smith", "Sm", false}, {"aab", "%ab", true},
        {"abc", "a_c", true},    {"abc", "_", false},    {"Smith", "sm%", false},
        {"", "%", true},         {"abc", "%%c", true},   {"abcbc", "%bc", true},
        {"abcbd", "%bc", false}, {"a%b", "a%b", true},   {"mississippi", "m%iss%pi", true},
        {"ab", "a_%", true},     {"a", "a_%", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(like_match(c.text, c.pattern), c.match) << c.text << " LIKE " << c.pattern;
    // Trailing blanks of the column do not count.
    EXPECT_EQ(text_truth("Smith     ", 4, "%h", 4, tok_like), truth_true);
    EXPECT_EQ(text_truth("Smith     ", 4, "%h", 4, tok_not_like), truth_false);
}

// The plain definition of LIKE, tried every way.
bool like_by_definition(std::string_view t, std::string_view p) {
    if (p.empty()) return t.empty();
    if (p[0] == '%')
        return like_by_definition(t, p.substr(1)) ||
               (!t.empty() && like_by_definition(t.substr(1), p));
    return !t.empty() && (p[0] == '_' || p[0] == t[0]) &&
           like_by_definition(t.substr(1), p.substr(1));
}

// Every text of up to 6 letters against every pattern of up to 5 signs
// over a small alphabet: the matcher agrees with the definition.
TEST(Values, LikeAgreesWithItsDefinition) {
    auto all = [](const std::string& alphabet, size_t longest) {
        std::vector<std::string> out{""};
        for (size_t from = 0; from < out.size(); ++from)
            if (out[from].size() < longest)
                for (char c : alphabet) out.push_back(out[from] + c);
        return out;
    };
    const std::vector<std::string> texts = all("ab", 6), patterns = all("ab%_", 5);
    for (const std::string& p : patterns)
        for (const std::string& t : texts)
            ASSERT_EQ(like_match(t, p), like_by_definition(t, p)) << t << " LIKE " << p;
}

TEST(Values, Arithmetic) {
    std::string out;
    EXPECT_EQ(arithmetic_value("  2.5", "4", '*', &out), truth_true);
    EXPECT_EQ(out, "10.000000");
    EXPECT_EQ(arithmetic_value("7", "2", '/', &out), truth_true);
    EXPECT_EQ(out, "3.500000");
    EXPECT_EQ(arithmetic_value("1", "3", '-', &out), truth_true);
    EXPECT_EQ(out, "-2.000000");
    // NULL operands and division by zero give NULL.
    EXPECT_EQ(arithmetic_value("-0.00", "1", '+', &out), truth_unknown);
    EXPECT_EQ(out, "-0");
    EXPECT_EQ(arithmetic_value("10", "0", '/', &out), truth_unknown);
    EXPECT_TRUE(is_numeric_null(out));
    // A zero result is a number, never the text of NULL.
    EXPECT_EQ(arithmetic_value("0", "-1", '*', &out), truth_true);
    EXPECT_FALSE(is_numeric_null(out)) << out;
    EXPECT_EQ(arithmetic_value("-0.0000001", "1", '*', &out), truth_true);
    EXPECT_FALSE(is_numeric_null(out)) << out;
    EXPECT_EQ(arithmetic_value("-0.50", "1", '+', &out), truth_true);
    EXPECT_EQ(out, "0.500000");
    // No fixed area: a huge value is written whole.
    EXPECT_EQ(arithmetic_value("1e300", "10", '*', &out), truth_true);
    EXPECT_EQ(out.size(), 302u + 7u);  // 1e301: 302 digits, point, 6 decimals
}

TEST(Values, FormatNumberField) {
    std::string t = "3.14159";
    EXPECT_EQ(format_number_field(8, 2, t), 1);
    EXPECT_EQ(t, "    3.14");
    t = "  ";
    EXPECT_EQ(format_number_field(8, 2, t), truth_unknown);
    EXPECT_EQ(t, "  ");
    t = "-0";
    EXPECT_EQ(format_number_field(6, 2, t), 1);
    EXPECT_EQ(t, " -0.00");  // NULL stays NULL
    t = "-0.001";
    EXPECT_EQ(format_number_field(6, 2, t), 1);
    EXPECT_EQ(t, "  0.00");  // a value that rounds to zero is zero, not NULL
    t = "12345";
    EXPECT_EQ(format_number_field(12, 9, t), 1);
    EXPECT_EQ(t, "1.234500e+04");
    error_state().pending_error = 0;
    t = "0";
    EXPECT_EQ(format_number_field(12, 9, t), 1);  // zero is a FLOAT value like any other
    EXPECT_EQ(t, "0.000000e+00");
    EXPECT_EQ(error_state().pending_error, 0);
    t = "-0.0e0";
    EXPECT_EQ(format_number_field(13, 9, t), 1);  // and never a negative one
    EXPECT_EQ(t, " 0.000000e+00");
    t = "12345";
    EXPECT_EQ(format_number_field(8, 9, t), 0);
    EXPECT_EQ(error_state().pending_error, 115);
    error_state().pending_error = 0;
    t = "-0";
    EXPECT_EQ(format_number_field(8, 9, t), 1);  // NULL can go into a FLOAT column
    EXPECT_EQ(t, "      -0");
    t = " 1 2";
    EXPECT_EQ(format_number_field(4, 10, t), 1);
    EXPECT_EQ(t, " 1 2");
}

ColumnDef column(const char* name, int type, int width, int decimals, int not_null) {
    ColumnDef c;
    c.name = name;
    c.type = static_cast<uint8_t>(type);
    c.width = static_cast<uint8_t>(width);
    c.decimals = static_cast<uint8_t>(decimals);
    c.not_null = static_cast<uint8_t>(not_null);
    return c;
}

TEST(Values, CheckInsertValue) {
    struct Case {
        ColumnDef col;
        TokenCode token;
        const char* text;
        int error;  // 0 = accepted
        const char* stored;
    } cases[] = {
        {column("D", 3, 8, 0, 0), tok_null, "", 0, "00/00/00"},
        {column("N", 5, 8, 2, 0), tok_null, "", 0, "-0"},
        {column("C", 4, 3, 0, 0), tok_null, "", 0, "   "},
        {column("K", 4, 3, 0, 1), tok_null, "", 93, nullptr},
        {column("N", 5, 8, 2, 0), tok_string, "12", 92, nullptr},
        {column("C", 4, 3, 0, 0), tok_number, "12", 92, nullptr},
        {column("D", 3, 8, 0, 0), tok_number, "12", 92, nullptr},
        {column("N", 5, 8, 2, 0), tok_number, "12", 0, "12"},
    };
    for (Case& c : cases) {
        error_state().pending_error = 0;
        std::string text = c.text;
        EXPECT_EQ(check_insert_value(c.col, c.token, text), c.error == 0 ? 1 : 0) << c.col.name;
        EXPECT_EQ(error_state().pending_error, c.error);
        if (c.stored) {
            EXPECT_EQ(text, c.stored);
        }
    }
    error_state().pending_error = 0;
    std::string t;
    check_insert_value(column("KEYCOL", 4, 3, 0, 1), tok_null, t);
    EXPECT_EQ(error_state().error_text, "KEYCOL");
    error_state().pending_error = 0;
}

TEST(Values, PutFieldText) {
    char field[10];
    std::memset(field, 'x', sizeof field);
    ASSERT_EQ(put_field_text(column("N", 5, 8, 2, 0), field, "3.14159"), 1);
    EXPECT_EQ(std::string(field, 8), "    3.14");
    EXPECT_EQ(field[8], 'x');  // never past the width
    ASSERT_EQ(put_field_text(column("C", 4, 5, 0, 0), field, "ab"), 1);
    EXPECT_EQ(std::string(field, 5), std::string("ab\0\0\0", 5));
    ASSERT_EQ(put_field_text(column("C", 4, 3, 0, 0), field, "abcdef"), 1);
    EXPECT_EQ(std::string(field, 3), "abc");
    // A number too wide for its field is refused, not cut to its leading digits.
    error_state().pending_error = 0;
    std::memset(field, 'x', sizeof field);
    EXPECT_EQ(put_field_text(column("N", 5, 5, 2, 0), field, "12345"), 0);
    EXPECT_EQ(error_state().pending_error, 145);
    EXPECT_EQ(std::string(field, 5), "xxxxx");
    error_state().pending_error = 0;
}

TEST(Values, NumberReadingAgreesWithStrtod) {
    // The quick reader must give exactly the double strtod gives, or equal
    // values would compare unequal.
    const char* texts[] = {"   1.50",
                           "1.5",
                           "0.1",
                           "-0.30",
                           "  123456789012345",
                           "1234567890123456",
                           "0.000000",
                           "12.340000",
                           "-7",
                           "+3.25",
                           "3.",
                           ".5",
                           "",
                           "   ",
                           "-",
                           "1e3",
                           "12abc",
                           "999999999.999999",
                           "0.0000000000000001",
                           "  42  ",
                           "00000012.5",
                           "3.14159265358979"};
    for (const char* t : texts) {
        const double want = std::strtod(t, nullptr);
        EXPECT_EQ(value_number(t), want) << "'" << t << "'";
    }
    EXPECT_EQ(value_number(std::string_view("  12\0\0", 6)), 12.0);
}

// Numbers are formatted without printf, but every text must be exactly
// the one printf gives: field widths, rounding of halves (which the exact
// binary value decides), a negative zero's sign, huge values, nan and inf.
TEST(Values, NumberFormattingAgreesWithPrintf) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  1.5,
                                  2.5,
                                  -2.5,
                                  0.125,
                                  0.375,
                                  0.005,
                                  1.005,
                                  0.045,
                                  999.995,
                                  -999.995,
                                  99.99,
                                  99.995,
                                  -1e-9,
                                  1e-300,
                                  4.9e-324,
                                  123456789012345.5,
                                  1e15 + 0.5,
                                  1e22,
                                  1e300,
                                  -1e300,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
    std::mt19937_64 random(20261222);
    for (int i = 0; i < 400; ++i) {
        // Cents and halves of the last place, as stored amounts give them,
        // and doubles of every magnitude straight from their bits.
        const double cents =
            static_cast<double>(static_cast<int64_t>(random() % 20000001) - 10000000) / 100.0;
        values.push_back(cents);
        values.push_back(cents + 0.005);
        values.push_back((static_cast<double>(random() % 100000) + 0.5) / 1000.0);
        uint64_t bits = random();
        double any = 0;
        std::memcpy(&any, &bits, sizeof any);
        values.push_back(any);
    }
    char want[2048];
    std::string got;
    for (double v : values) {
        for (int width : {0, 1, 5, 8, 9, 12, 20, 30, 100}) {
            for (int decimals = 0; decimals <= 8; ++decimals) {
                std::snprintf(want, sizeof want, "%*.*f", width, decimals, v);
                format_fixed(width, decimals, v, got);
                ASSERT_EQ(got, want) << v << " " << width << "." << decimals;
                ASSERT_EQ(format_double("%*.*f", width, decimals, v, 2), want);
            }
            std::snprintf(want, sizeof want, "%*e", width, v);
            format_exponent(width, v, got);
            ASSERT_EQ(got, want) << v << " " << width;
            ASSERT_EQ(format_double("%*e", width, 0, v, 1), want);
        }
        std::snprintf(want, sizeof want, "%f", v);
        ASSERT_EQ(format_double("%f", 0, 0, v, 0), want) << v;
    }
    // Other formats still go to printf.
    EXPECT_EQ(format_double("%.3g", 0, 0, 1234.5, 0), "1.23e+03");
}

// A stored number that is too wide for its field, or rounds to a
// negative zero, shows as before.
TEST(Values, FormatNumberFieldEdges) {
    struct Case {
        int width, decimals;
        const char* text;
        const char* want;
    } cases[] = {
        {9, 2, "  500.005", "   500.00"},  // 500.005 is a little below the half
        {9, 2, "    0.125", "     0.12"},  // an exact half goes to the even digit
        {9, 2, "    0.375", "     0.38"},
        {5, 0, "  2.5", "    2"},
        {5, 0, " -0.4", "    0"},     // rounds to zero: no minus sign
        {5, 0, "   -0", "   -0"},     // NULL keeps it
        {4, 2, "123.456", "123.46"},  // wider than the field: the caller shows stars
        {14, 9, "-1.5e-300", "-1.500000e-300"},
    };
    for (const Case& c : cases) {
        std::string t = c.text;
        EXPECT_EQ(format_number_field(c.width, c.decimals, t), 1) << c.text;
        EXPECT_EQ(t, c.want) << c.text;
    }
}

// A field's number is reformatted to its width and decimals as printf
// formats its value, whatever form it was written in; NULL stays NULL and
// a value that rounds to zero loses its sign.
TEST(Values, FormatNumberFieldIsPrintfOfTheValue) {
    std::mt19937 random(1222);
    const char* forms[] = {"%d",  "%d.%d", "-%d",   "-%d.%d", "0%d",     "+%d",      ".%d",
                           "%d.", "00.%d", "-0.%d", "%d %d",  "%d.%de1", "%d%d%d.%d"};
    for (int i = 0; i < 20000; ++i) {
        const char* form = forms[random() % (sizeof forms / sizeof forms[0])];
        // Digit runs of every length up to 9, with their trailing zeros.
        auto run = [&] {
            const int n = static_cast<int>(random() % 10);
            long v = 0;
            for (int k = 0; k < n; ++k) v = v * 10 + static_cast<long>(random() % 10);
            return static_cast<int>(v % 1000000000);
        };
        char text[96];
        std::snprintf(text, sizeof text, form, run(), run(), run(), run());
        const int width = 1 + static_cast<int>(random() % 20);
        const int decimals = static_cast<int>(random() % 9);
        std::string digits;
        for (const char* p = text; *p; ++p)
            if (*p != ' ') digits += *p;
        const double v = std::strtod(digits.c_str(), nullptr);
        char want[400];
        std::snprintf(want, sizeof want, "%*.*f", width, decimals, v);
        if (!is_numeric_null(digits) && is_numeric_null(want))
            std::snprintf(want, sizeof want, "%*.*f", width, decimals, 0.0);
        std::string got = text;
        ASSERT_EQ(format_number_field(width, decimals, got), 1) << text;
        ASSERT_EQ(got, want) << "'" << text << "' " << width << "." << decimals;
    }
}

TEST(Values, FlagBits) {
    EXPECT_EQ(set_bit(0, 4), 16);
    EXPECT_EQ(test_bit(18, 1), 1);
    EXPECT_EQ(test_bit(18, 2), 0);
    EXPECT_EQ(clear_bit(18, 4), 2);
    EXPECT_EQ(toggle_bit(2, 1), 0);
}

}  // namespace
