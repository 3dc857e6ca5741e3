// Query blocks: the parsed form of one SELECT ... FROM ... [WHERE ...].
//
// SELECT, INSERT ... SELECT, UPDATE, DELETE, the uniqueness checks of
// INSERT and CREATE TABLE ... AS SELECT all obtain their blocks from
// parse_query_block.  A block holds its select list (SelectItem records,
// each with a small postfix program for arithmetic items), its FROM list
// (TableRef records, each owning the OpenTable through which the block
// reads its table), and its WHERE condition compiled into a postfix
// program of cells (condition.hpp).  Subqueries are blocks too, linked
// beneath the block whose condition holds them.
//
// This file owns the block records, the statement's chain of blocks (kept
// in the query layer's record, query_state.hpp), the select-list and
// FROM-list parsers and resolve_column, which binds a name
// to a column of a table of the block (or of an enclosing block).
//
// Locations: a bound column's `value` (and a column operand's `text`)
// point into the row buffer of the column's OpenTable (OpenTable::row),
// which holds the current row of the iteration.  The row buffer is sized
// when the table is opened and never resized, so the pointers stay valid
// as long as the block lives.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "limits.hpp"
#include "schema/dictionary.hpp"

struct QueryBlock;
struct SelectItem;
struct TableRef;
struct ResultBuffer;

// ---- operands ----------------------------------------------------------------
constexpr int16_t operand_constant = 1;   // a literal (type 5 number, 4 string)
constexpr int16_t operand_column = 2;     // a column of the current row
constexpr int16_t operand_temporary = 3;  // a value made while a program runs

// Type of the EXISTS placeholder constant.
constexpr int16_t exists_placeholder_type = -70;

// One operand of a condition program or of a select item's program.
struct Operand {
    int16_t kind = 0;               // operand_constant, operand_column, operand_temporary
    TableRef* table_ref = nullptr;  // column: the TableRef of its table
    uint8_t index_handle = 0;       // column: handle of its index when opened (0 = none)
    int16_t type = 0;               // ColumnDef type code (2, 3, 4, 5+); constant 5 or 4;
                                    // exists_placeholder_type for the EXISTS placeholder
    // Constant: its characters (own storage; the EXISTS placeholder's first
    // character is rewritten by the subquery code).  Unused for a column.
    std::string literal;
    // Column: the location of its characters in the row buffer of its
    // OpenTable, so the operand always shows the current row.
    const char* location = nullptr;
    int16_t length = 0;   // characters of the value (column width, literal length)
    int code_page = 437;  // column: the code page of its table's text
    // Select-item programs only: the column-reference record (owned by the item).
    SelectItem* column_ref = nullptr;
    // A constant that holds a value read from a table (a subquery's row):
    // data, never taken for one of the marker texts of values.hpp.
    bool from_data = false;

    // The operand's value as a number, remembered with the text it was
    // read from: an outer table's column keeps its text for a whole inner
    // loop, so the machine reads it once instead of once per combination.
    struct NumberMemo {
        char text[24] = {};
        int8_t length = -1;  // -1: nothing remembered
        bool null = false;
        double value = 0;
    };
    mutable NumberMemo memo;

    // The operand's characters (exactly `length` of them).
    std::string_view text() const {
        return kind == operand_column ? std::string_view(location, static_cast<size_t>(length))
                                      : std::string_view(literal);
    }
};

// ---- select items --------------------------------------------------------------
// Operations of a select item's program (postfix: operands, then the
// operation that combines the two values on top of the stack).
enum ItemOp : int16_t {
    item_push_column = 1,    // operand: kind operand_column, column_ref set
    item_push_constant = 2,  // operand: kind operand_constant, type 5
    item_add = '+',
    item_subtract = '-',
    item_multiply = '*',
    item_divide = '/',
};

// One node of a select item's program.  A PUSH node carries its operand;
// arithmetic nodes have none.
struct OpNode {
    ItemOp operation = item_push_column;
    std::unique_ptr<Operand> operand;
};

// Item kinds (the TokenCodes of the aggregate keywords); result_buffer.hpp
// names them too (kind_sum ...).
constexpr int16_t item_plain = 0;
constexpr int16_t item_count_star = -86;
constexpr int16_t item_select_distinct = -85;  // the item right after SELECT DISTINCT
constexpr int16_t item_later_distinct = -81;   // DISTINCT written before a later item
constexpr int16_t item_distinct_offset = 100;  // SUM(DISTINCT x) has kind -35 - 100

