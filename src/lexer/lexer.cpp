// The lexer: words, numbers, strings and operators from the input reader's
// character stream, the folding of OR, AND and NOT, the two-word and
// quantified forms, and the IS [NOT] NULL and [NOT] BETWEEN rewrites.
//
// Rewrites work by pushing replacement text in front of the input
// (push_text), so the parsers only ever see plain comparisons:
//   x IS NULL                 x = 'KORVALENT'
//   x IS NOT NULL             x <> 'KORVALENT'
//   x BETWEEN lo AND hi       x >= lo & x <= hi
//   x NOT BETWEEN lo AND hi   x = x & (x < lo OR x > hi)
// The NOT BETWEEN form keeps its two comparisons in parentheses so that it
// stays one predicate whatever stands around it ('&' binds tighter than
// '|').  Its leading x = x has the truth of "x is not NULL", which the
// parenthesised part implies, so the value of the predicate is unchanged.
// A condition parses [NOT] BETWEEN itself (parser_reads_between), since
// the rewrite can repeat only the last word of the left operand.
#include "lexer/lexer.hpp"

#include <climits>
#include <cstdlib>

#include "lexer/keywords.hpp"
#include "limits.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/input.hpp"

std::string lexer_reserved_text() {
    std::string s;
    s.reserve(static_cast<size_t>(lexer_string_size) + 1);
    return s;
}

LexerState* lexer_state_binding = nullptr;

void reset_record(LexerState& state) { state = LexerState{}; }

namespace {

// The marker text of the character-field NULL, as the comparison knows it.
constexpr const char* null_marker_literal = "'KORVALENT'";

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Letters (any code from 65 up, so bytes 128-255 too), digits and '#'.
bool is_word_char(int c) { return c >= 65 || is_digit(c) || c == '#'; }

int lower_ascii(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// "%d" of text: optional sign, digits up to the first other character;
// held to the 16-bit range instead of wrapping.
int16_t integer_value(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && is_digit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 100000) value = 100000;
    }
    if (negative) value = -value;
    if (value > SHRT_MAX) value = SHRT_MAX;
    if (value < SHRT_MIN) value = SHRT_MIN;
    return static_cast<int16_t>(value);
}

// The rest of a comparison operator: ANY, a '(' (not consumed, a
// subquery or list means ANY) or ALL choose the quantified code.
TokenCode quantified(TokenCode any_code, TokenCode all_code, TokenCode plain_code) {
    if (match_word("any")) return any_code;
    if (peek_nonblank() == '(') return any_code;
    if (match_word("all")) return all_code;
    return plain_code;
}

// Comparison operators; false when the character starts none.
bool read_operator(int c) {
    switch (c) {
        case '=':
            get_char();
            lexer_state().current_token = quantified(tok_eq_any, tok_eq_all, tok_eq);
            return true;
        case '<':
            get_char();
            if (peek_char() == '>') {
                get_char();
                lexer_state().current_token = quantified(tok_ne_any, tok_ne_all, tok_ne);
            } else if (peek_char() == '=') {
                get_char();
                lexer_state().current_token = quantified(tok_le_any, tok_le_all, tok_le);
            } else {
                lexer_state().current_token = quantified(tok_lt_any, tok_lt_all, tok_lt);
            }
            return true;
        case '>':
            get_char();
            if (peek_char() == '=') {
                get_char();
                lexer_state().current_token = quantified(tok_ge_any, tok_ge_all, tok_ge);
            } else {
                lexer_state().current_token = quantified(tok_gt_any, tok_gt_all, tok_gt);
            }
            return true;
        case '!':
            get_char();
            if (peek_char() == '=') {
                get_char();
                lexer_state().current_token = quantified(tok_ne_any, tok_ne_all, tok_ne);
            } else {
                lexer_state().current_token = tok_bang;
            }
            return true;
        default:
            return false;
    }
}

void read_number() {
    std::string text;
    bool seen_dot = false;
    for (;;) {
        int c = peek_char();
        const bool takes = is_digit(c) || (c == '-' && text.empty()) || (c == '.' && !seen_dot);
        if (!takes) break;
        if (c == '.') seen_dot = true;
        get_char();
        // The first character is always kept, so an empty text means none read.
        if (text.size() < static_cast<size_t>(lexer_number_size))
            text.push_back(static_cast<char>(c));
    }
    lexer_state().token_text.assign(text);
    lexer_state().token_value = integer_value(lexer_state().token_text);
    lexer_state().current_token = tok_number;
}

