// Access paths: candidates of the first FROM entry read through an index.
// See access_path.hpp.
#include "query/access_path.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "dbase/db.hpp"
#include "dbase/dbf.hpp"
#include "dbase/ndx.hpp"
#include "query/condition.hpp"
#include "query/values.hpp"
#include "schema/repair_mark.hpp"

// Replays the postfix program on a stack of node numbers. A push takes two cells (the opcode, then
// its operand), NOT takes one earlier result, and other operators take two. For "x = 5" the nodes
// are 0 (x), 1 (5) and 2 (=, left 0, right 1). An empty result means that no term may be used for
// narrowing: the program was empty or did not have the expected shape. In that case nodes may
// still hold the part built so far.
std::vector<int> program_conjuncts(const QueryBlock& block, std::vector<PlanNode>& nodes) {
    std::vector<int> stack;
    const int size = static_cast<int>(block.program.size());
    for (int i = 0; i < size; ++i) {
        const Cell& cell = block.program[i];
        if (cell.op == cond_end) break;
        PlanNode node;
        node.op = cell.op;
        if (cell.op == cond_push) {
            // The operand sits in the cell after the push, and the ++i below steps over it so that
            // it is not read as an opcode.
            if (i + 1 >= size || !block.program[i + 1].operand) return {};
            node.operand = block.program[++i].operand.get();
        } else if (cell.op == cond_not) {
            if (stack.empty()) return {};
            node.left = stack.back();
            stack.pop_back();
        } else if (cell.op == cell_empty || cell.op == cond_operand || cell.op == cond_subquery) {
            return {};
        } else {
            if (stack.size() < 2) return {};
            // The right side was pushed last, so it comes off first. Swapping the two pops would
            // turn x < 5 into 5 < x.
            node.right = stack.back();
            stack.pop_back();
            node.left = stack.back();
            stack.pop_back();
        }
        nodes.push_back(node);
        stack.push_back(static_cast<int>(nodes.size()) - 1);
    }
    // A well-formed condition leaves exactly one root. An empty program leaves none and is refused
    // here as well.
    if (stack.size() != 1) return {};
    // Only ANDs reachable from the root through other ANDs are split. An AND below an OR or a NOT
    // stays inside its term, because its parts need not hold for every selected row.
    std::vector<int> out, pending{stack.front()};
    while (!pending.empty()) {
        const int n = pending.back();
        pending.pop_back();
        if (nodes[n].op == cond_and) {
            // The right side is pushed first so that the left is popped first. Terms therefore
            // come out in written order, which decides the index plan_index_access picks.
            pending.push_back(nodes[n].right);
            pending.push_back(nodes[n].left);
        } else {
            out.push_back(n);
        }
    }
    return out;
}

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The values a term lets through for one column: for a numeric column a
// union of closed intervals of the key (strict bounds are kept closed: a
// candidate too many is only examined), for a character column a set of
// keys (trailing blanks removed).
struct KeySet {
    // The first column operand met in the term. Operands are compared by location, not by pointer,
    // since the same column may be mentioned through different operands.
    const Operand* column = nullptr;
    // May overlap or repeat: x = 3 OR x >= 3 gives [3, 3] and [3, infinity]. collect_candidates
    // removes the repeated records.
    std::vector<std::pair<double, double>> intervals;
    std::vector<std::string> points;
};

bool is_plain_constant(const Operand* op) {
    return op != nullptr && op->kind == operand_constant && !op->from_data &&
           op->type != exists_placeholder_type;
}

// The comparison code seen from the other side (5 < x is x > 5).
int16_t mirrored(int16_t op) {
    switch (op) {
        case tok_lt:
            return tok_gt;
        case tok_le:
            return tok_ge;
        case tok_gt:
            return tok_lt;
        case tok_ge:
            return tok_le;
        default:
            return op;
    }
}

