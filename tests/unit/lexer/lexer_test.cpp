// The lexer: a table of inputs and the tokens (codes and texts) they give,
// then the rewrites, the cuts and the fields of the lexer's record one by
// one.  The condition programs the rewrites turn into are tested with the
// condition parser (query/condition_test.cpp).
#include "lexer/lexer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lexer/keywords.hpp"
#include "limits.hpp"
#include "session/errors.hpp"
#include "session/hooks.hpp"
#include "session/input.hpp"
#include "session/settings.hpp"
#include "work_dir.hpp"

namespace {

// One token as a test expects it: the code, and for words, numbers and
// strings the text ("*" = do not compare).
struct Tok {
    TokenCode code;
    std::string text = "*";
};

std::string describe(const std::vector<Tok>& v) {
    std::string s;
    for (const Tok& t : v)
        s += std::to_string(t.code) + (t.text == "*" ? "" : "[" + t.text + "]") + " ";
    return s;
}

class LexerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A directory of its own: an '@' in a text must find no stray file.
        work_.enter("dorn-lexer-test");
        close_input_sources();
        hooks().lookahead_reset = &clear_pending_token;
        reader_state().console_input = std::fopen("/dev/null", "r");
        settings().quiet_mode = true;
        set_prompts("", "");
        reset_input_state();
        reset_lexer_state();
        error_state().pending_error = 0;
    }
    void TearDown() override {
        close_input_sources();
        std::fclose(reader_state().console_input);
        reader_state().console_input = nullptr;
        hooks().lookahead_reset = nullptr;
        settings().quiet_mode = false;
        lexer_state().allow_negative_number = true;
        error_state().pending_error = 0;
        work_.leave(true);
    }
    WorkDir work_;
    // Every token of input up to the end of input.
    std::vector<Tok> lex(const std::string& input) {
        inject_command(input);
        std::vector<Tok> out;
        for (int guard = 0; guard < 1000; ++guard) {
            TokenCode t = next_token();
            if (t == tok_end_of_input) return out;
            const bool has_text =
                t == tok_identifier || t == tok_string || t == tok_number || t < -6;
            out.push_back({t, has_text ? lexer_state().token_text : "*"});
        }
        ADD_FAILURE() << "no end of input for " << input;
        return out;
    }
    void expect_tokens(const std::string& input, const std::vector<Tok>& want) {
        std::vector<Tok> got = lex(input);
        bool same = got.size() == want.size();
        for (size_t i = 0; same && i < got.size(); ++i) {
            if (got[i].code != want[i].code) same = false;
            if (want[i].text != "*" && got[i].text != want[i].text) same = false;
        }
        EXPECT_TRUE(same) << "input: " << input << "\n  got:  " << describe(got)
                          << "\n  want: " << describe(want);
    }
};

constexpr TokenCode ID = tok_identifier;
constexpr TokenCode STR = tok_string;
constexpr TokenCode NUM = tok_number;

