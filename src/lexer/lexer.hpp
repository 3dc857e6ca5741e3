// The SQL lexer: token codes, the lexer's record and its operations.
//
// The lexer turns the character stream of the input reader into tokens.
// Every parser reads tokens through peek_token (look, keep pending) and
// next_token (consume), and finds the token's text and value in the
// lexer's record (lexer_state()).  The lexer also does a little parsing itself: OR, AND and
// NOT arrive as the characters '|', '&' and '~'; NOT IN, NOT LIKE and NOT
// EXISTS are single tokens; a comparison followed by ANY or ALL (or
// directly by '(') is one quantified code; IS [NOT] NULL and [NOT] BETWEEN
// are rewritten into plain comparisons by pushing replacement text back
// into the input (push_text).  Parsers never see the words OR, AND, NOT,
// IS or BETWEEN.
//
// This file owns the lexer's record, LexerState: current, pending and
// previous token, token_text, token_value, allow_negative_number, and the
// qualifier that the condition parser fills and the BETWEEN rewrite reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// 16-bit signed code of a token.  Positive codes are single characters
// (their character code); negative codes are operators, token classes,
// keywords and folded forms.
using TokenCode = int16_t;

// ---- single characters (their own codes) ---------------------------------
// Codes 1 to 32 are blanks and never arrive as tokens.  Any character that
// no rule takes is a token of its own code; these are the ones parsers
// test by name.
constexpr TokenCode tok_semicolon = ';';  // 59
constexpr TokenCode tok_comma = ',';      // 44
constexpr TokenCode tok_lparen = '(';     // 40
constexpr TokenCode tok_rparen = ')';     // 41
constexpr TokenCode tok_star = '*';       // 42
constexpr TokenCode tok_plus = '+';       // 43
constexpr TokenCode tok_minus = '-';      // 45 (only when allow_negative_number is off)
constexpr TokenCode tok_dot = '.';        // 46
constexpr TokenCode tok_slash = '/';      // 47
constexpr TokenCode tok_bang = '!';       // 33, a '!' not followed by '='
constexpr TokenCode tok_at = '@';         // 64, left when an include file cannot be opened

// ---- folded logical connectives ------------------------------------------
constexpr TokenCode tok_or = '|';   // 124, from the keyword OR only
constexpr TokenCode tok_and = '&';  // 38, from AND or a typed '&'
constexpr TokenCode tok_not = '~';  // 126, from the keyword NOT only

// ---- comparison operators --------------------------------------------------
constexpr TokenCode tok_lt = -1;  // '<'; also what NOT BETWEEN becomes
constexpr TokenCode tok_le = -2;  // '<='
constexpr TokenCode tok_eq = -3;  // '='; also what IS NULL becomes
constexpr TokenCode tok_ne = -4;  // '<>' or '!='; also what IS NOT NULL becomes
constexpr TokenCode tok_ge = -5;  // '>='; also what BETWEEN becomes
constexpr TokenCode tok_gt = -6;  // '>'

// ---- token classes ---------------------------------------------------------
constexpr TokenCode tok_identifier = -16;  // token_text = first 10 characters
constexpr TokenCode tok_string = -17;      // token_text = contents without quotes (254 max)
constexpr TokenCode tok_number = -18;      // token_text = first 20 characters, token_value

// ---- two-word forms and quantified comparisons ----------------------------
constexpr TokenCode tok_not_like = -53;
constexpr TokenCode tok_eq_any = -58;
constexpr TokenCode tok_eq_all = -59;
constexpr TokenCode tok_ne_any = -60;
constexpr TokenCode tok_ne_all = -61;
constexpr TokenCode tok_not_in = -61;  // NOT IN is <> ALL
constexpr TokenCode tok_le_any = -62;
constexpr TokenCode tok_le_all = -63;
constexpr TokenCode tok_lt_any = -64;
constexpr TokenCode tok_lt_all = -65;
constexpr TokenCode tok_ge_any = -66;
constexpr TokenCode tok_ge_all = -67;
constexpr TokenCode tok_gt_any = -68;
constexpr TokenCode tok_gt_all = -69;
constexpr TokenCode tok_not_exists = -71;  // token_text = "exists"
// NOT BETWEEN, given only while parser_reads_between is on.
constexpr TokenCode tok_not_between = -143;