// The set of "column op constant" for a numeric column; false when the
// term cannot narrow (a marker or NULL constant, <>, LIKE).
bool numeric_term(int16_t op, std::string_view constant, KeySet& set) {
    const std::string_view c = trim_pad(constant);
    // The NULL marker has to be recognised before the tests below, which turn away other values
    // that are not usable numbers.
    if (c == null_marker) {
        // IS NULL: every NULL and blank field has the key 0.
        if (op != tok_eq) return false;
        set.intervals.push_back({0.0, 0.0});
        return true;
    }
    if (c.empty() || c == empty_subquery_marker || is_numeric_null(c)) return false;
    const double v = value_number(c);
    if (std::isnan(v)) return false;
    switch (op) {
        case tok_eq:
            set.intervals.push_back({v, v});
            return true;
        case tok_lt:
        case tok_le:
            // x < 5 and x <= 5 both give [-infinity, 5].
            set.intervals.push_back({-infinity, v});
            return true;
        case tok_gt:
        case tok_ge:
            set.intervals.push_back({v, infinity});
            return true;
        default:
            return false;
    }
}

// The same for a character column: only equality narrows.
bool text_term(int16_t op, std::string_view constant, KeySet& set) {
    if (op != tok_eq) return false;
    // Must come before the blank test: the NULL marker becomes the empty point, while a blank
    // constant does not narrow at all.
    if (trim_pad(constant) == null_marker) {
        set.points.emplace_back();  // the all-blank key
        return true;
    }
    if (trim_pad(constant) == empty_subquery_marker || is_blank_text(constant)) return false;
    // Points are kept without trailing blanks so that intersect can compare them as plain strings.
    // collect_point pads them again to the key's width.
    const std::string_view c = trim_trailing_pad(constant);
    if (c.find('\0') != std::string_view::npos) return false;
    set.points.emplace_back(c);
    return true;
}

// A comparison of a column of entry with a constant.
bool comparison_set(const std::vector<PlanNode>& nodes, const PlanNode& n, const TableRef* entry,
                    KeySet& set) {
    if (n.left < 0 || n.right < 0) return false;
    const Operand* a = nodes[static_cast<size_t>(n.left)].operand;
    const Operand* b = nodes[static_cast<size_t>(n.right)].operand;
    int16_t op = n.op;
    // Puts the column on the left: 5 < x becomes x > 5. With constants on both sides, a is still a
    // constant after the swap and the next test refuses the term.
    if (a != nullptr && a->kind == operand_constant) {
        std::swap(a, b);
        op = mirrored(op);
    }
    if (a == nullptr || a->kind != operand_column || a->table_ref != entry) return false;
    if (!is_plain_constant(b)) return false;
    // Set before the constant is judged, so on a false result the set may be half filled and the
    // caller must drop it.
    set.column = a;
    if (a->type >= type_numeric) return numeric_term(op, b->text(), set);
    if (a->type == type_character) return text_term(op, b->text(), set);
    return false;
}

// The set a term lets through: a comparison, or an OR of such sets over
// one column (an IN list, a BETWEEN's complement is no such term).
bool term_set(const std::vector<PlanNode>& nodes, int index, const TableRef* entry, KeySet& set,
              int depth) {
    // Bounds the recursion on deeply nested ORs. Giving up costs only the narrowing by this term.
    if (depth > query_nesting_depth) return false;
    const PlanNode& n = nodes[static_cast<size_t>(index)];
    if (n.op != cond_or) return comparison_set(nodes, n, entry, set);
    KeySet right;
    // Both sides must narrow. In x = 3 OR y = 7 a row with x = 4 can still qualify, so the keys of
    // x alone would lose it.
    if (!term_set(nodes, n.left, entry, set, depth + 1) ||
        !term_set(nodes, n.right, entry, right, depth + 1))
        return false;
    if (right.column == nullptr || set.column == nullptr ||
        right.column->location != set.column->location)
        return false;
    // The union of both sides: x = 3 OR x = 7 gives [3, 3] and [7, 7].
    set.intervals.insert(set.intervals.end(), right.intervals.begin(), right.intervals.end());
    set.points.insert(set.points.end(), right.points.begin(), right.points.end());
    return true;
}

