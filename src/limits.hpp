// Every fixed size of the system, in one place, each with the reason for
// its value.  Sections are kept per subsystem; add new limits to the
// section of the code that owns them.
#pragma once

// ---- console and statement loop ----------------------------------------
// Longest path or file name setting kept (error file, COPYOUT file ...).
constexpr int max_setting_name = 131;
// error_text holds at most this many characters (the offending name).
constexpr int max_error_text = 80;
// Record size of the message file: 78 bytes of text and 3 for a line end.
constexpr int message_record_size = 81;
constexpr int message_text_size = 78;
// Highest error number; beyond it (and below 1) is the catch-all, 177,
// which the numbers after it leave in its place.
constexpr int max_error_number = 208;
constexpr int catch_all_error = 177;
// The watchdog tolerates this many bytes held beyond the start-up figure.
constexpr long memory_slack = 2000;
// The screen assumed when the terminal does not report its size (or the
// output is no terminal): the size of a PC's text screen and of a
// terminal emulator's first window.
constexpr int default_screen_columns = 80;
constexpr int default_screen_lines = 24;
// Banner lines are 78 characters: with the line end they fit an 80-column screen.
constexpr int banner_width = 78;
// Rows of '*' framing an error report on the screen.
constexpr int report_rule_width = 75;

// ---- input reader --------------------------------------------------------
// A console line holds 132 characters, its newline included; one more is
// "line too long" and the line is typed again.
constexpr int console_line_size = 132;
// An '@' include name keeps at most this many characters.
constexpr int include_name_size = 132;
// The echo of a script comment shows at most this much of its line.
constexpr int script_comment_size = 131;
// Statements the line editor's history keeps (in memory and in its file):
// months of typing, and a file still read in a moment at start-up.
constexpr int history_size = 1000;
// Include files open inside one another at most this deep: far beyond any
// real script, but a script that includes itself ends with error 25 long
// before it has used up the host's file handles.
constexpr int max_include_depth = 1000;

// ---- lexer ---------------------------------------------------------------
// A word keeps its first 10 characters: names count in 10 characters.
constexpr int lexer_word_size = 10;
// A number keeps its first 20 characters (a 19-digit numeric and its sign).
constexpr int lexer_number_size = 20;
// A string literal holds at most 254 characters, the widest character
// column; a longer one is refused (error 105), never stored in part.
constexpr int lexer_string_size = 254;
// Rewrites nested inside the operands of a rewrite (IS within IS, BETWEEN
// within a BETWEEN bound) stop here, so malformed input cannot recurse deep.
constexpr int lexer_rewrite_depth = 4;

// ---- storage engine ------------------------------------------------------
// Handle slots the statement loop asks for: tables and indexes open at once.
constexpr int engine_handle_slots = 15;
// Handle stored by an open operation that failed.
constexpr unsigned char bad_handle = 255;
// A table has 1 to 128 fields: the dBASE III limit, which other tools expect.
constexpr int dbf_max_fields = 128;
// Memo text as the engine shows a field (dbf_get_field_text): a character
// field of this width, the widest one a column may have.
constexpr int dbf_memo_text_width = 254;
// The statements see a memo column as a character column as wide as the
// table's longest memo, at least dbf_memo_text_width, so that conditions,
// sorting and copies see the whole text; a memo longer than this limit is
// seen up to it.
constexpr int memo_column_limit = 32767;
// The aligned display shows at most this much of a memo, as dBASE's
// MEMOWIDTH does by default; the other result forms get all of it.
constexpr int memo_display_width = 50;
// Widest character field a new table may have.
constexpr int dbf_max_char_length = 254;
// Widest numeric field and most decimals of a new table (a double shows
// about 15 significant digits).
constexpr int dbf_max_numeric_length = 19;
constexpr int dbf_max_decimals = 15;
// Widest field a table file can describe (its one length byte): a table made
// from the fields of another program's table keeps them, up to this width.
constexpr int dbf_max_field_length = 255;
// Longest record a new table may have (deletion flag included).
constexpr int dbf_max_record_length = 4000;
// Bytes of records fetched per read while a table is scanned in order, and
// after a jump to a record out of sequence (an index lookup wants one).
constexpr int dbf_block_bytes = 65536;
constexpr int dbf_jump_bytes = 4096;
// Longest character index key: four keys still fit a 512-byte index page.
constexpr int ndx_max_key_length = 100;
// Longest index key expression: the header's 221-byte field with its NUL.
constexpr int ndx_max_expression = 220;
// Page buffers an open index asks for, and the fewest it works with:
// insertion and deletion hold a page, its parent and a sibling at once.
constexpr int ndx_cache_capacity = 5;
constexpr int ndx_cache_minimum = 3;
// Pages the cache of an index may grow to during a batch (16 MB): enough
// for every page of an index over some million rows, so that a statement
// that changes keys all over it writes each page once.
constexpr int ndx_batch_cache_pages = 32768;
// Bytes of old record images an UPDATE keeps, to take its rows back when
// its index pages cannot be written, before it writes the pages it has.
constexpr int update_image_bytes = 16 << 20;

