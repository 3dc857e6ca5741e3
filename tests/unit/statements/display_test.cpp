// The result display: headings, alignment, NULLs, dates, counts, the pause.
#include "statements/display.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "query/aggregate.hpp"
#include "query/query_block.hpp"
#include "query/values.hpp"
#include "result_rows.hpp"
#include "schema/dictionary.hpp"
#include "session/errors.hpp"
#include "session/hooks.hpp"
#include "session/output.hpp"

namespace {

// Everything display_result writes to a file.
std::string shown(const ResultBuffer& b) {
    // display_result writes to whatever stream it is given. A temporary file lets the output be
    // compared byte for byte, trailing blanks included.
    std::FILE* f = std::tmpfile();
    display_result(b, f);
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, got);
    std::fclose(f);
    return out;
}

// The output settings and the key hook are shared by the whole process. Both are put back after
// each test, or a date format or a switched-off pause would change the output of the next one.
class DisplayTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_output_settings(); }
    void TearDown() override {
        reset_output_settings();
        hooks().display_read_key = nullptr;
    }
};

}  // namespace

TEST_F(DisplayTest, CharacterLeftNumbersRightHeadingsWiden) {
    // A column is as wide as the longer of its heading and its data, so name widens from 3 to 4.
    // The numeric text -0 stands for NULL and is shown as blanks.
    ResultBuffer b = make({col("name", type_character, 3), col("qty", type_numeric, 5)},
                          {{"abc", "   12"}, {"x", "  -0"}});
    EXPECT_EQ(shown(b),
              "\n\nname   qty \n"
              "---- ----- \n"
              "abc     12 \n"
              "x          \n"
              "\n");
}

TEST_F(DisplayTest, AggregateHeadingsAndWholeCounts) {
    ResultBuffer b = make({col("price", type_numeric, 8, 2, kind_sum),
                           col("price", type_numeric, 8, 2, kind_count_star),
                           col("price", type_numeric, 8, 2, kind_count),
                           col("name", type_character, 12, 0, kind_max)},
                          {{"    1.50", "    1.50", "    1.50", "zed"}});
    // These 100 rows join the one given to make, 101 in all, and the first differs so that the sum
    // and the maximum depend on it: 1.50 + 100 x 2.00 = 201.50, and zed comes after abc.
    std::vector<std::vector<std::string>> many(100, {"    2.00", "    2.00", "    2.00", "abc"});
    for (auto& r : many) {
        std::string row;
        for (size_t i = 0; i < r.size(); ++i) {
            std::string s = r[i];
            // A raw row is its slots end to end. Each value is filled with blanks to the text
            // width and then with zero bytes to the slot width, so that the next column starts at
            // its proper offset.
            s.resize(b.columns[i].text_width, ' ');
            s.resize(b.columns[i].slot_width, '\0');
            row += s;
        }
        append_result_row(b, row.data(), static_cast<int32_t>(row.size()));
    }
    // Folds all the rows into one, which is why the cells below are read from row 0 and only one
    // row stays visible.
    ASSERT_EQ(compute_aggregates(b), 1);
    // An alias replaces the heading that would be built from the function and the column. It must
    // be set before build_header runs.
    b.columns[2].alias = "n";
    std::string heading, underline;
    build_header(b, &heading, &underline);
    // SUM(price): three blanks, SUM(price), a blank: 14 characters.
    EXPECT_EQ(heading, "   SUM(price) CNT(*)      n MAX(name)         ");
    EXPECT_EQ(underline, "------------- ------ ------ ----------------- ");
    // 101 rows over a NUMERIC(8,2) column: counts are whole numbers.
    EXPECT_EQ(format_cell(b, 0, b.row(0)), "       201.50");
    EXPECT_EQ(format_cell(b, 1, b.row(0)), "   101");
    EXPECT_EQ(format_cell(b, 2, b.row(0)), "   101");
    EXPECT_EQ(format_cell(b, 3, b.row(0)), "zed              ");
    EXPECT_EQ(b.visible_count(), 1);
}

TEST_F(DisplayTest, CountWiderThanItsHeadingMovesTheHeading) {
    // The count 1234567 has seven digits and the heading CNT(*) six characters, so the column
    // grows to 7 and the heading moves one place right.
    std::vector<std::vector<std::string>> rows(1234567, {"1"});
    ResultBuffer b = make({col("k", type_character, 1, 0, kind_count_star)}, rows);
    ASSERT_EQ(compute_aggregates(b), 1);
    EXPECT_EQ(shown(b), "\n\n CNT(*) \n------- \n1234567 \n\n");
}

TEST_F(DisplayTest, DatesFollowTheDateFormatAndNullDatesAreBlank) {
    // An empty value and 19000000 both stand for a NULL date, and both are shown as blanks of the
    // full column width.
    ResultBuffer b = make({col("d", type_date, 8)}, {{"19930102"}, {"19000000"}, {""}});
    EXPECT_EQ(shown(b), "\n\nd        \n-------- \n01/02/93 \n         \n         \n\n");
    // The same buffer is shown again: the column width follows the date format in force at display
    // time and goes from 8 to 10.
    output_state().date_format = "DD.MM.YYYY";
    EXPECT_EQ(shown(b), "\n\nd          \n---------- \n02.01.1993 \n           \n           \n\n");
}

