// HELP: the list of statements with a one-line syntax each, and for one
// statement its full syntax and an example.
//
// The texts are data: one HelpEntry per statement in the table below, and
// one function that picks and prints them.  Every example runs as written
// on the sample database that examples/sample.sql builds (the tables cust,
// product and orders, the view bigorders); a test runs each one there, so
// an example that no longer works fails the suite.  Lines are at most 78
// characters, the width of the screen the program was made for.
//
// HELP reads its words up to a ';' or the end of the line, so that `help`
// typed alone at the prompt answers at once instead of waiting for a ';'.
#include "statements/help.hpp"

#include <cstdio>

#include "limits.hpp"
#include "platform/console.hpp"
#include "session/input.hpp"
#include "statements/handlers.hpp"

namespace {

// The reader delivers a line end read from a script as this code.
constexpr int script_newline = 8;

// The order of the entries is the order in which HELP; and a group such as HELP CREATE print them.
// A topic must match what normalise_words makes of typed text, so it needs capitals and single
// blanks between its words; one with a small letter in it could not be found. full_help puts its
// own heading straight after details, which is why that text has to end its last line itself. A
// new entry needs nothing more than a row here, since the functions below all loop over the table.
constexpr HelpEntry entries[] = {
    {"SELECT", "SELECT [DISTINCT] items FROM tables [WHERE condition] ... ;",
     R"(SELECT [DISTINCT] item {, item} FROM table [alias] {, table [alias]}
       [WHERE condition] [REDIRECTTO file]
       [UNION SELECT ... FROM ... [WHERE condition]]
       [GROUP BY column {, column} [HAVING condition]]
       [ORDER BY column [DESC] {, column [DESC]}] ;

  item        * or a column (alias.column in a join), arithmetic with
              + - * / over numbers and numeric columns, or SUM, AVG, MIN,
              MAX, COUNT ( [DISTINCT] column ) and COUNT(*); a name after
              an item is its heading (without AS)
  condition   comparisons = <> != < <= > >= joined by AND, OR, NOT and
              parentheses; x BETWEEN a AND b; x [NOT] IN (list or SELECT);
              x [NOT] LIKE 'pattern' (% any text, _ one character);
              x IS [NOT] NULL; [NOT] EXISTS (SELECT ...);
              x = ANY (SELECT ...), x > ALL (SELECT ...) and the like
  REDIRECTTO  the result goes to a file: a name gets .txt, a 'quoted'
              name is taken as written
  A date is written '12/31/1993'; a two-digit year means 19YY.  UNION
  keeps repeated rows; both queries give columns of equal type and width.
)",
     R"(SELECT name, region FROM cust WHERE region = 'North' ORDER BY name;
SELECT c.name, SUM(o.amount) total FROM cust c, orders o
       WHERE c.id = o.cust GROUP BY c.name ORDER BY total DESC;
)"},
    {"INSERT", "INSERT INTO table [column, ...] VALUES (value, ...) | SELECT ... ;",
     R"(INSERT INTO table [column {, column}] VALUES (value {, value}) ;
INSERT INTO table [column {, column}] SELECT item {, item} FROM ... ;

  value   'text', a number, a date as '12/31/1993', or NULL
  The columns are listed without parentheses; without them the values
  fill every column in table order.  A column left out is NULL (a NOT
  NULL column cannot be left out).  NOT NULL and UNIQUE are checked, and
  every index of the table gets the new row.  The query may have WHERE,
  but no GROUP BY, ORDER BY or UNION.
)",
     R"(INSERT INTO product VALUES ('CHI09', 'Wood chisel', 8.40);
INSERT INTO cust id, name VALUES (11, 'Larch Lane Stores');
)"},
    {"UPDATE", "UPDATE table SET column = value, ... [WHERE condition] ;",
     R"(UPDATE table SET column = value {, column = value} [WHERE condition] ;

  value   'text', a number, NULL, a column, arithmetic over numbers and
          numeric columns (price * 1.1), or (SELECT ...): the first
          column of the subquery's first row
  Without WHERE every row changes.  UNIQUE is checked, and the indexes
  of the changed columns follow the new values.
)",
     R"(UPDATE product SET price = price * 1.1 WHERE code = 'HAM01';