// True for the kinds that carry an aggregate (and, as written, its closing
// parenthesis): every kind but plain and the two DISTINCT marks.
inline bool is_aggregate_item(int kind) {
    return kind != item_plain && kind != item_later_distinct && kind != item_select_distinct;
}

// One select-list entry.  The same record serves as the column reference
// of a column operand inside an item's program (then only qualifier,
// column_name, value, table_ref and column are used).
struct SelectItem {
    std::string qualifier;    // table name or alias written before the column; "" = none
    std::string column_name;  // the column; for an expression its first column
    std::string alias;        // output name (at most 10 characters), "*" for COUNT(*), "" = none
    char* value = nullptr;    // the column's characters in its table's row buffer
    std::vector<OpNode> program;    // the item's expression, postfix
    TableRef* table_ref = nullptr;  // TableRef of the (first) column
    ColumnDef* column = nullptr;    // ColumnDef of the (first) column
    int16_t kind = item_plain;      // see the kinds above
    uint8_t computed = 0;           // 1: more than one operand (arithmetic over columns)
    // Records of the column operands of program, in program order (the
    // first is the item's own first column).
    std::vector<std::unique_ptr<SelectItem>> column_refs;
};

// ---- FROM entries ----------------------------------------------------------------
// One FROM entry: a table used by the block.
struct TableRef {
    std::string alias;                 // at most 10 characters; "" = none
    std::unique_ptr<OpenTable> table;  // definition, read cursor and row buffer
    int16_t positioned = 0;            // nonzero while `table` holds the iteration's current row
    TableRef* next = nullptr;          // the next FROM entry of the block (not owning)

    // Rows read from memory instead of the table file.  An inner table of a
    // join is read from disk once per statement: on its first use its live
    // records are copied here, and every later pass over it is served from
    // this copy (same rows, same order, same cursor and row_recno as a
    // read from the file would give).
    bool use_row_cache = false;
    bool row_cache_loaded = false;
    std::vector<char> row_cache;           // record_width bytes per live record
    std::vector<int32_t> row_cache_recno;  // their record numbers, ascending
    size_t row_cache_next = 0;             // cache index after the row last delivered

    // Equality join (iterate.cpp).  When the block's condition can only be
    // true where a column of this entry (the last of its FROM list) equals
    // a column of an earlier entry or of an enclosing block, a search visits
    // just the cached rows whose value equals that column's current value,
    // in table order, and counts the others as tried.
    const Operand* hash_probe = nullptr;  // the other column; null = no equality join
    int32_t hash_offset = 0;              // this entry's column: its offset in the row buffer
    int16_t hash_length = 0;              // ... its width
    int16_t hash_type = 0;                // ... its type
    bool hash_built = false;              // hash_rows holds the cache's rows
    bool hash_every_row = false;          // this pass visits every row
    size_t hash_next = 0;                 // next position in hash_bucket
    // Key of the column's value -> cache indexes of the rows holding it.
    std::unordered_map<std::string, std::vector<uint32_t>> hash_rows;
    // The rows of this pass (null: none).
    const std::vector<uint32_t>* hash_bucket = nullptr;

    // Index probe (iterate.cpp): the same equality join served through the
    // index of this entry's column, when the earlier entries give few
    // combinations beside this entry's rows, so that the rows are never
    // cached or hashed.  Each pass reads the records of the key's entries in
    // table order; the rows the hash would pass over count as tried alike.
    // A probe that turns out to cost more than the hash would have switches
    // to the hash at the start of a pass.
    int8_t probe_choice = 0;               // 0 undecided, 1 probe, -1 hash
    uint8_t probe_index = 0;               // the open index of the column (the condition's)
    const TableRef* join_first = nullptr;  // the block's first FROM entry
    int64_t probe_work = 0;                // the work the probes have done so far
    int64_t probe_budget = 0;              // what the hash would have cost
    int64_t probe_passes = 0;              // passes probed so far
    double probe_expected = 0;             // passes the earlier entries can ask for
    int32_t probe_records = 0;             // records of the table
    int32_t probe_live = 0;                // live records of the table
    std::vector<int32_t> probe_deleted;    // record numbers marked deleted, ascending
    std::vector<int32_t> probe_rows;       // candidates of this pass, ascending
    size_t probe_next = 0;                 // next position in probe_rows
    int64_t probe_counted = 0;             // combinations of this pass counted as tried
    std::string probe_key;                 // equality key of this pass's value
    bool probe_every_row = false;          // this pass reads every row (a NaN value)