// A code that ends a line: from the console or a pushed text (10), from a
// script file (8), or a carriage return typed before a line end.
bool is_line_end(int c) { return c == '\n' || c == 8 || c == '\r'; }

// A quoted string.  A line end inside it joins the lines: the console
// holds 132 characters a line, so a literal as wide as the widest column
// is typed over two or more lines, and the line ends are not part of it.
void read_string() {
    const int quote = get_char();
    std::string text;
    bool too_long = false;
    for (;;) {
        int c = get_literal_char();
        // 0 ends an in-memory text (and all input once it has ended).
        if (c == quote || c == 0) break;
        if (is_line_end(c)) continue;
        if (text.size() < static_cast<size_t>(lexer_string_size))
            text.push_back(static_cast<char>(c));
        else
            too_long = true;
    }
    lexer_state().token_text.assign(text);
    lexer_state().current_token = tok_string;
    if (too_long) {
        set_error(err::string_too_long);
        lexer_state().current_token = tok_long_string;
    }
}

// A bound of BETWEEN as text for the rewrite.
std::string read_bound() {
    TokenCode t = next_token();
    if (t == tok_string) {
        // Re-quoted; with the other quote when the text holds a '"'.
        const char quote = lexer_state().token_text.find('"') == std::string::npos ? '"' : '\'';
        return quote + lexer_state().token_text + quote;
    }
    if (t == tok_identifier && peek_nonblank() == '.') {
        std::string table = lexer_state().token_text;
        get_char();
        next_token();
        return table + "." + lexer_state().token_text;
    }
    if (t > 0) return std::string(1, static_cast<char>(t));
    if (t == tok_end_of_input || t == tok_long_string) return std::string();
    return lexer_state().token_text;
}

void read_not(bool may_rewrite) {
    lexer_state().current_token = tok_not;
    if (match_word("in")) {
        lexer_state().current_token = tok_not_in;
        return;
    }
    if (match_word("like")) {
        lexer_state().current_token = tok_not_like;
        return;
    }
    if (match_word("exists")) {
        lexer_state().current_token = tok_not_exists;
        lexer_state().token_text = "exists";
        return;
    }
    if (match_word("null")) {
        // NULL must still arrive as the next token; NOT stays '~'.
        push_text("null");
        return;
    }
    if (match_word("between")) {
        if (lexer_state().parser_reads_between) {
            lexer_state().current_token = tok_not_between;
            return;
        }
        std::string left = lexer_state().previous_token_text;
        if (may_rewrite) {
            rewrite_between(left, true);
        } else {
            set_error_text("between");
            set_error(err::between_without_and);
        }
        lexer_state().current_token = tok_eq;
        return;
    }
    if (peek_nonblank() != '(') set_error(err::not_without_predicate);
}

void read_is() {
    TokenCode t = next_token();
    if (t == tok_not) {
        t = next_token();
        if (t == tok_null) {
            lexer_state().current_token = tok_ne;
            push_text(null_marker_literal);
        }
        return;
    }
    if (t == tok_null) {
        lexer_state().current_token = tok_eq;
        push_text(null_marker_literal);
    }
    // Anything else after IS stands as the current token.
}

void read_word() {
    const TokenCode outer_previous = lexer_state().previous_token;
    lexer_state().previous_token_text = lexer_state().token_text;
    std::string word;
    std::string& typed = lexer_state().typed_word;
    typed.clear();
    while (is_word_char(peek_char())) {
        int c = get_char();
        if (word.size() < static_cast<size_t>(lexer_word_size))
            word.push_back(static_cast<char>(c));
        if (typed.size() < static_cast<size_t>(lexer_string_size))
            typed.push_back(static_cast<char>(c));
    }
    lexer_state().token_text.assign(word);
    lexer_state().current_token = keyword_code(word);
    const bool may_rewrite = lexer_state().rewrite_depth < lexer_rewrite_depth;
    ++lexer_state().rewrite_depth;
    switch (lexer_state().current_token) {
        case tok_or_keyword:
            lexer_state().current_token = tok_or;
            break;
        case tok_and_keyword:
            lexer_state().current_token = tok_and;
            break;
        case tok_not_keyword:
            read_not(may_rewrite);
            break;
        case tok_between:
            if (lexer_state().parser_reads_between) break;
            if (may_rewrite) {
                std::string left = lexer_state().previous_token_text;
                rewrite_between(left, false);
            } else {
                set_error_text(lexer_state().token_text);
                set_error(err::between_without_and);
            }
            lexer_state().current_token = tok_ge;
            break;
        case tok_is:
            if (may_rewrite) read_is();
            break;
        default:
            break;
    }
    --lexer_state().rewrite_depth;
    // Tokens read inside a rewrite are not the caller's previous token.
    lexer_state().previous_token = outer_previous;
}

}  // namespace