// ---- keywords (the codes of the keyword table) ----------------------------
// AND, OR and NOT never leave the lexer under their keyword codes (they
// are folded to '&', '|', '~'); IS is rewritten away, and so is BETWEEN
// unless parser_reads_between is on.
constexpr TokenCode tok_and_keyword = -44;
constexpr TokenCode tok_any = -40;
constexpr TokenCode tok_as = -55;
constexpr TokenCode tok_avg = -36;
constexpr TokenCode tok_between = -43;
constexpr TokenCode tok_by = -31;
constexpr TokenCode tok_char = -14;
constexpr TokenCode tok_character = -72;
constexpr TokenCode tok_clone = -20;
constexpr TokenCode tok_convert = -87;
constexpr TokenCode tok_copyall = -103;
constexpr TokenCode tok_copyout = -102;
constexpr TokenCode tok_count = -41;
constexpr TokenCode tok_create = -10;
constexpr TokenCode tok_dateformat = -104;
constexpr TokenCode tok_dec = -88;
constexpr TokenCode tok_decimal = -73;
constexpr TokenCode tok_define = -27;
constexpr TokenCode tok_delete = -11;
constexpr TokenCode tok_desc = -33;
constexpr TokenCode tok_distinct = -81;
constexpr TokenCode tok_dos = -101;
constexpr TokenCode tok_double = -74;
constexpr TokenCode tok_drop = -90;
constexpr TokenCode tok_edit = -57;
constexpr TokenCode tok_exists = -70;
constexpr TokenCode tok_exit = -13;
constexpr TokenCode tok_export = -22;
constexpr TokenCode tok_struct = -26;
constexpr TokenCode tok_float = -76;
constexpr TokenCode tok_from = -8;
constexpr TokenCode tok_group = -48;
constexpr TokenCode tok_having = -49;
constexpr TokenCode tok_help = -24;
constexpr TokenCode tok_insert = -12;
constexpr TokenCode tok_import = -21;
constexpr TokenCode tok_in = -39;
constexpr TokenCode tok_index = -97;
constexpr TokenCode tok_int = -89;
constexpr TokenCode tok_integer = -77;
constexpr TokenCode tok_into = -23;
constexpr TokenCode tok_is = -50;
constexpr TokenCode tok_like = -52;
constexpr TokenCode tok_logical = -95;
constexpr TokenCode tok_max = -38;
constexpr TokenCode tok_min = -37;
constexpr TokenCode tok_not_keyword = -46;
constexpr TokenCode tok_null = -51;
constexpr TokenCode tok_numeric = -78;
constexpr TokenCode tok_off = -100;
constexpr TokenCode tok_on = -98;
constexpr TokenCode tok_or_keyword = -47;
constexpr TokenCode tok_order = -42;
constexpr TokenCode tok_pack = -25;
constexpr TokenCode tok_precision = -75;
constexpr TokenCode tok_real = -79;
constexpr TokenCode tok_redirectto = -91;
constexpr TokenCode tok_select = -7;
constexpr TokenCode tok_set = -34;
constexpr TokenCode tok_show = -28;
constexpr TokenCode tok_smallint = -80;
constexpr TokenCode tok_sort = -30;
constexpr TokenCode tok_stopscreen = -99;
constexpr TokenCode tok_sum = -35;
constexpr TokenCode tok_union = -94;
constexpr TokenCode tok_unique = -45;
constexpr TokenCode tok_table = -56;
constexpr TokenCode tok_update = -19;
constexpr TokenCode tok_using = -29;
constexpr TokenCode tok_values = -84;
constexpr TokenCode tok_view = -54;
constexpr TokenCode tok_where = -9;

// ---- end of input ------------------------------------------------------------
// Returned (and returned again on every further call) once standard input
// has ended with no script file and no pushed text left to read.  The
// statement loop treats it as EXIT when it is the first token of a
// statement; inside a statement it is simply a token no parser accepts,
// so the statement fails and the next one ends the program.  The flag
// input_at_end (session/input.hpp) says the same thing.
constexpr TokenCode tok_end_of_input = -200;

// ---- an over-long string literal ------------------------------------------------
// A quoted string of more than lexer_string_size characters: the lexer has
// recorded error 105 and token_text holds the first lexer_string_size.  No
// parser accepts the token, so the statement fails with that error rather
// than going on with part of the text.
constexpr TokenCode tok_long_string = -201;

// ---- the lexer's record -----------------------------------------------------------
// Room the token texts keep for the whole run (see LexerState).
std::string lexer_reserved_text();