UPDATE cust SET region = 'North' WHERE region = 'East';
)"},
    {"DELETE", "DELETE FROM table [WHERE condition] ;",
     R"(DELETE FROM table [alias] {, table [alias]} [WHERE condition] ;

  Removes the rows of the first table that meet the condition; further
  tables may be named for the condition to join with.  Without WHERE
  every row goes.  The table file is packed at once (the rows are gone,
  not only marked) and its indexes are rebuilt.
)",
     R"(DELETE FROM orders WHERE qty < 3;
)"},
    {"CREATE TABLE", "CREATE TABLE name (column type [NOT NULL] [UNIQUE], ...) ;",
     R"(CREATE TABLE name (column type [NOT NULL] [UNIQUE] {, column type ...}
                   [, UNIQUE (column {, column})]) ;

  type   CHAR(n) or CHARACTER(n)      text of n characters, 1 to 254
         NUMERIC(p), NUMERIC(p,s)     p places, s of them decimals (up to
         DECIMAL(p,s), DEC(p,s)       15); without a size 5 places
         INTEGER or INT               10 places
         SMALLINT                     5 places
         REAL                         10 places, 2 decimals
         FLOAT(n)                     n places, 9 decimals
         DOUBLE PRECISION             10 places, 3 decimals
         DATE, LOGICAL
  The table is the file name.dbf, with its dictionary name.sqd.  The
  columns marked UNIQUE, after their type or in the closing UNIQUE list
  (NOT NULL columns, named as in their definitions), form one rule
  together: no two rows may agree in all of them.
)",
     R"(CREATE TABLE note (id NUMERIC(4) NOT NULL UNIQUE, txt CHAR(40), d DATE);
INSERT INTO note VALUES (1, 'first note', '12/22/2026');
)"},
    {"CREATE INDEX", "CREATE INDEX name ON table (column) ;",
     R"(CREATE INDEX name ON table (column) ;

  Builds the index file name.ndx over one column of the table and notes
  it in the table's dictionary, so that INSERT, UPDATE, DELETE and IMPORT
  keep it up to date.
)",
     R"(CREATE INDEX custname ON cust (name);
)"},
    {"CREATE VIEW", "CREATE VIEW name [(column, ...)] AS SELECT ... ;",
     R"(CREATE VIEW name [(column {, column})] AS SELECT ... ;

  Stores the query in the file name.vie.  A view is used like a table in
  the FROM list of a query, and its rows are made afresh by every
  statement that reads it.  The column list renames the query's items.
  INSERT, UPDATE, DELETE and IMPORT refuse a view.  The query text may
  be up to 999 characters long.
)",
     R"(CREATE VIEW north (num, cname) AS SELECT id, name FROM cust
       WHERE region = 'North';
SELECT * FROM north;
)"},
    {"CREATE CLONE", "CREATE CLONE name AS SELECT ... ;",
     R"(CREATE CLONE name AS SELECT ... ;

  Makes a new table of the result of a query (with its GROUP BY, HAVING
  and ORDER BY; no UNION): a column for each item, named by its heading
  and sized like its column (an aggregate or arithmetic 5 places wider),
  and a row for each row of the result.
)",
     R"(CREATE CLONE regions AS SELECT region, COUNT(*) n FROM cust
       GROUP BY region;
SELECT * FROM regions;
)"},
    {"DROP TABLE", "DROP TABLE name ;",
     R"(DROP TABLE name ;

  Deletes an empty table: its file, its dictionary and the index files
  that the dictionary names.  A table that holds rows is refused; empty
  it first with DELETE FROM name;.
)",
     R"(DELETE FROM orders;