// Long for its table of inputs and tokens only, which reads best as one list.
TEST_F(LexerTest, TokenTable) {
    struct Case {
        const char* input;
        std::vector<Tok> tokens;
    };
    const Case cases[] = {
        {"SELECT a, b FROM t WHERE x = 1;",
         {{tok_select, "SELECT"},
          {ID, "a"},
          {','},
          {ID, "b"},
          {tok_from, "FROM"},
          {ID, "t"},
          {tok_where},
          {ID, "x"},
          {tok_eq},
          {NUM, "1"},
          {';'}}},
        // Keywords in any letter case keep their text as typed.
        {"CrEaTe TaBlE", {{tok_create, "CrEaTe"}, {tok_table, "TaBlE"}}},
        // OR, AND and NOT never reach the parser as words.
        {"a Or b aNd c & d",
         {{ID, "a"}, {tok_or}, {ID, "b"}, {tok_and}, {ID, "c"}, {tok_and}, {ID, "d"}}},
        {"not (a)", {{tok_not}, {'('}, {ID, "a"}, {')'}}},
        // Comparison operators, plain and quantified.
        {"< <= = <> != >= >",
         {{tok_lt}, {tok_le}, {tok_eq}, {tok_ne}, {tok_ne}, {tok_ge}, {tok_gt}}},
        {"x <= ANY (SELECT", {{ID}, {tok_le_any}, {'('}, {tok_select}}},
        {"x <= (SELECT", {{ID}, {tok_le_any}, {'('}, {tok_select}}},
        {"x <= 5", {{ID}, {tok_le}, {NUM, "5"}}},
        {"= any = all <> any <> all <= all < any < all >= any >= all > any > all != all",
         {{tok_eq_any},
          {tok_eq_all},
          {tok_ne_any},
          {tok_ne_all},
          {tok_le_all},
          {tok_lt_any},
          {tok_lt_all},
          {tok_ge_any},
          {tok_ge_all},
          {tok_gt_any},
          {tok_gt_all},
          {tok_ne_all}}},
        {"x=(1,2)", {{ID}, {tok_eq_any}, {'('}, {NUM}, {','}, {NUM}, {')'}}},
        // A name that only begins with ANY or ALL is a name, as typed.
        {"x = anything", {{ID}, {tok_eq}, {ID, "anything"}}},
        {"x = ALLx", {{ID}, {tok_eq}, {ID, "ALLx"}}},
        // Letters read too far by the quantifier check are given back and
        // join the rest of the word; the blank after a short name survives.
        {"x = alpha", {{ID}, {tok_eq}, {ID, "alpha"}}},
        {"x = a AND b = 1",
         {{ID}, {tok_eq}, {ID, "a"}, {tok_and}, {ID, "b"}, {tok_eq}, {NUM, "1"}}},
        {"x = an", {{ID}, {tok_eq}, {ID, "an"}}},
        // Two-word forms.
        {"x NOT IN (1)", {{ID}, {tok_not_in}, {'('}, {NUM}, {')'}}},
        {"x <> ALL (1)", {{ID}, {tok_not_in}, {'('}, {NUM}, {')'}}},
        {"x not like 'a%'", {{ID}, {tok_not_like}, {STR, "a%"}}},
        {"x like 'a%'", {{ID}, {tok_like}, {STR, "a%"}}},
        {"NOT EXISTS (", {{tok_not_exists, "exists"}, {'('}}},
        {"EXISTS (", {{tok_exists, "EXISTS"}, {'('}}},
        {"c NOT NULL", {{ID}, {tok_not}, {tok_null, "null"}}},
        {"x in (1)", {{ID}, {tok_in}, {'('}, {NUM}, {')'}}},
        // Single characters.
        {"! . * / + ( ) , ; ? :",
         {{'!'}, {'.'}, {'*'}, {'/'}, {'+'}, {'('}, {')'}, {','}, {';'}, {'?'}, {':'}}},
        {"t.c", {{ID, "t"}, {'.'}, {ID, "c"}}},
        // Characters from 'A' up continue a word, '|' and '~' included.
        {"a_b#1[x]{y}|z~", {{ID, "a_b#1[x]{y"}}},
        // Bytes from 128 up are letters and keep their high bit.
        {"\x81"
         "ber caf\x82",
         {{ID,
           "\x81"
           "ber"},
          {ID, "caf\x82"}}},
        // Names count in their first 10 characters.
        {"abcdefghijkl abcdefghijXY", {{ID, "abcdefghij"}, {ID, "abcdefghij"}}},
        {"dateformatting STOPSCREENS",
         {{tok_dateformat, "dateformat"}, {tok_stopscreen, "STOPSCREEN"}}},
        // Numbers.
        {"12.75", {{NUM, "12.75"}}},
        {"1.2.3", {{NUM, "1.2"}, {'.'}, {NUM, "3"}}},
        {"-5 5-3", {{NUM, "-5"}, {NUM, "5"}, {NUM, "-3"}}},
        {"123456789012345678901234", {{NUM, "12345678901234567890"}}},
        // Strings: either quote, no escape, the other quote inside.
        {"'ab''cd'", {{STR, "ab"}, {STR, "cd"}}},
        {"\"it's\" 'say \"hi\"'", {{STR, "it's"}, {STR, "say \"hi\""}}},
        {"'unterminated", {{STR, "unterminated"}}},
        {"''", {{STR, ""}}},
    };
    for (const Case& c : cases) expect_tokens(c.input, c.tokens);
    EXPECT_EQ(error_state().pending_error, 0);
    // A NUL byte is a blank, never the end of the text.
    expect_tokens(std::string("a\0b", 3), {{ID, "a"}, {ID, "b"}});
}