// Narrows the entry's plan by a further term over the same column.
void intersect(TableRef& entry, const KeySet& set) {
    if (entry.index_numeric) {
        // index_bounds is a flat list of low, high pairs. Each old interval is cut with each new
        // one: [5, infinity] with [-infinity, 9] leaves 5, 9. Pairs that do not meet are dropped,
        // and an empty list means that no key can satisfy the terms.
        std::vector<double> bounds;
        for (size_t i = 0; i + 1 < entry.index_bounds.size(); i += 2)
            for (const auto& [low, high] : set.intervals) {
                const double lo = std::max(entry.index_bounds[i], low);
                const double hi = std::min(entry.index_bounds[i + 1], high);
                if (lo <= hi) {
                    bounds.push_back(lo);
                    bounds.push_back(hi);
                }
            }
        entry.index_bounds = bounds;
        return;
    }
    // May end up empty, as for name = 'A' AND name = 'B'. The plan then stands and yields no
    // candidates.
    std::vector<std::string> kept;
    for (const std::string& p : entry.index_points)
        if (std::find(set.points.begin(), set.points.end(), p) != set.points.end())
            kept.push_back(p);
    entry.index_points = kept;
}

// The column number of a column operand of the entry's table; -1 if none.
int column_number(const TableRef& entry, const Operand& op) {
    const TableDef& def = *entry.table->def;
    // The operand points into the table's row buffer, so its distance from the start of the buffer
    // identifies the column.
    const int offset = static_cast<int>(op.location - entry.table->row.data());
    for (size_t k = 0; k < def.columns.size(); ++k)
        if (column_offset(def, static_cast<int>(k)) == offset) return static_cast<int>(k);
    return -1;
}

}  // namespace

// The first term over an indexed column chooses the index, later terms over that column narrow it,
// and terms over other columns are left out. With x and y both indexed, x > 5 AND y = 'A' AND x <
// 9 plans x with bounds 5, 9. Leaving a term out is harmless to the plan, as it only makes the
// candidates more numerous.
void plan_index_access(QueryBlock& block) {
    if (block.from_list.empty()) return;
    TableRef& entry = *block.from_list.front();
    // Set even when no index is found. A null index_column is what tells begin_index_pass that
    // there is no plan.
    entry.index_planned = true;
    entry.index_column = nullptr;
    if (block.program_start == nullptr || entry.use_row_cache || !entry.table || !entry.table->def)
        return;
    std::vector<PlanNode> nodes;
    for (int n : program_conjuncts(block, nodes)) {
        KeySet set;
        if (!term_set(nodes, n, &entry, set, 0)) continue;
        if (entry.index_column == nullptr) {
            const int k = column_number(entry, *set.column);
            // A column without an index does not end the search, since a later term may still
            // supply one.
            if (k < 0 || entry.table->def->columns[static_cast<size_t>(k)].index_name.empty())
                continue;
            entry.index_column = set.column;
            entry.index_field = static_cast<int16_t>(k);
            entry.index_numeric = set.column->type >= type_numeric;
            // A numeric plan starts from the whole number line, and the intersect below cuts it to
            // the first term's intervals. A character plan takes the term's points as they are.
            entry.index_bounds = entry.index_numeric ? std::vector<double>{-infinity, infinity}
                                                     : std::vector<double>{};
            entry.index_points = set.points;
            if (entry.index_numeric) intersect(entry, set);
        } else if (set.column->location == entry.index_column->location) {
            intersect(entry, set);
        }
    }
}