DROP TABLE orders;
)"},
    {"DROP INDEX", "DROP INDEX name ON table ;",
     R"(DROP INDEX name ON table ;

  Deletes the index file and its note in the table's dictionary.
)",
     R"(DROP INDEX ordcust ON orders;
)"},
    {"DROP VIEW", "DROP VIEW name ;",
     R"(DROP VIEW name ;

  Deletes the view file name.vie; no table is touched.
)",
     R"(DROP VIEW bigorders;
)"},
    {"CHECK TABLE", "CHECK TABLE table ;",
     R"(CHECK TABLE table ;

  Reads the table and every index its dictionary names, and reports what
  disagrees: a record count the file length does not bear out, a record
  its index cannot find, a key out of order, of a deleted record or not
  its record's value.  Nothing is changed.  REINDEX mends the indexes.
)",
     R"(CHECK TABLE orders;
)"},
    {"REINDEX", "REINDEX table ;",
     R"(REINDEX table ;

  Builds every index of the table afresh from its rows.  Each is built
  aside and takes the index's place only once it is complete.
)",
     R"(REINDEX orders;
)"},
    {"STRUCT", "STRUCT table [REDIRECTTO file] ;",
     R"(STRUCT table [REDIRECTTO file] ;

  Lists the columns of a table: type, width, decimal places, NOT NULL,
  UNIQUE and the index that serves each.  REDIRECTTO writes the list to a
  file: a name gets .def, a 'quoted' name is taken as written.
)",
     R"(STRUCT orders;
)"},
    {"IMPORT", "IMPORT file REDIRECTTO table [FORMAT CSV] ;",
     R"(IMPORT file REDIRECTTO table [FORMAT CSV] ;

  Appends the rows of a data file to the table.  A file name gets .dat, a
  'quoted' name is taken as written.  One line per row, the values in
  column order separated by commas: text, dates and logicals in quotes
  ('...' or "..."), numbers bare, an empty or blank value NULL.  A value
  holding a comma or a quote cannot come in, and the last line needs its
  line end.  NOT NULL and UNIQUE are checked; the indexes get the rows.
  A CSV file (name.csv, a 'quoted' name ending in .csv, or any file with
  FORMAT CSV) starts with a header line naming columns in any order and
  letter case; a column it leaves out is NULL, and so is an empty field.
  Fields in double quotes may hold commas, doubled quotes and line ends.
  Dates may be YYYY-MM-DD, logicals TRUE, FALSE, YES or NO as well.  A
  refused row is named by its row and line; the rows before it stay.
)",
     R"(CREATE TABLE custcopy (id NUMERIC(4), name CHAR(20), region CHAR(8),
       since DATE);
EXPORT cust REDIRECTTO custs;
IMPORT custs REDIRECTTO custcopy;
EXPORT cust REDIRECTTO cust.csv;
IMPORT cust.csv REDIRECTTO custcopy;
)"},
    {"EXPORT", "EXPORT table REDIRECTTO file [FORMAT CSV] ;",
     R"(EXPORT table REDIRECTTO file [FORMAT CSV] ;

  Writes every row of the table to a data file in the form IMPORT reads:
  one line per row, the values in column order separated by commas, text,
  dates and logicals in quotes, dates as MM/DD/YY.  A file name gets .dat,
  a 'quoted' name is taken as written.  A CSV file (name.csv, a 'quoted'
  name ending in .csv, or any file with FORMAT CSV) gets a header line of
  the column names, then one record per row: fields holding a comma, a
  quote or a line end in double quotes, dates as YYYY-MM-DD, NULL empty.
)",
     R"(EXPORT product REDIRECTTO prods;
EXPORT product REDIRECTTO 'prices.txt' FORMAT CSV;
)"},
    {"COPYOUT", "COPYOUT file ;   or   COPYOUT ;",
     R"(COPYOUT file ;
COPYOUT ;

  From now on the result of every query goes to the file (named as typed,
  no extension added), which holds the latest result only.  COPYOUT ;
  sends results to the screen again.
)",
     R"(COPYOUT result;
SELECT * FROM product;
COPYOUT;
)"},
    {"COPYALL", "COPYALL file ;   or   COPYALL ;",
     R"(COPYALL file ;
COPYALL ;

  From now on the statements as they are read and their results are
  added to the end of the file, and results no longer appear on the
  screen.  COPYALL ; ends the log.
)",
     R"(COPYALL session;
SELECT * FROM cust WHERE id < 3;
COPYALL;
)"},
    {"DATEFORMAT", "DATEFORMAT 'format' ;",
     R"(DATEFORMAT 'format' ;

  How dates are shown: DD, MM and YY or YYYY in any order, with any
  separators ('MM/DD/YY' at the start).  Dates are still typed as
  '12/31/1993'.
)",
     R"(DATEFORMAT 'DD.MM.YYYY';
SELECT name, since FROM cust;
)"},
    {"STOPSCREEN", "STOPSCREEN ON | OFF ;",
     R"(STOPSCREEN ON | OFF ;

  ON (as at the start): a result on the screen stops after each screenful
  until a key is pressed; ESC ends it there.  OFF: results run through.
)",
     R"(STOPSCREEN OFF;
)"},
    {"FORMAT", "FORMAT TABLE | CSV | JSON | MARKDOWN ;",
     R"(FORMAT TABLE | CSV | JSON | MARKDOWN ;

  The form of every later query result, wherever it goes.  TABLE (as at
  the start): the aligned display.  CSV: a header line of the headings,
  then one record per row, fields quoted where they must be.  JSON: one
  array of objects keyed by the headings; numbers are numbers, NULL is
  null.  MARKDOWN: a pipe table.  CSV and JSON write dates as YYYY-MM-DD.
  Outside TABLE the rows come without blank lines or a row count; the
  count goes to the statement messages when those go elsewhere.  The
  --format option of the command line chooses the form too.
)",
     R"(FORMAT CSV;