TEST_F(LexerTest, EveryKeywordHasItsCode) {
    EXPECT_EQ(keyword_count, 72);
    for (const Keyword& k : keyword_table) {
        ASSERT_NE(k.word, nullptr);
        std::string upper = k.word;
        for (char& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
        EXPECT_EQ(keyword_code(k.word), k.code) << k.word;
        EXPECT_EQ(keyword_code(upper), k.code) << upper;
        EXPECT_LT(k.code, -6) << k.word;
    }
    // Codes are distinct.
    for (int i = 0; i < keyword_count; ++i)
        for (int j = i + 1; j < keyword_count; ++j)
            EXPECT_NE(keyword_table[i].code, keyword_table[j].code) << keyword_table[i].word;
    EXPECT_EQ(keyword_code("selec"), tok_identifier);
    EXPECT_EQ(keyword_code("selects"), tok_identifier);
    EXPECT_EQ(keyword_code(""), tok_identifier);
    // Words that reach the parser under their own codes.
    const std::pair<const char*, TokenCode> some[] = {
        {"select", -7}, {"from", -8},  {"where", -9}, {"create", -10},     {"index", -97},
        {"in", -39},    {"into", -23}, {"null", -51}, {"redirectto", -91}, {"copyall", -103}};
    for (auto& [w, code] : some) {
        error_state().pending_error = 0;
        std::vector<Tok> got = lex(w);
        ASSERT_EQ(got.size(), 1u) << w;
        EXPECT_EQ(got[0].code, code) << w;
    }
}

TEST_F(LexerTest, IsNullRewrites) {
    expect_tokens("x IS NULL;", {{ID, "x"}, {tok_eq}, {STR, "KORVALENT"}, {';'}});
    expect_tokens("x is not null)", {{ID, "x"}, {tok_ne}, {STR, "KORVALENT"}, {')'}});
    expect_tokens(
        "x IS NULL AND y IS NOT NULL",
        {{ID}, {tok_eq}, {STR, "KORVALENT"}, {tok_and}, {ID}, {tok_ne}, {STR, "KORVALENT"}});
    // Anything else after IS simply stands.
    expect_tokens("x is 5", {{ID}, {NUM, "5"}});
    EXPECT_EQ(error_state().pending_error, 0);
}

TEST_F(LexerTest, BetweenRewrites) {
    expect_tokens("price BETWEEN 10 AND 20;", {{ID, "price"},
                                               {tok_ge},
                                               {NUM, "10"},
                                               {tok_and},
                                               {ID, "price"},
                                               {tok_le},
                                               {NUM, "20"},
                                               {';'}});
    // String bounds are re-quoted; a bound holding '"' keeps its text.
    expect_tokens("n between 'a' and 'b\"c'",
                  {{ID, "n"}, {tok_ge}, {STR, "a"}, {tok_and}, {ID, "n"}, {tok_le}, {STR, "b\"c"}});
    // Qualified bounds stay qualified.
    expect_tokens("n between t.a and u.b", {{ID, "n"},
                                            {tok_ge},
                                            {ID, "t"},
                                            {'.'},
                                            {ID, "a"},
                                            {tok_and},
                                            {ID, "n"},
                                            {tok_le},
                                            {ID, "u"},
                                            {'.'},
                                            {ID, "b"}});
    expect_tokens("n between -5 and 5",
                  {{ID}, {tok_ge}, {NUM, "-5"}, {tok_and}, {ID}, {tok_le}, {NUM, "5"}});
    EXPECT_EQ(error_state().pending_error, 0);
}

TEST_F(LexerTest, NotBetweenStaysOnePredicate) {
    // x NOT BETWEEN 1 AND 5 AND y = 2 must not read as x < 1 OR (x > 5 AND
    // y = 2): the two comparisons come in parentheses, behind x = x (true
    // exactly when x is not NULL, which either comparison needs anyway).
    expect_tokens("x NOT BETWEEN 1 AND 5 AND y = 2;", {{ID, "x"},
                                                       {tok_eq},
                                                       {ID, "x"},
                                                       {tok_and},
                                                       {'('},
                                                       {ID, "x"},
                                                       {tok_lt},
                                                       {NUM, "1"},
                                                       {tok_or},
                                                       {ID, "x"},
                                                       {tok_gt},
                                                       {NUM, "5"},
                                                       {')'},
                                                       {tok_and},
                                                       {ID, "y"},
                                                       {tok_eq},
                                                       {NUM, "2"},
                                                       {';'}});
    EXPECT_EQ(error_state().pending_error, 0);
}

TEST_F(LexerTest, BetweenRepeatsTheQualifier) {
    // The condition parser records the qualifier of the column it parsed.
    inject_command("t.price NOT BETWEEN 10 AND 20;");
    EXPECT_EQ(next_token(), tok_identifier);
    EXPECT_EQ(next_token(), '.');
    EXPECT_EQ(next_token(), tok_identifier);
    lexer_state().qualifier = "t";
    EXPECT_EQ(next_token(), tok_eq);
    std::vector<Tok> rest;
    for (TokenCode t; (t = next_token()) != ';' && t != tok_end_of_input;)
        rest.push_back({t, t == ID || t == NUM ? lexer_state().token_text : "*"});
    const std::vector<TokenCode> want = {ID,  '.',    ID, tok_and, '(', ID,     '.', ID, tok_lt,
                                         NUM, tok_or, ID, '.',     ID,  tok_gt, NUM, ')'};
    ASSERT_EQ(rest.size(), want.size()) << describe(rest);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(rest[i].code, want[i]) << i;
    EXPECT_EQ(rest[0].text, "t");
    EXPECT_EQ(rest[2].text, "price");
    EXPECT_EQ(rest[15].text, "20");
}

TEST_F(LexerTest, BetweenWithoutAndIsError53) {
    lex("x BETWEEN 1 OR 2");
    EXPECT_EQ(error_state().pending_error, 53);
    EXPECT_EQ(error_state().error_text, "OR");
}

TEST_F(LexerTest, NotBeforeANameIsError138) {
    lex("NOT x");
    EXPECT_EQ(error_state().pending_error, 138);
    error_state().pending_error = 0;
    // The letters of IN read too far come back as the start of the name.
    expect_tokens("NOT inx", {{tok_not}, {ID, "inx"}});
    EXPECT_EQ(error_state().pending_error, 138);
    error_state().pending_error = 0;
    lex("NOT (x)");
    EXPECT_EQ(error_state().pending_error, 0);
}

TEST_F(LexerTest, TableNames) {
    struct Case {
        const char* input;
        bool quoted_allowed;
        bool read;               // next_table_name gives a name
        const char* name;        // the name, when read
        int error;               // error recorded (0 none)
        const char* error_text;  // its text, when recorded
    };
    const Case cases[] = {
        {"customers", true, true, "customers", 0, ""},
        {"abcdefghij x", true, true, "abcdefghij", 0, ""},
        // A cut name could be another table: refused with the whole word.
        {"naturalearth_cities", true, false, "", 187, "naturalearth_cities"},
        {"abcdefghijk", false, false, "", 187, "abcdefghijk"},
        // A quoted file name is the file name whole, without ".dbf".
        {"\"fylk-val\"", true, true, "fylk-val", 0, ""},
        {"'naturalearth_cities.DBF'", true, true, "naturalearth_cities", 0, ""},
        {"\".dbf\"", true, true, ".dbf", 0, ""},
        {"\"\"", true, false, "", 0, ""},
        {"\"fylk-val\"", false, false, "", 0, ""},
        {"select", true, false, "", 0, ""},
        {"5", true, false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        error_state().pending_error = 0;
        error_state().error_text.clear();
        inject_command(c.input);
        std::string name = "unset";
        EXPECT_EQ(next_table_name(name, c.quoted_allowed), c.read);
        if (c.read) {
            EXPECT_EQ(name, c.name);
        }
        EXPECT_EQ(error_state().pending_error, c.error);
        if (c.error != 0) {
            EXPECT_EQ(error_state().error_text, c.error_text);
        }
        lex("");
    }
    error_state().pending_error = 0;
}

TEST_F(LexerTest, NumberValues) {
    struct Case {
        const char* input;
        int value;
    } cases[] = {{"12.75", 12},         {"-5", -5}, {"0", 0}, {"32767", 32767}, {"99999999", 32767},
                 {"-99999999", -32768}, {"-.5", 0}, {"-", 0}};
    for (const Case& c : cases) {
        lex(c.input);
        EXPECT_EQ(lexer_state().token_value, c.value) << c.input;
    }
}

TEST_F(LexerTest, MinusWithoutNegativeNumbers) {
    lexer_state().allow_negative_number = false;
    expect_tokens("a-1 -5", {{ID, "a"}, {'-'}, {NUM, "1"}, {'-'}, {NUM, "5"}});
    EXPECT_EQ(lexer_state().token_value, 5);
}

TEST_F(LexerTest, StringsHoldTheWidestColumnAndNoMore) {
    // 254 characters, the widest character column, are kept whole.
    std::string body(254, 'q');
    body[200] = 'r';
    std::vector<Tok> got = lex("'" + body + "' x");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, tok_string);
    EXPECT_EQ(got[0].text, body);
    EXPECT_EQ(got[1].text, "x");
    EXPECT_EQ(error_state().pending_error, 0);
    // One more is refused: error 105 and a token no parser takes; the
    // whole literal is consumed, so the lexer goes on after it.
    got = lex("\"" + body + "s\" x");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, tok_long_string);
    EXPECT_EQ(got[1].text, "x");
    EXPECT_EQ(error_state().pending_error, 105);
}

