// Code pages: the host's conversions between a table's code page and UTF-8.
//
// Table text is bytes in the table's own code page; the terminal and the
// statements a person types may be UTF-8.  This module knows the code
// pages the tables of the dBASE family are written in, by their number,
// and converts text between them and UTF-8 with the C library's iconv.
// Code page 437 is converted by the console's own table, so the common
// case needs no conversion descriptor at all.
#pragma once

#include <string>
#include <string_view>

// The code pages a table may be written in, by their usual numbers.
enum CodePage : int {
    code_page_437 = 437,       // the original PC character set; every table without a mark
    code_page_850 = 850,       // multilingual Latin-1 (DOS)
    code_page_852 = 852,       // Central European (DOS)
    code_page_865 = 865,       // Nordic (DOS)
    code_page_866 = 866,       // Cyrillic (DOS)
    code_page_1250 = 1250,     // Central European (Windows)
    code_page_1251 = 1251,     // Cyrillic (Windows)
    code_page_1252 = 1252,     // Western European (Windows)
    code_page_latin1 = 28591,  // ISO-8859-1
    code_page_utf8 = 65001,    // UTF-8
};

// Converts text in code page cp to UTF-8 into out.  A byte that has no
// character in cp (never the case for 437) is kept as it is.
void code_page_to_utf8(std::string_view text, int cp, std::string& out);

// Converts UTF-8 text to code page cp into out.  False when the text holds
// a character cp cannot hold (out is then unspecified).
bool code_page_from_utf8(std::string_view utf8, int cp, std::string& out);

// True when text holds at least one byte from 128 up and all such bytes
// form well-formed UTF-8 multi-byte sequences: text typed on a UTF-8
// terminal or read from a UTF-8 file.  Text of a one-byte code page almost
// never passes (its letters would have to pair up as lead and trail bytes).
bool text_is_utf8(std::string_view text);

// Makes text typed in a statement (a literal) text of code page cp.  Text
// that is UTF-8 by text_is_utf8 (typed on a UTF-8 terminal, or read from a
// UTF-8 command file) is converted; any other text is taken to be in the
// table's code page already and is left as it is, which is what a command
// file written in that code page, or in 437 for our own tables, holds.
// False when the UTF-8 text holds a character cp cannot hold; text is then
// unchanged.
bool typed_text_to_code_page(std::string& text, int cp);

// Converts text of code page from to code page to into out (a copy when
// they are the same).  False when to cannot hold one of its characters.
bool code_page_convert(std::string_view text, int from, int to, std::string& out);
