// Code page conversions: what counts as typed UTF-8, and the round trip of
// each code page a table may be in.
#include "platform/code_page.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(CodePageTest, TypedTextIsUtf8OnlyWhenItsHighBytesFormSequences) {
    struct Case {
        const char* text;
        bool utf8;
    };
    const Case cases[] = {
        {"plain ASCII", false},      // nothing to convert
        {"San Jos\xc3\xa9", true},   // é typed on a UTF-8 terminal
        {"\xd0\x9c\xd0\xbe", true},  // Cyrillic
        {"\xe2\x82\xac", true},      // the euro sign, three bytes
        {"Caf\x82", false},          // é of code page 437
        {"San Jos\xe9", false},      // é of code page 1252: a lead byte without trail
        {"\xc3\xa9\xe9", false},     // one sequence, then a lone byte
        {"\xc0\xaf", false},         // an overlong form is no UTF-8
        {"\xed\xa0\x80", false},     // a surrogate half
        {"\xc3", false},             // cut short
    };
    for (const Case& c : cases) EXPECT_EQ(text_is_utf8(c.text), c.utf8) << c.text;
}

TEST(CodePageTest, EachCodePageRoundTripsItsLettersAndRefusesOthers) {
    struct Case {
        int cp;
        std::string utf8;     // a word of the code page
        std::string bytes;    // the word in the code page
        std::string foreign;  // a character it cannot hold
    };
    const Case cases[] = {
        {code_page_437, "Caf\xc3\xa9 \xe2\x95\x94", "Caf\x82 \xc9", "\xe2\x82\xac"},
        {code_page_850, "\xc3\x86r\xc3\xb8", "\x92r\x9b", "\xce\xa9"},
        {code_page_852, "\xc5\xbd", "\xa6", "\xc3\x86"},
        {code_page_865, "\xc3\xb8", "\x9b", "\xc5\xbd"},
        {code_page_866, "\xd0\x9c", "\x8c", "\xc3\xa9"},
        {code_page_1250, "\xc5\x81", "\xa3", "\xd0\x9c"},
        {code_page_1251, "\xd0\x9c", "\xcc", "\xc5\x81"},
        {code_page_1252, "Jos\xc3\xa9 \xe2\x82\xac", "Jos\xe9 \x80", "\xce\xa9"},
        {code_page_latin1, "Zo\xc3\xab", "Zo\xeb", "\xe2\x82\xac"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(code_page_from_utf8(c.utf8, c.cp, out)) << c.cp;
        EXPECT_EQ(out, c.bytes) << c.cp;
        code_page_to_utf8(c.bytes, c.cp, out);
        EXPECT_EQ(out, c.utf8) << c.cp;
        EXPECT_FALSE(code_page_from_utf8("x" + c.foreign, c.cp, out)) << c.cp;
        std::string typed = "a" + c.foreign;
        EXPECT_FALSE(typed_text_to_code_page(typed, c.cp)) << c.cp;
        EXPECT_EQ(typed, "a" + c.foreign) << "left unchanged when refused";
    }
}

TEST(CodePageTest, TypedTextNotInUtf8IsTakenAsTheTablesOwn) {
    std::string text = "Jos\xe9";  // already code page 1252
    EXPECT_TRUE(typed_text_to_code_page(text, code_page_1252));
    EXPECT_EQ(text, "Jos\xe9");
    text = "Jos\xc3\xa9";
    EXPECT_TRUE(typed_text_to_code_page(text, code_page_1252));
    EXPECT_EQ(text, "Jos\xe9");
    // A UTF-8 table takes UTF-8 text as it is.
    text = "\xd0\x9c";
    EXPECT_TRUE(typed_text_to_code_page(text, code_page_utf8));
    EXPECT_EQ(text, "\xd0\x9c");
}
