// The keyword table and its look-up.
#include "lexer/keywords.hpp"

// Turns a word into its token code by a linear scan: keyword_code walks the table from the top and
// returns the code of the first entry that equal_ignoring_case accepts. read_word calls it with
// the already shortened word, then switches on the code to fold or rewrite AND, OR, NOT, IS and
// BETWEEN. Entries must be lower case, since only the typed word is folded. keyword_count must
// equal the number of entries: a larger count leaves null words at the end, which the scan would
// dereference.
const Keyword keyword_table[keyword_count] = {
    {"and", tok_and_keyword}, {"any", tok_any},
    {"as", tok_as},           {"avg", tok_avg},
    {"between", tok_between}, {"by", tok_by},
    {"char", tok_char},       {"character", tok_character},
    {"clone", tok_clone},     {"convert", tok_convert},
    {"copyall", tok_copyall}, {"copyout", tok_copyout},
    {"count", tok_count},     {"create", tok_create},
    {"dateformat", tok_dateformat},
    {"dec", tok_dec},         {"decimal", tok_decimal},
    {"define", tok_define},   {"delete", tok_delete},
    {"desc", tok_desc},       {"distinct", tok_distinct},
    {"dos", tok_dos},         {"double", tok_double},
    {"drop", tok_drop},       {"edit", tok_edit},
    {"exists", tok_exists},   {"exit", tok_exit},
    {"export", tok_export},   {"struct", tok_struct},
    {"float", tok_float},     {"from", tok_from},
    {"group", tok_group},     {"having", tok_having},
    {"help", tok_help},       {"insert", tok_insert},
    {"import", tok_import},   {"in", tok_in},
    {"index", tok_index},     {"int", tok_int},
    {"integer", tok_integer}, {"into", tok_into},
    {"is", tok_is},           {"like", tok_like},
    {"logical", tok_logical}, {"max", tok_max},
    {"min", tok_min},         {"not", tok_not_keyword},
    {"null", tok_null},       {"numeric", tok_numeric},
    {"off", tok_off},         {"on", tok_on},
    {"or", tok_or_keyword},   {"order", tok_order},
    {"pack", tok_pack},       {"precision", tok_precision},
    {"real", tok_real},       {"redirectto", tok_redirectto},
    {"select", tok_select},   {"set", tok_set},
    {"show", tok_show},       {"smallint", tok_smallint},
    {"sort", tok_sort},       {"stopscreen", tok_stopscreen},
    {"sum", tok_sum},         {"union", tok_union},
    {"unique", tok_unique},   {"table", tok_table},
    {"update", tok_update},   {"using", tok_using},
    {"values", tok_values},   {"view", tok_view},
    {"where", tok_where},
};

namespace {

// Lower case for ASCII letters only: bytes from 128 up are letters of the
// PC character set and are left as they are.
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view word, const char* keyword) {
    size_t i = 0;
    for (; i < word.size(); ++i) {
        // The terminator test keeps the index inside the keyword: "integer" against "int" stops at
        // i = 3.
        if (keyword[i] == '\0' || lower_ascii(word[i]) != keyword[i]) return false;
    }
    // Rejects a mere prefix: "in" against "int" leaves the loop at i = 2, where 't' still stands.
    // An empty word fails here too.
    return keyword[i] == '\0';
}

}  // namespace

TokenCode keyword_code(std::string_view word) {
    for (const Keyword& k : keyword_table) {
        if (equal_ignoring_case(word, k.word)) return k.code;
    }
    // Reached only after every entry has failed, so ordinary names cost a full scan.
    return tok_identifier;
}