    // Index access (access_path.hpp), planned for the first FROM entry of a
    // block: a column of this entry whose index narrows the candidates.
    bool index_planned = false;
    const Operand* index_column = nullptr;  // the column; null = every pass scans
    int16_t index_field = -1;               // its number in the table definition
    bool index_numeric = false;             // keys are numbers (else character keys)
    std::vector<double> index_bounds;       // numbers: low, high of each closed interval
    std::vector<std::string> index_points;  // character keys, trailing blanks removed
    bool index_pass = false;                // this pass reads index_rows
    std::vector<int32_t> index_rows;        // the candidates' record numbers, ascending
    size_t index_next = 0;                  // next position in index_rows

    // The name that qualifies this entry's columns: its alias, else the
    // table's name.
    const std::string& qualifying_name() const;
};

// ---- blocks ---------------------------------------------------------------------
// Codes of a condition program's cells besides the operation codes of
// condition.hpp (which are TokenCodes: comparisons, '&', '|', '~', '+' ...).
constexpr int16_t cell_empty = 0;

// One cell of a condition program: an operation, or (in the cell after a
// PUSH) the operand it pushes.
struct Cell {
    int16_t op = cell_empty;           // an operation code of condition.hpp
    std::unique_ptr<Operand> operand;  // set in an operand cell (op = cond_operand)
    // A cond_subquery cell: the subquery it runs or whose kept rows it
    // reads (a block of the statement's chain, nested beneath the block of
    // this program).
    QueryBlock* subquery = nullptr;
};

// Program cells: the parser fills at most program_cells; one more can only
// hold END.
constexpr int program_cells = query_program_cells;

// Correlation bits of block_flags (bit numbers for test_bit).
constexpr int bit_drives_correlated = 1;    // value 2: outermost block whose rows drive subqueries
constexpr int bit_depends_on_outer = 3;     // value 8: uses a row of an enclosing block
constexpr int bit_columns_used_inside = 4;  // value 16: its columns are used by nested blocks

struct SpillFile;

// The values of a kept subquery by their equality keys, for IN and NOT IN
// to look the left value up rather than compare it with every value: a
// set in memory, or, when the keys would take too much of it, sorted runs
// of keys of one width in a work file, searched by halves.
struct ValueKeys {
    bool usable = false;    // false: a value without a key
    bool has_null = false;  // a NULL among the values (it equals nothing)
    int64_t values = 0;     // values seen
    std::unordered_set<std::string> keys;
    std::unique_ptr<SpillFile> file;                // the runs, when the keys are on disk
    int32_t width = 0;                              // bytes of a key on disk
    std::vector<std::pair<int64_t, int64_t>> runs;  // first key and keys of each run
    // Per run, in memory, the first key of each block of keys on disk: a
    // lookup reads one block per run.
    std::vector<std::vector<char>> block_heads;
    ValueKeys();
    ~ValueKeys();
    ValueKeys(const ValueKeys&) = delete;
    ValueKeys& operator=(const ValueKeys&) = delete;
};

// The least and the greatest of a kept subquery's values, for <, <=, >
// and >= with ANY or ALL: a value is below every value when it is below
// the least, below some value when it is below the greatest.
struct ValueRange {
    bool usable = false;    // false: no value but NULLs, or a number that is no number
    bool has_null = false;  // a NULL among the values
    std::string least, greatest;
};

