// The keyword table: the 72 words the lexer knows and their token codes.
//
// Words are matched without regard to letter case, on the first 10
// characters that the lexer keeps of a word.  No two keywords are equal,
// so the order of the table decides nothing but speed.
#pragma once

#include <string_view>

#include "lexer/lexer.hpp"

struct Keyword {
    const char* word;  // lower case
    TokenCode code;
};

constexpr int keyword_count = 72;
extern const Keyword keyword_table[keyword_count];

// The code of word (compared case-insensitively, ASCII letters only; bytes
// from 128 up never match a keyword), or tok_identifier when it is none.
TokenCode keyword_code(std::string_view word);