// ---- query engine --------------------------------------------------------
// A condition program holds at most a million cells (one more is kept for
// the final END), grown as it is compiled: some 160,000 IN values or
// subquery rows at six cells each, more than any real list or subquery row
// area gives, while a runaway statement stops at some 100 MB, not at the
// end of memory.
constexpr int query_program_cells = 1000000;
// The condition machine's value stack: 20 entries (a parse-time check refuses deeper programs).
constexpr int query_stack_entries = 20;
// The progress indicator prints one dot per this many candidate combinations.
constexpr int query_candidates_per_dot = 1000;
// Parentheses and NOTs nest at most this deep in a condition or a select
// item: the parsers recurse once per level, and no real condition comes
// near it.
constexpr int query_nesting_depth = 150;
// An uncorrelated subquery whose rows take at most this many bytes has
// its values spliced into the enclosing program as constants; a larger
// result is read where it lies, in memory or in its work file.
constexpr int subquery_splice_bytes = 5000;
// A subquery keeps in memory this share (1/n) of the rows a SELECT would
// before the rest go to a work file: its rows live beside the enclosing
// blocks' and are collected again for each outer row when correlated.
constexpr int subquery_spill_share = 4;
// Subqueries nest at most this deep: each level is parsed and run by recursion.
constexpr int subquery_nesting_depth = 32;

// ---- statements: table definitions and the data dictionary --------------
// Names of tables, columns, views and indexes count in their first 10 characters.
constexpr int max_name_length = 10;
// A table has at most 128 columns (the table header's field limit).
constexpr int max_table_columns = 128;
// Dictionary record: 1-byte not_null + 11-byte index_name + 1-byte unique_group.
constexpr int sqd_index_name_size = 11;
constexpr int sqd_record_size = 1 + sqd_index_name_size + 1;
// The dictionary file: one record per possible column, 128 x 13 bytes.
constexpr int sqd_file_size = max_table_columns * sqd_record_size;
// Length of a dictionary of the earlier format, recognised only to refuse it.
constexpr int sqd_old_format_size = 256;
// unique_group of a column declared UNIQUE in its own definition.
constexpr int unique_on_column = 99;
// The widest numeric column: 19 characters.
constexpr int max_numeric_width = 19;
// Widest character column a size clause may give.
constexpr int max_column_width = 254;
// Most decimal places a scale may give.
constexpr int max_column_scale = 15;

// ---- statements: SELECT, result buffer and display ------------------------
// The display builds each line in a buffer of this many characters; more is dropped.
constexpr int max_display_line = 1000;
// A computed select item's result text holds at most this many characters.
constexpr int computed_text_size = 30;
// Slot bytes added after an aggregate's or a computed item's column text.
constexpr int aggregate_tail = 5;

// ---- catalog: IMPORT, EXPORT and views ------------------------------------
// A data file's name keeps at most 15 characters (an 8.3 name with a drive
// and a short directory).
constexpr int data_file_name_size = 15;
// IMPORT keeps at most this many characters of a value (one console line
// and its line end), or the column's width when that is wider.
constexpr int import_value_size = 133;
// A CSV field keeps at most this many characters: one more than the widest
// field a table can have, so that a longer value is known to be too long
// without holding all of it.
constexpr int csv_field_keep = 256;
// The longest memo text IMPORT stores (a memo holds more than any field).
constexpr int import_memo_size = 65535;
// A view file is read back in one piece of at most this many characters.
constexpr int max_view_text = 999;
// A view's column list holds at most 31 names.
constexpr int max_view_columns = 31;
// A SELECT's result rows beyond memory go to a work file.  Each row held
// in memory is counted for its bytes and this many more: its index and a
// merge sort's copy of it (4 + 4), two numeric keys read (2 x 9), its flag
// and what a chunk of rows leaves unused, rounded up.
constexpr int spill_row_overhead = 40;
// A work file is read and written in blocks of at most this many bytes:
// large enough that the system's calls cost little beside the copying.
constexpr int spill_io_block = 256 * 1024;
// A merge reads at most this many sorted runs at once (more are merged
// into longer runs first), so that each run's block stays large.
constexpr int spill_merge_fan_in = 64;
// Views built inside one another (a view's query naming a view) stop at
// this depth: each level holds table files open, and 15 handles are all.
constexpr int max_view_depth = 8;