TEST_F(DisplayTest, ComputedItemsAndRowsOfNullsAreShown) {
    ResultColumn c = col("a", type_numeric, 4, 0);
    c.computed = true;
    // A computed item needs a wider slot than its column, so the slot width is worked out again
    // once the flag is set. The column is shown 9 wide for a width of 4.
    c.slot_width = slot_width_for(kind_plain, true, 4);
    ResultBuffer b = make({c, col("t", type_character, 2)},
                          {{"     2.50", "\x82\xe9"}, {"*****", ""}, {"", ""}});
    EXPECT_EQ(shown(b),
              "\n\n        a t  \n"
              "--------- -- \n"
              "     2.50 \x82\xe9 \n"
              "*****        \n"
              "             \n"
              "\n");
}

TEST_F(DisplayTest, PausesEveryScreenfulAndStopsOnEscape) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 50; ++i) rows.push_back({std::to_string(i % 10)});
    ResultBuffer b = make({col("k", type_character, 1)}, rows);
    // The lambda below captures nothing, so what it uses must be static. Statics keep their values
    // between runs of the test, hence the explicit reset.
    static int prompts;
    static int answer;
    prompts = 0;
    hooks().display_read_key = [] {
        ++prompts;
        return answer;
    };
    answer = 'x';
    // Pausing is tied to stdout itself, so the output has to be captured rather than sent to a
    // temporary file. The flush pushes text still buffered into the capture before it ends.
    testing::internal::CaptureStdout();
    display_result(b, stdout);
    std::fflush(stdout);
    std::string all = testing::internal::GetCapturedStdout();
    EXPECT_EQ(prompts, 2);
    size_t first = all.find(pause_prompt);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(all.find(pause_prompt, first + 1), std::string::npos);

    prompts = 0;
    // 27 is the Escape key. It ends the display at the first prompt, after 22 of the 50 rows,
    // where any other key led on to a second prompt.
    answer = 27;
    testing::internal::CaptureStdout();
    display_result(b, stdout);
    std::fflush(stdout);
    all = testing::internal::GetCapturedStdout();
    EXPECT_EQ(prompts, 1);
    EXPECT_NE(all.find("\n22 rows displayed out of "), std::string::npos);

    // Files never pause; neither does the screen with the pause off.
    prompts = 0;
    // The hook is still in place, so a prompt from this call or from the one below would be
    // counted. The single check at the end covers both.
    shown(b);
    output_state().stopscreen = false;
    testing::internal::CaptureStdout();
    display_result(b, stdout);
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(prompts, 0);
}

namespace {

// A computed item over one NUMERIC column whose current value is text,
// with a program given as a postfix list: a number pushes a constant, "c"
// pushes the column, + - * / combine.
struct ComputedFixture {
    // The item holds raw pointers to column and to the bytes of row, so a fixture must stay where
    // it was built and row must not change while the item is in use.
    ColumnDef column;
    std::string row;
    SelectItem item;

    ComputedFixture(const std::string& value, const std::vector<std::string>& program) {
        column.name = "c";
        column.type = type_numeric;
        column.width = static_cast<uint8_t>(value.size());
        row = value;
        // Made before the program because each "c" step points to this one object. Moving the
        // unique_ptr into the item later does not move the object, so those pointers stay good.
        auto ref = std::make_unique<SelectItem>();
        ref->value = row.data();
        ref->column = &column;
        for (const std::string& step : program) {
            OpNode node;
            if (step == "c") {
                node.operation = item_push_column;
                node.operand = std::make_unique<Operand>();
                node.operand->kind = operand_column;
                node.operand->column_ref = ref.get();
            } else if (step.size() == 1 && std::string("+-*/").find(step[0]) != std::string::npos) {
                // The operator codes are the characters themselves. The length test above keeps a
                // constant such as "-1" from being taken for a minus.
                node.operation = static_cast<ItemOp>(step[0]);
            } else {
                node.operation = item_push_constant;
                node.operand = std::make_unique<Operand>();
                node.operand->kind = operand_constant;
                node.operand->type = 5;
                node.operand->literal = step;
            }
            item.program.push_back(std::move(node));
        }
        item.column_refs.push_back(std::move(ref));
        item.computed = 1;
    }
};

}  // namespace

TEST(EvaluateComputedItem, ValuesNullsDivisionAndMalformedPrograms) {
    // The first program runs as 7.5 x 2 = 15, then 15 - 1 = 14, written with six decimals.
    // Division by zero still counts as a result, shown as five asterisks, and a value too long for
    // the text becomes thirty. A NULL operand makes the whole item unknown and its text one blank.
    struct Case {
        const char* value;
        std::vector<std::string> program;
        int result;
        const char* text;
    } cases[] = {
        {"  7.5", {"c", "2", "*", "1", "-"}, 1, "14.000000"},
        {"  7.5", {"c", "0", "/"}, 1, "*****"},
        {"   -0", {"c", "1", "+"}, truth_unknown, " "},  // a numeric NULL operand
        {"     ", {"c", "1", "+"}, truth_unknown, " "},
        {"  2.0", {"c", "c", "-"}, 1, "0.000000"},  // never a negative zero
        {"  1.0", {"c", "1e40", "*"}, 1, "******************************"},
    };
    for (const Case& c : cases) {
        ComputedFixture f(c.value, c.program);
        std::string text;
        EXPECT_EQ(evaluate_computed_item(f.item, &text), c.result) << c.value;
        EXPECT_EQ(text, c.text) << c.value;
    }
    // The first program ends with two values on the stack, the second adds with only one there.
    // Both must return 0 with error 168.
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"c", "1"}, {"c", "+"}}) {
        error_state().pending_error = 0;
        ComputedFixture f("  1.0", bad);
        std::string text;
        EXPECT_EQ(evaluate_computed_item(f.item, &text), 0);
        EXPECT_EQ(error_state().pending_error, 168);
    }
    // The error state outlives the test, so the expected 168 is cleared for whatever runs next.
    error_state().pending_error = 0;
}
