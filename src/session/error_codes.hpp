// The error catalogue: every number a statement reports, by name.
//
// The numbers are what users and their scripts see (the error report, the
// error file), so a number never changes meaning; the code says the name.
// Each line says the situation its number stands for.  The texts are the
// records of messages/dorneng.txt, where several numbers may share one
// record; distinct numbers keep distinct names even then.  Numbers that no
// statement raises at present are left out, and a number outside 1 to
// max_error_number is reported as the catch-all 177 (catch_all_error).
#pragma once

namespace err {

enum Code : int {
    no_memory = 1,                  // memory for the statement or its results is exhausted
    table_not_found = 2,            // no table file of that name, or its fields cannot be read
    view_not_changeable = 6,        // INSERT, UPDATE, DELETE or IMPORT names a view
    file_not_written = 7,           // a file cannot be written in full (full disk, refused write)
    damaged_table = 8,              // a table header's record count disagrees with its file
    duplicate_column_name = 10,     // two columns of a new table have the same name
    too_many_columns = 12,          // a new table has more than 128 columns
    invalid_table_definition = 13,  // the engine refuses a new table (CHAR(0), long record)
    column_not_in_table = 18,       // the qualified table has no column of that name
    column_not_found = 19,          // no table of the FROM list has the column
    unknown_qualifier = 21,         // a qualifier names no table or alias of the query
    condition_too_complex = 22,     // a condition needs more cells, stack or nesting than allowed
    import_file_not_opened = 23,    // IMPORT cannot open its data file
    output_file_not_created = 24,   // the output file of a result cannot be created
    command_file_not_opened = 25,   // a command or script file cannot be opened
    unknown_command = 27,           // the first word starts no statement
    create_name_missing = 28,       // no table or index name in CREATE TABLE or CREATE INDEX
    table_lparen_missing = 29,      // no "(" after the table name of CREATE TABLE
    column_name_missing = 30,       // a column definition does not start with a name
    unknown_data_type = 31,         // the type of a column definition is unknown
    size_not_number = 32,           // a column's width or scale is not a number
    size_expected = 34,             // a sized type not followed by its size in parentheses
    column_too_wide = 35,           // a column wider than 254
    bad_scale = 36,                 // scale above 15, or width below scale plus 2
    size_rparen_missing = 38,       // no ")" after the size of a column
    redirect_name_missing = 40,     // REDIRECTTO followed by neither a name nor a string
    redirect_name_unquoted = 41,    // an unquoted file name with an extension after REDIRECTTO
    column_expected = 43,           // a select item or SET assignment starts with no column
    item_qualifier_alone = 44,      // no column after the qualifier of a select item
    operand_qualifier_alone = 45,   // no column after the qualifier of an operand
    from_table_expected = 46,       // a FROM entry is not a table name
    import_file_expected = 47,      // the data file of IMPORT is not a name
    import_table_expected = 48,     // the table of IMPORT is not a name
    struct_export_table_expected = 49,   // the table of STRUCT or EXPORT is not a name
    update_table_expected = 50,          // the table of UPDATE is not a name
    ambiguous_column = 52,               // an unqualified column is in two tables
    between_without_and = 53,            // BETWEEN without AND after its lower bound
    having_lparen_missing = 54,          // a HAVING aggregate without "("
    having_rparen_missing = 56,          // a HAVING aggregate without ")"
    having_comparison_missing = 57,      // no comparison after the HAVING item
    having_value_not_literal = 58,       // the right side of HAVING is no literal
    result_too_large = 59,               // the rows do not fit the result buffer
    rparen_missing = 60,                 // a closing parenthesis is missing
    bad_operand = 61,                    // an operand is no number, string or column
    by_missing = 62,                     // ORDER or GROUP without BY
    sort_column_missing = 63,            // no column name in ORDER BY or GROUP BY
    transfer_redirect_missing = 64,      // IMPORT or EXPORT without REDIRECTTO
    drop_or_view_name_missing = 66,      // no name after DROP TABLE, DROP VIEW, CREATE VIEW
    view_file_not_created = 67,          // the view file cannot be created
    view_name_has_point = 68,            // a point after the name of CREATE VIEW
    view_as_missing = 69,                // the view's column list is not followed by AS
    view_select_missing = 70,            // the query of CREATE VIEW is no SELECT
    clone_as_missing = 71,               // AS missing in CREATE CLONE
    clone_select_missing = 72,           // SELECT missing after AS in CREATE CLONE
    clone_table_missing = 73,            // no table name after CREATE CLONE
    insert_table_missing = 74,           // no table name after INSERT INTO
    create_kind_missing = 76,            // CREATE without TABLE, INDEX, VIEW or CLONE
    drop_kind_missing = 77,              // DROP without TABLE, INDEX or VIEW
    words_after_end = 80,                // words left where the statement should end
    set_column_missing = 83,             // no column name after SET or its comma
    numeric_too_wide = 84,               // a numeric column 20 or more wide
    clone_number_missing = 85,           // no number in the parentheses of CREATE CLONE
    clone_rparen_missing = 86,           // no ")" after that number
    unexpected_after_from = 87,          // an unexpected word after the FROM list
    comparison_missing = 88,             // a predicate without a proper comparison
    editor_not_started = 89,             // the editor of EDIT cannot be started
    into_missing = 90,                   // INSERT without INTO
    not_null_column_omitted = 91,        // INSERT's column list leaves out a NOT NULL column
    value_kind_mismatch = 92,            // text for a numeric column, or a number for another
    null_into_not_null = 93,             // NULL for a NOT NULL column
    duplicate_unique_values = 94,        // a row repeats the unique values of a stored row
    values_lparen_missing = 95,          // no "(" after VALUES
    value_separator_missing = 96,        // a value followed by neither "," nor ")"
    too_many_values = 97,                // more values than columns
    value_missing = 98,                  // a value missing, or no literal or NULL
    value_is_name = 99,                  // a value is a name
    query_column_mismatch = 100,         // a query column does not fit its target's type
    too_many_query_columns = 101,        // the query has more columns than the column list
    set_missing = 102,                   // SET missing in UPDATE
    equals_missing = 103,                // no "=" after the column in SET
    update_value_mismatch = 104,         // the new value's type does not fit the column
    string_too_long = 105,               // a quoted string longer than the widest column
    number_compared_with_text = 106,     // a number compared with a value of another kind
    in_element_mismatch = 107,           // an IN element or subquery column of the other kind
    definition_separator_missing = 108,  // no "," or ")" after a column or UNIQUE entry
    delete_from_missing = 109,           // DELETE without FROM
    unique_lparen_missing = 110,         // no "(" after UNIQUE
    unique_column_unknown = 111,         // a UNIQUE entry names no column of the table
    unique_end_missing = 112,            // no ")" closing the columns after the UNIQUE list
    unique_column_nullable = 113,        // a UNIQUE column not declared NOT NULL
    not_without_null = 114,              // NOT without NULL in a column definition
    float_too_wide = 115,                // a FLOAT value too wide for its field even as exponent
    item_arithmetic_on_text = 117,       // arithmetic over a column that is not numeric
    item_without_column = 118,           // a select item without any column
    view_columns_malformed = 119,        // the column list of CREATE VIEW is not closed
    mixed_aggregates = 121,              // aggregates mixed with columns not grouped
    condition_arithmetic_on_text = 122,  // a non-numeric column in an arithmetic expression
    arithmetic_operand_bad = 123,        // an arithmetic operand is no number or column
    from_missing = 124,                  // FROM does not follow the select list
    aggregate_rparen_missing = 125,      // an aggregate's ")" is missing
    aggregate_lparen_missing = 126,      // an aggregate name not followed by "("
    view_too_many_items = 127,           // more select items than view column names
    view_too_few_items = 128,            // fewer select items than view column names
    view_not_built = 129,                // a view named in the statement cannot be built
    view_not_found = 130,                // DROP VIEW of a name without a view file
    drop_table_not_found = 131,          // DROP TABLE of a name without a table file
    table_not_empty = 132,               // DROP TABLE of a table that holds rows
    dictionary_not_written = 133,        // a table's dictionary file cannot be written
    sort_qualifier_alone = 134,          // no column after a qualifier in ORDER or GROUP BY
    sort_column_not_selected = 135,      // an ORDER, GROUP or HAVING column not selected
    view_exists = 136,                   // CREATE VIEW of a name that has a view file
    table_exists = 137,                  // a table of that name exists already
    not_without_predicate = 138,         // NOT before none of IN, LIKE, EXISTS, NULL ...
    union_select_missing = 142,          // UNION not followed by SELECT
    union_columns_differ = 143,          // the columns of the two UNION blocks differ
    update_null_into_not_null = 144,     // UPDATE sets a NOT NULL column to NULL
    value_not_stored = 145,              // the storage engine refuses a value
    bad_logical_value = 146,             // a logical value not Y, N, T, F or ?
    unknown_field_type = 147,            // a field of the table file has an unknown type
    values_or_select_missing = 148,      // INSERT without VALUES or SELECT
    table_is_script = 149,               // no table file, but a script of that name
    index_on_missing = 151,              // CREATE INDEX without ON after the index name
    index_table_not_opened = 152,        // CREATE INDEX cannot open the table file
    index_lparen_missing = 153,          // CREATE INDEX without "(" after the table name
    index_column_missing = 154,          // no column name inside CREATE INDEX's parentheses
    index_column_unknown = 155,          // the table has no column of the index's name
    index_rparen_missing = 156,          // no ")" after the column of CREATE INDEX
    index_end_missing = 157,             // CREATE INDEX does not end after ")"
    index_file_not_created = 158,        // the index file cannot be created
    index_file_not_opened = 159,         // the new index file cannot be opened
    drop_index_not_found = 162,          // DROP INDEX without a name, or of no index file
    drop_index_on_missing = 163,         // DROP INDEX without ON after the index name
    drop_index_table_missing = 164,      // DROP INDEX without a table name after ON
    index_not_in_dictionary = 165,       // the table's dictionary names no such index
    index_file_not_deleted = 166,        // the index file cannot be deleted
    condition_index_not_opened = 167,    // a condition column's index file cannot be opened
    bad_computed_item = 168,             // a computed select item is no valid expression
    clone_not_opened = 169,              // the table made by CREATE CLONE cannot be opened
    clone_value_refused = 170,           // a field of the new table refuses a query value
    delete_mark_failed = 171,            // DELETE cannot mark a row deleted
    stopscreen_switch_missing = 172,     // STOPSCREEN without ON or OFF
    bad_date_comparison = 173,           // a date compared with no date or an invalid one
    table_index_unusable = 174,          // an index file the dictionary names cannot be used
    set_subquery_lparen_missing = 175,   // a subquery as SET value without "("
    set_subquery_rparen_missing = 176,   // the subquery of SET is not closed by ")"
    statement_failed = 177,              // any failure without a number of its own (the catch-all)
    table_version_unreadable = 178,      // a table file of a version (or kind) that is not read
    field_type_unreadable = 179,         // a field of the table file has a type that is not read
    table_not_writable = 180,   // a change to a table of a layout that is read but not written
    format_name_unknown = 181,  // FORMAT (or IMPORT/EXPORT's FORMAT) names no known form
    csv_header_column_unknown = 182,   // a CSV header names no column of the table
    csv_header_column_repeated = 183,  // a CSV header names one column twice
    csv_quote_malformed = 184,         // a CSV quote left open, or text after a closing quote
    text_not_in_code_page = 185,       // a typed character the table's code page cannot hold
    table_read_only = 186,             // a change to a table whose file is read-only
    table_name_too_long = 187,         // an unquoted table name longer than a name holds
    table_locked = 188,                // another process kept the table locked past the wait
    statement_interrupted = 189,       // Ctrl-C stopped the statement between two rows
    statement_undone = 190,            // (warning) an unfinished statement on a table was undone
    table_needs_repair = 195,          // a change to a table marked as having a damaged index
    clone_memo_too_long = 208,         // CREATE CLONE: a memo's text is wider than a new column
};

}  // namespace err