SELECT id, name FROM cust WHERE region = 'North';
FORMAT TABLE;
)"},
    {"DOS", "DOS command",
     R"(DOS command

  Runs the rest of the line as a command of the system's shell and waits
  for it to end.  No ';' is needed: one would be part of the command.
)",
     R"(DOS ls -l *.dbf
)"},
    {"EDIT", "EDIT file ;",
     R"(EDIT file ;

  Opens the file in the editor named on the first line of the file
  edit.fil in the working directory.  The file run holds the statement
  typed last at the prompt: EDIT run; and then @run runs it again.
)",
     R"(EDIT run;
)"},
    {"@", "@file",
     R"(@file

  Runs the statements of a script file, showing them as they run, and
  then goes on after the name.  A name holding blanks is quoted:
  @'my file.sql'.  A failing statement ends the script; scripts may run
  scripts.
)",
     R"(DOS echo "SELECT * FROM product;" > prices.sql
@prices.sql
)"},
    {"HELP", "HELP [statement] ;",
     R"(HELP [statement] ;

  HELP; lists the statements.  HELP with the name of a statement (HELP
  SELECT;, HELP CREATE INDEX;) shows its syntax and an example; HELP
  CREATE; lists the CREATE statements.  At the end of a line the ';' may
  be left out.
)",
     R"(HELP CREATE INDEX;
)"},
    {"EXIT", "EXIT ;",
     R"(EXIT ;

  Ends the program, as the end of the input does.  At a terminal .quit
  and .exit end it too.
)",
     R"(EXIT;
)"},
};

// Every code up to 32 counts as a blank, tabs and control characters included. The cast matters
// where char is signed: without it a letter from 128 up would be negative and would pass for a
// blank.
bool is_blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Changes the 26 ASCII letters and nothing else, whatever the locale: 's' is 115, and 115 - 97 +
// 65 gives 83, 'S'. Bytes from 128 up pass through as they are.
char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The words in upper case, one blank between them.  A word starting with
// '@' is the include marker, whatever name follows it.
std::string normalise_words(std::string_view text) {
    // Grows by whole words: a blank, a tab and small letters as in " create \t index " come out as
    // "CREATE INDEX", the form the topics have. Text of nothing but blanks leaves it empty, which
    // help_text takes as a request for the list.
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i])) ++i;
        // Blanks at the end of the text lead here. Going on instead would add a separator with no
        // word after it and then read text[i] past the end.
        if (i == text.size()) break;
        // The separator goes in before a word, not after it, so the result neither starts nor ends
        // with a blank.
        if (!out.empty()) out += ' ';
        // "@prices.sql" becomes "@" and so equals the topic of that entry; kept whole, it would
        // match no topic, because the character after '@' would not be a blank.
        if (text[i] == '@') {
            out += '@';
            while (i < text.size() && !is_blank(text[i])) ++i;
            // i already stands on a blank or at the end, so the next round goes on from there, and
            // any words after the name are still added.
            continue;
        }
        // Copies up to the next blank without looking at punctuation: a quote or a comma stays
        // part of its word.
        for (; i < text.size() && !is_blank(text[i]); ++i) out += upper_ascii(text[i]);
    }
    return out;
}

// True when the words begin with all the words of topic.
bool starts_with_topic(std::string_view words, std::string_view topic) {
    // substr cuts at the end of words, so words shorter than the topic just compare unequal. The
    // second test demands a word boundary: "CREATE INDEX ON T" has a blank after the 12 characters
    // of "CREATE INDEX" and matches, while "CREATE INDEXES" has an 'E' there and does not. The
    // size is compared first because words[topic.size()] may be read only when words is longer
    // than the topic.
    return words.substr(0, topic.size()) == topic &&
           (words.size() == topic.size() || words[topic.size()] == ' ');
}

// With no blank, find gives npos and substr then returns all the words. The result is a view into
// the argument, whose characters must outlive it.
std::string_view first_word(std::string_view words) { return words.substr(0, words.find(' ')); }