TEST_F(LexerTest, LineEndsInsideAStringJoinTheLines) {
    // From the console or a pushed text (10), a script file (8), and a
    // carriage return before a line end.
    expect_tokens("'ab\ncd' 'ef\bgh' 'ij\r\nkl'", {{STR, "abcd"}, {STR, "efgh"}, {STR, "ijkl"}});
}

TEST_F(LexerTest, PeekKeepsTheTokenPending) {
    inject_command("a b");
    EXPECT_EQ(peek_token(), tok_identifier);
    EXPECT_EQ(lexer_state().token_text, "a");
    EXPECT_EQ(peek_token(), tok_identifier);
    EXPECT_EQ(lexer_state().token_text, "a");
    EXPECT_EQ(next_token(), tok_identifier);
    EXPECT_EQ(lexer_state().pending_token, 0);
    EXPECT_EQ(next_token(), tok_identifier);
    EXPECT_EQ(lexer_state().token_text, "b");
    EXPECT_EQ(lexer_state().previous_token_text, "a");
    EXPECT_EQ(next_token(), tok_end_of_input);
    EXPECT_EQ(next_token(), tok_end_of_input);
}

TEST_F(LexerTest, InputThrownAwayTakesTheTokenReadAheadWithIt) {
    // The reader forgets a peeked token through the hook the program
    // installs: a new command starts at its own first token, and after a
    // statement no token of it is left over.
    inject_command("a b");
    EXPECT_EQ(peek_token(), tok_identifier);
    inject_command("; c");
    EXPECT_EQ(next_token(), ';');
    EXPECT_EQ(peek_token(), tok_identifier);
    EXPECT_EQ(lexer_state().token_text, "c");
    end_statement_input();
    EXPECT_EQ(lexer_state().pending_token, 0);
}