namespace {

// True when the open index agrees with the column and the table.  An index
// whose pages lead nowhere or in circles is passed over for a scan, and its
// table is marked: a change would follow the same pages.
bool index_agrees(int handle, const ColumnDef& column, const DbfTable& table,
                  std::string_view table_name) {
    // The index must be keyed on the bare column, with the matching key type, and have one entry
    // per record of the table. If it had 99 entries for 100 records, a row could be missed, so the
    // answer is no.
    NdxIndex* x = nullptr;
    if (db_check_handle(handle, handle_index, &x) < 0 || x->pages_damaged) return false;
    const NdxHeader& h = x->header;
    if (h.expression.size() != column.name.size() || !same_name(h.expression, column.name))
        return false;
    if (is_numeric_type(column.type)) {
        if (h.key_type != ndx_numeric) return false;
    } else if (h.key_type != ndx_character || h.key_length != column.width) {
        return false;
    }
    if (table.count_damaged) return false;
    int64_t entries = 0;
    const int counted = ndx_count(handle, &entries);
    // Only this status marks the table. A mere difference in the counts turns the index down
    // without a mark.
    if (counted == db_seek_failed)
        mark_table_for_repair(table_name, "a query found the pages of index " + column.index_name +
                                              " of table " + std::string(table_name) +
                                              " leading nowhere or in circles");
    return counted == db_ok && entries == table.header.record_count;
}

// Appends the records of the keys from low to high (numbers).
bool collect_interval(int handle, double low, double high, std::vector<int32_t>& out) {
    unsigned char key[ndx_max_key_length + 8] = {};
    // A numeric key is the bytes of a double. The seek places the index at low, or, when low is
    // not a key, relies on ndx_next to continue with the keys above it.
    std::memcpy(key, &low, sizeof low);
    int32_t record = 0;
    int status = ndx_seek(handle, key, &record);
    // An empty index is a success with nothing to add, not a failure that would call for a scan.
    if (status == db_index_empty) return true;
    if (status != db_ok && status != db_not_found) return false;
    // After an exact hit the record from the seek is used first; after a miss the loop begins with
    // ndx_next. With keys 3, 5, 5, 8 and the interval [5, 7], both 5s are appended and 8 ends the
    // walk.
    for (bool first = status == db_ok;; first = false) {
        if (!first) {
            status = ndx_next(handle, key, &record);
            if (status == db_no_next) return true;
            if (status != db_ok) return false;
        }
        double k = 0;
        std::memcpy(&k, key, sizeof k);
        if (k > high) return true;
        out.push_back(record);
    }
}

// Appends the records of one character key.
bool collect_point(int handle, int key_length, const std::string& point,
                   std::vector<int32_t>& out) {
    unsigned char wanted[ndx_max_key_length + 1] = {};
    // Blank padding makes the point a full key: "AB" in a width of 5 is sought as "AB" and three
    // blanks, and the empty point as all blanks. key_length must not exceed ndx_max_key_length,
    // the size the buffers are built on.
    std::memset(wanted, ' ', static_cast<size_t>(key_length));
    std::memcpy(wanted, point.data(), std::min(point.size(), static_cast<size_t>(key_length)));
    unsigned char key[ndx_max_key_length + 8] = {};
    std::memcpy(key, wanted, static_cast<size_t>(key_length));
    int32_t record = 0;
    int status = ndx_seek(handle, key, &record);
    if (status == db_index_empty) return true;
    if (status != db_ok && status != db_not_found) return false;
    for (bool first = status == db_ok;; first = false) {
        if (!first) {
            status = ndx_next(handle, key, &record);
            if (status == db_no_next) return true;
            if (status != db_ok) return false;
        }
        // Equal keys stand next to each other in the index, so the first different key ends the
        // run.
        if (std::memcmp(key, wanted, static_cast<size_t>(key_length)) != 0) return true;
        out.push_back(record);
    }
}

// The sorted candidates of the plan from the open index; false when the
// index cannot give them all.
bool collect_candidates(int handle, const TableRef& entry, int key_length, int32_t records,
                        std::vector<int32_t>& rows) {
    rows.clear();
    if (entry.index_numeric) {
        for (size_t i = 0; i + 1 < entry.index_bounds.size(); i += 2)
            if (!collect_interval(handle, entry.index_bounds[i], entry.index_bounds[i + 1], rows))
                return false;
    } else {
        for (const std::string& p : entry.index_points)
            if (!collect_point(handle, key_length, p, rows)) return false;
    }
    // Sorting gives the rows in record order, as a scan would meet them, and brings repeats
    // together for unique.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Being sorted, the list needs only its two ends checked. A record number outside 1 to records
    // means the index does not fit the table, and the whole list is refused.
    return rows.empty() || (rows.front() >= 1 && rows.back() <= records);
}

}  // namespace