// Builds the answer to HELP without words: a heading, the summary of each entry indented by two
// blanks, and the closing notes. It is made afresh at each call from the table, so it cannot fall
// behind the entries.
std::string statement_list() {
    std::string out = "\nStatements (HELP and a name, as in HELP SELECT;, shows one in full):\n\n";
    for (const HelpEntry& e : entries) {
        out += "  ";
        out += e.summary;
        out += '\n';
    }
    out +=
        "\nA statement ends with ';' (DOS and @file end with their line).  Words may be\n"
        "typed in any letter case; text after -- on a line is a comment.\n";
    return out;
}

// Joins details, copied unchanged, and the example, copied line by line so that each line can be
// indented.
std::string full_help(const HelpEntry& e) {
    std::string out = "\n";
    out += e.details;
    // details has ended its own line, so the first '\n' here makes the blank line above the
    // heading.
    out += "\nExample:\n";
    std::string_view example = e.example;
    while (!example.empty()) {
        // For "EXIT;\n" end is 5: the line "EXIT;" is copied, 6 characters are removed, and the
        // empty rest ends the loop.
        const size_t end = example.find('\n');
        out += "  ";
        // When end is npos this takes all that is left, so a last line without '\n' is still
        // printed, and the next statement gives it its line end.
        out += example.substr(0, end);
        out += '\n';
        // Needed before the removal below: npos + 1 wraps to 0, nothing would be removed, and the
        // loop would add the same line for ever.
        if (end == std::string_view::npos) break;
        example.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace

// The span and the views in its entries point into constants that last as long as the program, so
// a caller may keep them.
std::span<const HelpEntry> help_entries() { return entries; }

// The tries run from the most exact to the least, and the first that yields text decides the
// answer. Nothing is printed here, which lets a test compare the returned string.
std::string help_text(std::string_view typed) {
    const std::string words = normalise_words(typed);
    if (words.empty()) return statement_list();
    // The longest name the words start with: HELP DROP INDEX x is DROP INDEX.
    const HelpEntry* best = nullptr;
    // No topic in the table now starts with all the words of another, so at most one entry fits
    // and the size test has nothing to choose. It would count if, say, a plain CREATE were added;
    // that entry would also take HELP CREATE away from the group list below.
    for (const HelpEntry& e : entries) {
        if (starts_with_topic(words, e.topic) && (!best || e.topic.size() > best->topic.size()))
            best = &e;
    }
    // Must come before the group search, or HELP DROP INDEX would list every DROP statement
    // instead of explaining the one named.
    if (best != nullptr) return full_help(*best);
    std::string group;
    // Reached when no full topic fits, which is the case for CREATE, DROP or CHECK alone or with
    // an unknown second word: "CREATE FOO" lists the four CREATE lines. A one-word topic cannot
    // turn up here, because its first word would have matched above.
    for (const HelpEntry& e : entries) {
        if (first_word(e.topic) != first_word(words)) continue;
        group += "  ";
        group += e.summary;
        group += '\n';
    }
    if (!group.empty()) return "\n" + group;
    // The words are shown as normalised, so "help foo" answers "No help for FOO."
    return "\nNo help for " + words + ".  HELP; lists the statements.\n";
}

// Collects the typed words, has help_text choose the answer and writes it out. Characters are read
// one by one instead of as tokens so that the end of the line can be seen.
int help_statement() {
    // The words up to the ';' or the end of the line; '@' is read as a
    // character here, not as the start of an include.
    std::string typed;
    for (;;) {
        // Kept as an int so that the test for zero or less sees the code before it is narrowed to
        // a char.
        const int c = get_literal_char();
        // The character that ends the loop has been read and is not stored. script_newline needs
        // its own test: its code 8 would otherwise be taken as one more blank, and HELP in a
        // script would read on into the next line.
        if (c <= 0 || c == ';' || c == '\n' || c == '\r' || c == script_newline) break;
        // Beyond console_line_size characters the rest is read but dropped: typed stays bounded,
        // and the tail of a long line is not left to be read as the next statement.
        if (typed.size() < static_cast<size_t>(console_line_size)) typed += static_cast<char>(c);
    }
    const std::string text = help_text(typed);
    // The help goes to the stream screen() gives, not to settings().query_output, where the other
    // handlers write messages such as "Table dropped".
    std::FILE* out = screen();
    // Written by length and not as a format string, because the texts, and the words echoed from
    // the user, may hold '%', as the LIKE lines of SELECT do.
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    // An unknown topic is an answer too: it sets no error and counts as success.
    return 1;
}