TEST_F(LexerTest, PreviousTokenSkipsWhatARewriteRead) {
    inject_command("= x is null");
    next_token();
    EXPECT_EQ(next_token(), tok_identifier);
    EXPECT_EQ(next_token(), tok_eq);
    // The tokens read inside IS NULL do not count as the previous one.
    EXPECT_EQ(lexer_state().previous_token, tok_identifier);
}

TEST_F(LexerTest, MatchWord) {
    inject_command("  into x");
    EXPECT_EQ(match_word("in"), 0);  // "into" is not "in"
    EXPECT_EQ(match_word("into"), 1);
    EXPECT_EQ(next_token(), tok_identifier);
    EXPECT_EQ(lexer_state().token_text, "x");

    inject_command("INTERVAL");
    EXPECT_EQ(match_word("into"), 0);
    EXPECT_EQ(next_token(), tok_identifier);
    // The letters read too far come back as typed.
    EXPECT_EQ(lexer_state().token_text, "INTERVAL");

    inject_command("i n");
    EXPECT_EQ(match_word("in"), 0);  // no blanks inside a word
    EXPECT_EQ(next_token(), tok_identifier);
    EXPECT_EQ(lexer_state().token_text, "i");
}

TEST_F(LexerTest, PushedTextComesFirstThenThePendingCharacter) {
    inject_command("b;");
    EXPECT_EQ(peek_char(), 'b');
    push_text("a ");
    EXPECT_EQ(next_token(), tok_identifier);
    EXPECT_EQ(lexer_state().token_text, "a");
    EXPECT_EQ(next_token(), tok_identifier);
    EXPECT_EQ(lexer_state().token_text, "b");
    EXPECT_EQ(next_token(), ';');
    // A pushed text ending inside a word: the word goes on.
    inject_command("def");
    push_text("abc");
    EXPECT_EQ(next_token(), tok_identifier);
    EXPECT_EQ(lexer_state().token_text, "abcdef");
    std::string s = "world";
    prepend_text(s, "hello ");
    EXPECT_EQ(s, "hello world");
}