struct QueryBlock {
    // The condition program: program_length cells in use, grown as cells
    // are emitted (cells past program_length are left over from a program
    // cut back).
    std::vector<Cell> program;
    // First cell of program once a condition has been parsed; null when the
    // block has no condition (every row qualifies).
    Cell* program_start = nullptr;
    // The FROM entries in FROM order (owned).
    std::vector<std::unique_ptr<TableRef>> from_list;
    // The select items in list order (owned); empty after a '*' list until
    // expand_star fills it.
    std::vector<std::unique_ptr<SelectItem>> select_list;
    QueryBlock* outer_block = nullptr;          // enclosing block; null when not nested
    QueryBlock* next_block = nullptr;           // next block of the statement's chain
    std::vector<QueryBlock*> subquery_links;    // blocks parsed beneath this one, in parse order
    QueryBlock* last_subquery = nullptr;        // the block most recently parsed beneath this one
    std::unique_ptr<ResultBuffer> result_rows;  // rows collected for this block, when any
    uint16_t block_flags = 0;                   // correlation bits, see above
    int32_t program_length = 0;                 // cells in use
    uint8_t quantifier = 0;                     // subquery: '|' ANY/IN, '&' ALL, 0xBA EXISTS
    int16_t subquery_op = 0;  // subquery: the comparison code it supplies the right side of
    int32_t row_count = 0;    // rows collected for this block
    int32_t exists_slot = 0;  // EXISTS subquery: index of the placeholder in the outer program
    // A subquery that uses a row of an enclosing block: it runs again, in
    // its own cond_subquery cell, every time the outer program runs.
    bool correlated = false;
    // An uncorrelated subquery whose rows were too many to splice into the
    // enclosing program: it ran once, when it was parsed, and its
    // cond_subquery cell reads the rows it kept in result_rows.
    bool rows_kept = false;
    std::unique_ptr<ValueKeys> value_keys;    // made at the first lookup in the kept rows
    std::unique_ptr<ValueRange> value_range;  // made at the first comparison with them
    // The equality join of the last FROM entry has been looked for.
    bool join_planned = false;
    bool select_distinct = false;  // the list began with SELECT DISTINCT

    QueryBlock();
    ~QueryBlock();
    QueryBlock(const QueryBlock&) = delete;
    QueryBlock& operator=(const QueryBlock&) = delete;
};

// ---- statement state -------------------------------------------------------------
// The chain's head and the block a new one is linked under live in the
// query layer's record (query_state.hpp).
// Frees every block of the statement and empties the chain's head and the
// block a new one is linked under.  Handlers
// free their blocks themselves before they return (a block holds uses of
// cached table definitions, which the statement loop forgets when the
// statement ends); a block left over is still freed safely.
void reset_query_state();

// ---- parsing ----------------------------------------------------------------------
// Parses one block, the SELECT keyword already consumed.  A non-null
// command text is first made the input (inject_command).  Returns the
// block (owned by the statement's chain), or null after set_error, with
// every block of the statement freed.
QueryBlock* parse_query_block(const char* command = nullptr);
// The steps of parse_query_block (INSERT calls some directly); each 1 or 0
// after set_error.
int parse_select_list(QueryBlock& block);
int parse_item_expression(SelectItem& item);
int parse_from_list(QueryBlock& block);
// Opens the table by name (open_table reports its errors) and appends a
// TableRef at the end of the FROM list; alias "" for none.
int add_table_ref(QueryBlock& block, std::string_view table_name, std::string_view alias);
int resolve_select_list(QueryBlock& block);
int expand_star(QueryBlock& block);

// Where resolve_column found a column.
struct ColumnBinding {
    char* value = nullptr;  // row buffer start + the column's offset
    TableRef* table_ref = nullptr;
    ColumnDef* column = nullptr;
    // Set when the name is the alias of a computed item (pay + 1000 p2) of
    // the block: the column above is only the item's first column, and a
    // condition tests the item's value instead.
    const SelectItem* computed_item = nullptr;
};
// Binds a column name: the block's tables (and, unless this_block_only,
// those of each enclosing block) in FROM order; qualifier "" for none.
// Sets the correlation bits when the match lies in an enclosing block.
// Errors 52 (ambiguous), 18 (the qualified table has no such column), 21
// (no table of that qualifier), 19 (no such column).  1 or 0.
int resolve_column(QueryBlock& block, std::string_view qualifier, std::string_view name,
                   bool this_block_only, ColumnBinding* out);

// The current token as the user wrote it, for error_text: a single
// character or comparison operator as itself (token_text still holds the
// last word then), any other token as token_text.
std::string current_token_text();

// ---- freeing ------------------------------------------------------------------------
// Frees every block of the statement (tables released); first_query_block
// and current_outer_block become null.
void free_all_query_blocks();
// Frees one block, with the blocks nested beneath it (its subqueries), and
// takes them out of the chain; current_outer_block becomes null.
void free_query_block(QueryBlock* block);
// The blocks of the statement's chain, in chain order.
std::vector<QueryBlock*> statement_chain();
// Frees, latest first, every block of the chain that before (a
// statement_chain() taken earlier) does not hold: what a failed nested
// parse added, its own subqueries included.  The blocks of before stay.
void free_blocks_added_since(const std::vector<QueryBlock*>& before);
// Frees the block UPDATE builds by hand (as free_query_block).
void free_update_block(QueryBlock* block);
// A block that UPDATE and others build by hand, appended to the chain
// (not nested) and owned by it.
QueryBlock* new_query_block();