TokenCode peek_token() {
    lexer_state().previous_token = lexer_state().current_token;
    lexer_state().current_token = lexer_state().pending_token;
    if (lexer_state().current_token != 0) return lexer_state().current_token;
    int c;
    for (;;) {
        c = peek_nonblank();
        if (c != 0) break;
        if (input_exhausted()) {
            lexer_state().current_token = tok_end_of_input;
            lexer_state().pending_token = lexer_state().current_token;
            return lexer_state().current_token;
        }
    }
    if (c >= 65) {
        read_word();
    } else if (is_digit(c) || (c == '-' && lexer_state().allow_negative_number)) {
        read_number();
    } else if (c == '"' || c == '\'') {
        read_string();
    } else if (!read_operator(c)) {
        lexer_state().current_token = static_cast<TokenCode>(c);
        get_char();
    }
    lexer_state().pending_token = lexer_state().current_token;
    return lexer_state().current_token;
}

TokenCode next_token() {
    peek_token();
    lexer_state().pending_token = 0;
    return lexer_state().current_token;
}

int match_word(std::string_view word) {
    std::string consumed;
    bool matched = true;
    for (size_t i = 0; i < word.size(); ++i) {
        // Blanks may stand before the word, not inside it.
        int c = i == 0 ? peek_nonblank() : peek_char();
        if (lower_ascii(c) != static_cast<unsigned char>(word[i])) {
            matched = false;
            break;
        }
        consumed.push_back(static_cast<char>(get_char()));
    }
    // The word must end here: "anything" after a comparison is a name,
    // not ANY followed by "thing".
    if (matched && is_word_char(peek_char())) matched = false;
    if (matched) return 1;
    if (!consumed.empty()) push_text(consumed);
    return 0;
}

void push_text(std::string_view text) {
    push_input_text(text, lexer_state().token_text);
    lexer_state().pending_token = 0;
}

void prepend_text(std::string& destination, std::string_view source) {
    destination.insert(0, source);
}

int rewrite_between(std::string_view left, bool not_form) {
    const std::string operand = lexer_state().qualifier.empty()
                                    ? std::string(left)
                                    : lexer_state().qualifier + "." + std::string(left);
    const std::string low = read_bound();
    if (next_token() != tok_and) {
        set_error_text(lexer_state().token_text);
        return set_error(err::between_without_and);
    }
    const std::string high = read_bound();
    std::string text;
    if (not_form) {
        // OR is written as the word: a '|' in text would start a name.
        text = operand + "&(" + operand + "<" + low + " or " + operand + ">" + high + ")";
    } else {
        text = low + "&" + operand + "<=" + high;
    }
    push_text(text);
    return 1;
}

bool next_table_name(std::string& name, bool quoted_allowed) {
    const TokenCode t = next_token();
    if (t == tok_identifier) {
        if (lexer_state().typed_word.size() > static_cast<size_t>(max_name_length)) {
            set_error_text(lexer_state().typed_word);
            set_error(err::table_name_too_long);
            return false;
        }
        name = lexer_state().token_text;
        return true;
    }
    if (t != tok_string || !quoted_allowed) return false;
    name = quoted_table_name(lexer_state().token_text);
    return !name.empty();
}

std::string quoted_table_name(std::string_view file) {
    constexpr std::string_view table_extension = ".dbf";
    if (file.size() > table_extension.size()) {
        std::string_view end = file.substr(file.size() - table_extension.size());
        bool same = true;
        for (size_t i = 0; i < end.size(); ++i)
            if (lower_ascii(static_cast<unsigned char>(end[i])) != table_extension[i]) same = false;
        if (same) file.remove_suffix(table_extension.size());
    }
    return std::string(file);
}

void reset_lexer_state() {
    lexer_state().pending_token = 0;
    lexer_state().qualifier.clear();
    lexer_state().allow_negative_number = true;
    lexer_state().parser_reads_between = false;
    lexer_state().rewrite_depth = 0;
}

void clear_pending_token() { lexer_state().pending_token = 0; }