TEST_F(LexerTest, RewritesNestedInRewritesEndWithoutDeepRecursion) {
    auto count_tokens = [](const std::string& input) {
        inject_command(input);
        int n = 0;
        while (next_token() != tok_end_of_input && n < 100000) ++n;
        return n;
    };
    std::string many;
    for (int i = 0; i < 20000; ++i) many += "is ";
    EXPECT_LT(count_tokens("x " + many + "null;"), 100000);
    std::string betweens;
    for (int i = 0; i < 20000; ++i) betweens += "between ";
    EXPECT_LT(count_tokens("x " + betweens + "1 and 2;"), 100000);
    EXPECT_EQ(error_state().pending_error, 53);
}

TEST_F(LexerTest, ArbitraryBytesAlwaysReachTheEnd) {
    // Every byte value, with the characters the rules care about made
    // frequent; each text must lex to its end in a bounded number of tokens
    // with every token text within its cut.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    const std::string favourites = "'\"-.<>=!()@;,|&~ \n\x1b\b";
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int length = static_cast<int>(next() % 300);
        for (int i = 0; i < length; ++i) {
            const unsigned r = next();
            if (r % 3 == 0)
                text.push_back(favourites[r % favourites.size()]);
            else if (r % 3 == 1)
                text += std::string(" not between is null any all in like exists and or ")
                            .substr(r % 40, 1 + r % 8);
            else
                text.push_back(static_cast<char>(r & 0xff));
        }
        error_state().pending_error = 0;
        reset_lexer_state();
        inject_command(text);
        int tokens = 0;
        for (TokenCode t; (t = next_token()) != tok_end_of_input; ++tokens) {
            ASSERT_LT(tokens, 10000) << "no end for round " << round;
            ASSERT_LE(lexer_state().token_text.size(), static_cast<size_t>(lexer_string_size));
            if (t == tok_identifier) {
                ASSERT_LE(lexer_state().token_text.size(), 10u);
            }
            if (t == tok_number) {
                ASSERT_LE(lexer_state().token_text.size(), 20u);
            }
        }
        drop_input_sources();
    }
}

TEST_F(LexerTest, ResetClearsPendingTokenAndQualifier) {
    inject_command("a");
    peek_token();
    lexer_state().qualifier = "t";
    lexer_state().allow_negative_number = false;
    lexer_state().parser_reads_between = true;
    reset_lexer_state();
    EXPECT_EQ(lexer_state().pending_token, 0);
    EXPECT_EQ(lexer_state().qualifier, "");
    EXPECT_TRUE(lexer_state().allow_negative_number);
    EXPECT_FALSE(lexer_state().parser_reads_between);
}

}  // namespace
