// Query results as CSV, JSON and Markdown: field quoting, numbers and
// strings in JSON's grammar, dates, and whole results with NULLs, counts,
// hidden rows, aggregate headings and code-page-437 letters.
#include "statements/result_formats.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "query/aggregate.hpp"
#include "result_rows.hpp"
#include "schema/dictionary.hpp"
#include "session/output.hpp"

namespace {

std::string written(const ResultBuffer& b, ResultFormat format) {
    std::FILE* f = std::tmpfile();
    write_formatted_result(b, f, format);
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, got);
    std::fclose(f);
    return out;
}

class ResultFormatsTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_output_settings(); }
    void TearDown() override { reset_output_settings(); }
};

// A result of every kind of value: a number, a text with a comma, quotes
// and a letter from 128 up (0x82 is e-acute), a date, a logical; the
// second row all NULL (the numeric NULL, a blank text, the NULL date, a
// blank logical).
ResultBuffer mixed() {
    return make({col("id", type_numeric, 4), col("name", type_character, 10),
                 col("born", type_date, 8), col("ok", type_logical, 1)},
                {{"  12", "Ren\x82, \"J\"", "19930102", "T"}, {"  -0", "", "19000000", ""}});
}

}  // namespace

TEST(CsvField, QuotedOnlyWhenItMustBe) {
    struct Case {
        const char* text;
        bool quote;
        const char* want;
    } cases[] = {
        {"plain", false, "plain"},
        {" blanks kept ", false, " blanks kept "},
        {"a,b", false, "\"a,b\""},
        {"say \"hi\"", false, "\"say \"\"hi\"\"\""},
        {"two\nlines", false, "\"two\nlines\""},
        {"cr\rhere", false, "\"cr\rhere\""},
        {"it's", false, "it's"},
        {"", false, ""},
        {"", true, "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(csv_field(c.text, c.quote), c.want) << c.text;
}

TEST(JsonNumber, TheFieldTextInJsonGrammar) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"   12", "12"},  {"  -3.50", "-3.50"}, {"+7", "7"}, {"007", "7"},  {"0.25", "0.25"},
        {".25", "0.25"},  {"-.5", "-0.5"},      {"5.", "5"}, {"0", "0"},    {"1.5E+10", "1.5E+10"},
        {"2e-3", "2e-3"}, {"*****", ""},        {"abc", ""}, {"12abc", ""}, {"-", ""},
        {".", ""},        {"1e", ""},           {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(json_number(c.text), c.want) << c.text;
}

TEST(JsonString, EscapesAndConvertsTheUpperHalf) {
    EXPECT_EQ(json_string("a\"b\\c", true), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(json_string("l1\nl2\r\t", true), "\"l1\\nl2\\r\\t\"");
    EXPECT_EQ(json_string(std::string("\x01\x1f", 2), true), "\"\\u0001\\u001f\"");
    // 0x82 is U+00E9, 0xC9 U+2554 (box drawing): two and three UTF-8 bytes.
    EXPECT_EQ(json_string("\x82\xc9", true), "\"\xc3\xa9\xe2\x95\x94\"");
    // For a stream that converts by itself the bytes stay as they are.
    EXPECT_EQ(json_string("\x82", false), "\"\x82\"");
}

TEST(IsoDate, StoredDatesAndNulls) {
    EXPECT_EQ(iso_date("20230115"), "2023-01-15");
    EXPECT_EQ(iso_date("19000000"), "");
    EXPECT_EQ(iso_date("        "), "");
    EXPECT_EQ(iso_date(""), "");
}

TEST_F(ResultFormatsTest, CsvHasAHeaderAndRfc4180Records) {
    EXPECT_EQ(written(mixed(), ResultFormat::csv),
              "id,name,born,ok\r\n"
              "12,\"Ren\x82, \"\"J\"\"\",1993-01-02,T\r\n"
              ",,,\r\n");
}

TEST_F(ResultFormatsTest, JsonIsOneArrayOfObjectsWithTypedValues) {
    EXPECT_EQ(
        written(mixed(), ResultFormat::json),
        "[\n"
        "{\"id\":12,\"name\":\"Ren\xc3\xa9, \\\"J\\\"\",\"born\":\"1993-01-02\",\"ok\":true},\n"
        "{\"id\":null,\"name\":null,\"born\":null,\"ok\":null}\n"
        "]\n");
}

TEST_F(ResultFormatsTest, MarkdownIsAPipeTableInTheDateFormat) {
    output_state().date_format = "DD.MM.YYYY";
    ResultBuffer b =
        make({col("id", type_numeric, 4), col("t", type_character, 6), col("d", type_date, 8)},
             {{"   1", "a|b\\c", "19930102"}, {"  -0", "", ""}});
    EXPECT_EQ(written(b, ResultFormat::markdown),
              "| id | t | d |\n"
              "| ---: | --- | --- |\n"
              "| 1 | a\\|b\\\\c | 02.01.1993 |\n"
              "|  |  |  |\n");
}

TEST_F(ResultFormatsTest, NoRowsStillNamesTheColumns) {
    ResultBuffer b = make({col("a", type_character, 3), col("n", type_numeric, 4)}, {});
    EXPECT_EQ(written(b, ResultFormat::csv), "a,n\r\n");
    EXPECT_EQ(written(b, ResultFormat::json), "[]\n");
    EXPECT_EQ(written(b, ResultFormat::markdown), "| a | n |\n| --- | ---: |\n");
}

TEST_F(ResultFormatsTest, AggregatesCountsAndHiddenRows) {
    // SUM over NUMERIC(8,2), COUNT(*), MAX of a character column, COUNT of
    // a column with one NULL; a COUNT of 0 (left blank by the aggregate
    // pass) is the number 0.
    ResultBuffer b = make(
        {col("price", type_numeric, 8, 2, kind_sum),
         col("price", type_numeric, 8, 2, kind_count_star),
         col("name", type_character, 6, 0, kind_max), col("price", type_numeric, 8, 2, kind_count)},
        {{"    1.50", "", "zed", "    1.50"}, {"    2.00", "", "abc", "  -0.00"}});
    ASSERT_EQ(compute_aggregates(b), 1);
    ASSERT_EQ(b.visible_count(), 1);
    b.columns[3].alias = "n";
    EXPECT_EQ(written(b, ResultFormat::csv), "SUM(price),CNT(*),MAX(name),n\r\n3.50,2,zed,1\r\n");
    ResultBuffer zero = make({col("x", type_numeric, 4, 0, kind_count)}, {});
    zero.columns[0].alias = "c";
    std::string row(static_cast<size_t>(zero.columns[0].slot_width), '\0');
    append_result_row(zero, row.data(), static_cast<int32_t>(row.size()));
    EXPECT_EQ(written(zero, ResultFormat::json), "[\n{\"c\":0}\n]\n");
}

TEST_F(ResultFormatsTest, JsonKeysOfTheSameHeadingAreKeptApart) {
    ResultBuffer b = make({col("id", type_numeric, 2), col("id", type_numeric, 2)}, {{" 1", " 2"}});
    EXPECT_EQ(written(b, ResultFormat::json), "[\n{\"id\":1,\"id:2\":2}\n]\n");
}

TEST_F(ResultFormatsTest, ComputedStarsAreNull) {
    ResultColumn c = col("a", type_numeric, 4, 0);
    c.computed = true;
    c.slot_width = slot_width_for(kind_plain, true, 4);
    ResultBuffer b = make({c}, {{"     2.50"}, {"*****"}});
    EXPECT_EQ(written(b, ResultFormat::json), "[\n{\"a\":2.50},\n{\"a\":null}\n]\n");
    // A record of one empty field is "", not an empty line.
    EXPECT_EQ(written(b, ResultFormat::csv), "a\r\n2.50\r\n\"\"\r\n");
}

TEST(ResultFormatName, TheFourFormsInAnyCase) {
    ResultFormat f = ResultFormat::table;
    EXPECT_TRUE(result_format_from_name("CSV", &f));
    EXPECT_EQ(f, ResultFormat::csv);
    EXPECT_TRUE(result_format_from_name("Json", &f));
    EXPECT_EQ(f, ResultFormat::json);
    EXPECT_TRUE(result_format_from_name("markdown", &f));
    EXPECT_EQ(f, ResultFormat::markdown);
    EXPECT_TRUE(result_format_from_name("table", &f));
    EXPECT_EQ(f, ResultFormat::table);
    for (const char* bad : {"", "xml", "csvx", "cs", "tables"}) {
        EXPECT_FALSE(result_format_from_name(bad, &f)) << bad;
        EXPECT_EQ(f, ResultFormat::table);
    }
}