// Collects all candidates up front, so the index is open only during this call and fetch_index_row
// works from the list. index_pass false means the index cannot serve; index_pass true with an
// empty list means that no record qualifies.
void begin_index_pass(TableRef& entry) {
    entry.index_pass = false;
    entry.index_rows.clear();
    entry.index_next = 0;
    if (entry.index_column == nullptr) return;
    // The error code is put aside and restored at the end, so a failed attempt at the index leaves
    // no trace in the engine's state.
    const int16_t saved = engine_state().db_error;
    db_clear_error();
    const TableDef& def = *entry.table->def;
    const ColumnDef& column = def.columns[static_cast<size_t>(entry.index_field)];
    DbfTable* table = nullptr;
    uint8_t handle = bad_handle;
    // The table handle is checked first, because table is dereferenced once both tests succeed.
    if (db_check_handle(def.dbf, handle_table, &table) >= 0 &&
        ndx_open_read(&handle, make_file_name(column.index_name, ".ndx").c_str()) == db_ok) {
        entry.index_pass = index_agrees(handle, column, *table, def.name) &&
                           collect_candidates(handle, entry, column.width,
                                              table->header.record_count, entry.index_rows);
    }
    // The index is closed on every path on which it was opened, including when it disagrees with
    // the table.
    if (handle != bad_handle) ndx_close(handle);
    // A failure midway may have left some rows behind, and a partial list must not be used.
    if (!entry.index_pass) entry.index_rows.clear();
    engine_state().db_error = saved;
}

// Returns 1 with the next live candidate in the row buffer and the cursor on it, or 0 when the
// list is used up. begin_index_pass must have run first.
int fetch_index_row(TableRef& entry) {
    OpenTable& table = *entry.table;
    while (entry.index_next < entry.index_rows.size()) {
        const int32_t recno = entry.index_rows[entry.index_next++];
        // A record marked deleted is passed over as a scan passes it.
        if (fetch_row(table, recno) && table.row_recno == recno) {
            table.cursor = recno;
            return 1;
        }
    }
    // Moves the cursor at least to the last candidate, even if that record was passed over, and
    // never backwards.
    if (!entry.index_rows.empty()) table.cursor = std::max(table.cursor, entry.index_rows.back());
    return 0;
}

// Uses the handle already held by the column operand and opens nothing. The result is that handle,
// or 0 when the join must do without the index.
uint8_t join_probe_index(const TableRef& entry, const Operand& column) {
    if (column.index_handle == 0 || !entry.table || !entry.table->def) return 0;
    if (column.type != type_character && column.type < type_numeric) return 0;
    const int k = column_number(entry, column);
    if (k < 0) return 0;
    const TableDef& def = *entry.table->def;
    const int16_t saved = engine_state().db_error;
    db_clear_error();
    DbfTable* table = nullptr;
    const bool agrees =
        db_check_handle(def.dbf, handle_table, &table) >= 0 &&
        index_agrees(column.index_handle, def.columns[static_cast<size_t>(k)], *table, def.name);
    engine_state().db_error = saved;
    return agrees ? column.index_handle : 0;
}

// Does not check that the index suits the column; join_probe_index does that. True with no rows
// means no record matches, while false means the index could not answer and rows must be ignored.
bool probe_index_rows(uint8_t handle, bool numeric, double number, std::string_view text,
                      int key_length, int32_t records, std::vector<int32_t>& rows) {
    const int16_t saved = engine_state().db_error;
    db_clear_error();
    rows.clear();
    bool ok = true;
    if (numeric) {
        // A single number is an interval with equal ends, so every record with that key is
        // collected.
        ok = collect_interval(handle, number, number, rows);
    } else {
        // The text counts only up to its first NUL byte, but the length test below uses its full
        // size.
        const std::string_view part = text.substr(0, text.find('\0'));
        // A text longer than the field is in no record.
        if (text.size() <= static_cast<size_t>(key_length))
            ok = collect_point(handle, key_length, std::string(part), rows);
    }
    engine_state().db_error = saved;
    if (!ok) return false;
    // The same ordering and range check as in collect_candidates, so rows come back ascending and
    // without repeats.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows.empty() || (rows.front() >= 1 && rows.back() <= records);
}