// Everything the lexer remembers between tokens; the Session
// (app/session.hpp) owns the record.  Code that reads other text through
// the lexer in the middle of a statement (a view's stored query) saves the
// record whole and puts it back afterwards.
struct LexerState {
    // The token last read, whether peeked or consumed.
    TokenCode current_token = 0;
    // The token peek_token read and next_token has not yet consumed; 0 =
    // none.  INSERT stores ';' here; CREATE CLONE restores a saved token
    // here.
    TokenCode pending_token = 0;
    // The value current_token had when peek_token was last called from
    // outside the lexer.
    TokenCode previous_token = 0;
    // Text of the last identifier, keyword (as typed), number or string
    // token (single characters and operators leave it unchanged); at most
    // 254.  Its room is reserved once (assign never grows it past it), so
    // the memory watchdog sees nothing of long tokens.
    std::string token_text = lexer_reserved_text();
    // token_text as it was when the last word token began (the left
    // operand of BETWEEN).
    std::string previous_token_text = lexer_reserved_text();
    // Value of the last number token, read like "%d" (sign, digits up to
    // the first other character; a fraction is ignored), held to
    // -32768..32767.
    int16_t token_value = 0;
    // When on (the initial state), a '-' starts a number token; the select
    // item expression parser switches it off while it parses.
    bool allow_negative_number = true;
    // When on, BETWEEN and NOT BETWEEN are not rewritten: they arrive as
    // tok_between and tok_not_between, with the bounds still to be read,
    // so that the condition parser can test a whole left operand (n * 2, a
    // string) against both bounds; the text rewrite could only repeat the
    // operand's last word.  The condition parser switches it on while it
    // parses; off otherwise (reset_lexer_state).
    bool parser_reads_between = false;
    // The table qualifier of the column operand the condition parser
    // parsed last, empty when it had none.  The condition parser sets it;
    // the BETWEEN rewrite repeats it before the left operand; the statement
    // loop empties it at the start of every statement (reset_lexer_state
    // does).
    std::string qualifier;
    // How many IS and BETWEEN rewrites are being read inside one another.
    int rewrite_depth = 0;
    // The last word as typed, before token_text kept its first 10
    // characters (at most 254), so that a name that was cut can be refused.
    std::string typed_word = lexer_reserved_text();
};

// The record of the active session.  The binding only points at a record
// that a Session (or a test program's main) owns and binds; it holds no
// state of its own.
extern LexerState* lexer_state_binding;
inline LexerState& lexer_state() { return *lexer_state_binding; }

// Back to the lexer of a new session: no token read, nothing pending.
void reset_record(LexerState& state);

// ---- operations --------------------------------------------------------------
// Returns the next token and keeps it pending, so the next call of either
// operation returns it again.
TokenCode peek_token();
// Returns the next token and consumes it.
TokenCode next_token();
// 1 when the input continues (after blanks) with word, given in lower case
// and matched in any case, and the word ends there (the next character
// cannot continue a name); the word is then consumed.  Else 0, and every
// letter read is given back as typed, so the input is as it was.
int match_word(std::string_view word);
// Makes text the very next input: get_char delivers its characters, then
// the character that was pending before the push, then the interrupted
// input.  Clears pending_token.  Pushes nest.
void push_text(std::string_view text);
// Inserts source at the front of destination.
void prepend_text(std::string& destination, std::string_view source);
// The [NOT] BETWEEN rewrite, called right after the keyword was read: reads
// "low AND high" and pushes text that the parser reads as the rest of one
// predicate on left (repeated with `qualifier` when that is set).  Returns
// 1, or 0 with error 53 (no AND after the lower bound; error_text = the
// token found).  The word reader makes the current token tok_ge (BETWEEN)
// or tok_eq (NOT BETWEEN), so the parser, which has read x already, reads
//   x BETWEEN lo AND hi      as  x >= lo & x <= hi
//   x NOT BETWEEN lo AND hi  as  x = x & (x < lo OR x > hi)
// The parenthesised OR keeps NOT BETWEEN one predicate between ANDs; x = x
// is true exactly when x is not NULL, which both comparisons need anyway.
// String bounds are re-quoted with '"' (with '\'' when the text holds '"').
int rewrite_between(std::string_view left, bool not_form);
// Per-statement reset of the lexer: no pending token, empty qualifier.
// current_token, token_text and previous_token carry over.
void reset_lexer_state();
// Reads the name of an existing table (FROM, INSERT INTO, UPDATE, STRUCT,
// EXPORT, IMPORT, CREATE INDEX ON, DROP TABLE, DROP INDEX ON): a word, or a
// file name in quotes, which names the file as it is whatever its length
// and characters ("fylk-val", "naturalearth_cities"; a ".dbf" ending is
// taken off).  A word longer than 10 characters is refused with error 187
// and the word in error_text, since its cut would name another file.  true
// with name set; false for any other token, the caller then recording its
// own error (which a recorded 187 keeps from replacing it).  Without
// quoted_allowed a quoted text is no table name (STRUCT, EXPORT, IMPORT and
// DROP take words only).
bool next_table_name(std::string& name, bool quoted_allowed = true);
// The table a quoted file name names: the text without an ending ".dbf"
// (any letter case).  Also for a quoted name qualifying a column.
std::string quoted_table_name(std::string_view file);
// Forgets the pending token only.  The reader calls it (as the
// lookahead_reset hook, session/hooks.hpp) when it throws away the input
// the token was read from.
void clear_pending_token();
