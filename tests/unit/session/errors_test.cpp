// Error reporting: the number-to-record tables, the safe use of a message
// text as a format, and the framed report on the screen and in the error
// file, read from a small fixture message file.
#include "session/errors.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "limits.hpp"
#include "session/error_codes.hpp"
#include "session/settings.hpp"

namespace {

TEST(ErrorRecord, NumbersToRecords) {
    struct Case {
        int error;
        int record;
    } cases[] = {
        {1, 0},
        {2, 1},
        {3, 2},
        {5, 2},
        {6, 3},
        {10, 6},
        {19, 10},
        {25, 15},
        {27, 17},
        {36, 26},
        {37, 28},
        {41, 32},
        {42, 34},
        {45, 35},
        {51, 36},
        {52, 37},
        {53, 40},
        {75, 147},
        {76, 68},
        {83, 76},
        {107, 99},
        {121, 113},
        {122, 115},
        {130, 125},
        {141, 137},
        {150, 147},
        {152, 2},
        {153, 19},
        {155, 20},
        {163, 148},
        {164, 1},
        {172, 162},
        {174, 158},
        {176, 165},
        {177, 166},
        // The numbers added after the catch-all have records of their own.
        {178, 167},
        {180, 169},
        {181, 170},
        {184, 173},
        {188, 177},
        {185, 174},
        {189, 178},
        {190, 181},
        {195, 179},
        {208, 180},
        // Anything outside 1-190, 195 and 208 is the catch-all.
        {0, 166},
        {-3, 166},
        {194, 166},
        {196, 166},
        {207, 166},
        {209, 166},
        {255, 166},
        {30000, 166},
    };
    for (const Case& c : cases) EXPECT_EQ(error_record(c.error), c.record) << "error " << c.error;
}

TEST(ErrorRecord, Continuations) {
    struct Case {
        int error;
        std::vector<int> records;
    } cases[] = {
        {36, {27}},   {41, {33}},        {52, {38, 39}},    {57, {45}},   {58, {47}},   {59, {49}},
        {69, {60}},   {70, {62}},        {71, {64}},        {76, {69}},   {77, {71}},   {80, {75}},
        {121, {114}}, {129, {123, 124}}, {132, {128, 129}}, {134, {132}}, {149, {146}}, {1, {}},
        {35, {}},     {37, {}},          {53, {}},          {150, {}},    {176, {}},    {0, {}},
        {177, {}},    {178, {}},         {999, {}},
    };
    for (const Case& c : cases) {
        int out[2] = {-1, -1};
        int n = error_continuations(c.error, out);
        EXPECT_EQ(std::vector<int>(out, out + n), c.records) << "error " << c.error;
    }
}

TEST(ErrorRecord, EveryRecordOfTheFileIsUsed) {
    // The message file needs records 0 to 181: each one is the first record
    // or a continuation of some number, and nothing points beyond it.  Up
    // to the catch-all 177 the records are 0 to 166; the numbers after it
    // have the records after 166.
    std::set<int> used;
    for (int n = 1; n <= max_error_number; ++n) {
        used.insert(error_record(n));
        int out[2];
        int k = error_continuations(n, out);
        used.insert(out, out + k);
        if (n == catch_all_error) {
            EXPECT_EQ(used.size(), 167u);
            EXPECT_EQ(*used.rbegin(), 166);
        }
    }
    EXPECT_EQ(max_error_number, 208);
    EXPECT_EQ(used.size(), 182u);
    EXPECT_EQ(*used.begin(), 0);
    EXPECT_EQ(*used.rbegin(), 181);
}

TEST(FormatMessage, OnlyOneTextPlaceholder) {
    struct Case {
        const char* text;
        const char* arg;
        const char* want;
    } cases[] = {
        {"Table %s not found\n", "CUST", "Table CUST not found\n"},
        {"no placeholder", "CUST", "no placeholder"},
        {"100%% sure about %s", "it", "100% sure about it"},
        {"%s and %s", "A", "A and %s"},
        // Damaged texts: conversions with no argument behind them are shown
        // as written instead of reading what is not there.
        {"%d %x %n %p %5s", "A", "%d %x %n %p %5s"},
        {"ends in %", "A", "ends in %"},
        {"%%s is literal, %s is not", "X", "%s is literal, X is not"},
        {"%s", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(format_message(c.text, c.arg), c.want) << c.text;
}

// A fixture message file whose record k reads "Record k: %s" (record 50
// holds a damaged text, record 60 a text of the full 78 characters).
class ReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/dorn-errors-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::string path = dir_ + "/MSGS.ERR";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (int k = 0; k < 167; ++k) {
            char rec[81];
            std::memset(rec, 0, sizeof rec);
            std::string text = "Record " + std::to_string(k) + ": %s";
            if (k == 50) text = "Bad %d %n %s %s";
            if (k == 60) text = std::string(78, 'w');
            std::memcpy(rec, text.data(), text.size());
            rec[78] = ' ';
            rec[79] = '\r';
            rec[80] = '\n';
            std::fwrite(rec, 1, sizeof rec, f);
        }
        std::fclose(f);
        // The file is found without regard to letter case.
        ASSERT_TRUE(open_message_file(dir_ + "/msgs.err"));
        error_state().error_text = "CUST";
        settings().error_file_name.clear();
    }
    void TearDown() override {
        if (error_state().message_file != nullptr) std::fclose(error_state().message_file);
        error_state().message_file = nullptr;
        settings().error_file_name.clear();
        error_state().error_text.clear();
        std::remove((dir_ + "/MSGS.ERR").c_str());
        std::remove((dir_ + "/errs.txt").c_str());
        ::rmdir(dir_.c_str());
    }
    std::string read(const std::string& name) {
        std::ifstream f(dir_ + "/" + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), {});
    }
    std::string screen_report(int n) {
        ::testing::internal::CaptureStdout();
        report_error(n);
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
    static std::string stars() { return std::string(75, '*') + "\n"; }
    std::string dir_;
};

TEST_F(ReportTest, ErrorFileHoldsNumberAndRecordsInOrder) {
    settings().error_file_name = dir_ + "/errs.txt";
    report_error(52);
    EXPECT_EQ(read("errs.txt"), "52\nRecord 37: CUST\nRecord 38: CUST\nRecord 39: CUST\n");
    // The next report replaces the file's contents.
    error_state().error_text = "ORDERS";
    report_error(75);
    EXPECT_EQ(read("errs.txt"), "75\nRecord 147: ORDERS\n");
    report_error(0);
    EXPECT_EQ(read("errs.txt"), "177\nRecord 166: ORDERS\n");
}

TEST_F(ReportTest, ScreenReportIsFramed) {
    EXPECT_EQ(screen_report(27),
              "\n" + stars() + "*** ERROR *** 27   (17)\nRecord 17: CUST\n" + stars());
    EXPECT_EQ(screen_report(129), "\n" + stars() +
                                      "*** ERROR *** 129   (122)\nRecord 122: CUST\n"
                                      "Record 123: CUST\nRecord 124: CUST\n" +
                                      stars());
    EXPECT_EQ(screen_report(500),
              "\n" + stars() + "*** ERROR *** 177   (166)\nRecord 166: CUST\n" + stars());
}

TEST_F(ReportTest, DamagedAndFullLengthRecords) {
    settings().error_file_name = dir_ + "/errs.txt";
    report_error(60);  // record 50
    EXPECT_EQ(read("errs.txt"), "60\nBad %d %n CUST %s\n");
    report_error(70);  // record 61 and continuation 62
    EXPECT_EQ(read("errs.txt"), "70\nRecord 61: CUST\nRecord 62: CUST\n");
    report_error(69);  // record 59, continuation 60 of 78 characters
    EXPECT_EQ(read("errs.txt"), "69\nRecord 59: CUST\n" + std::string(78, 'w') + "\n");
}

TEST_F(ReportTest, ShortMessageFileAndNoMessageFile) {
    // A record beyond the end of a short file prints as an empty line.
    std::string path = dir_ + "/SHORT.ERR";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("only a little", f);
    std::fclose(f);
    ASSERT_TRUE(open_message_file(path));
    settings().error_file_name = dir_ + "/errs.txt";
    report_error(52);
    EXPECT_EQ(read("errs.txt"), "52\n\n\n\n");
    std::remove(path.c_str());

    // Without a message file: the numbers only.
    std::fclose(error_state().message_file);
    error_state().message_file = nullptr;
    report_error(52);
    EXPECT_EQ(read("errs.txt"), "52\n");
    settings().error_file_name.clear();
    EXPECT_EQ(screen_report(52), "\n" + stars() + "*** ERROR *** 52   (37)\n" + stars());
}

TEST_F(ReportTest, UncreatableErrorFileFallsBackToScreen) {
    settings().error_file_name = dir_ + "/no/such/dir/errs.txt";
    EXPECT_EQ(screen_report(25),
              "\n" + stars() + "*** ERROR *** 25   (15)\nRecord 15: CUST\n" + stars());
}

TEST(SetError, FirstErrorOfStatementWins) {
    error_state().pending_error = 0;
    EXPECT_EQ(set_error(25), 0);
    EXPECT_EQ(set_error(27), 0);
    EXPECT_EQ(error_state().pending_error, 25);
    error_state().pending_error = 0;
    set_error_text(std::string(100, 'n'));
    EXPECT_EQ(error_state().error_text.size(), 80u);
}

// The text of the first error survives later failures of the statement,
// which would otherwise show their token in the first error's message.
TEST(SetError, FirstErrorKeepsItsText) {
    error_state().pending_error = 0;
    set_error_text("abc");
    set_error(53);
    set_error_text(";");
    set_error(43);
    EXPECT_EQ(error_state().pending_error, 53);
    EXPECT_EQ(error_state().error_text, "abc");
    error_state().pending_error = 0;
    set_error_text("next");
    EXPECT_EQ(error_state().error_text, "next");
}

// Ctrl-C: the row loop that notices the key records 189 with a count of 0,
// and the statement that drives it then gives its own count; an error
// recorded before the key keeps its number and text.
TEST(SetError, InterruptCountIsTheStatementsOwn) {
    error_state().pending_error = 0;
    EXPECT_EQ(set_interrupted(0), 0);
    EXPECT_EQ(error_state().pending_error, err::statement_interrupted);
    EXPECT_EQ(error_state().error_text, "0");
    set_interrupted(40000000000);
    EXPECT_EQ(error_state().error_text, "40000000000");
    set_error_text("later");
    set_error(43);
    EXPECT_EQ(error_state().pending_error, err::statement_interrupted);
    EXPECT_EQ(error_state().error_text, "40000000000");
    error_state().pending_error = 0;
    set_error_text("t.dbf");
    set_error(7);
    set_interrupted(3);
    EXPECT_EQ(error_state().pending_error, 7);
    EXPECT_EQ(error_state().error_text, "t.dbf");
    error_state().pending_error = 0;
}

}  // namespace
