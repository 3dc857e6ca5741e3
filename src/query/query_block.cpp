// Query blocks: allocation and freeing, the select list, the FROM list
// and the binding of column names.  See query_block.hpp.
#include "query/query_block.hpp"

#include <algorithm>

#include "lexer/lexer.hpp"
#include "query/condition.hpp"
#include "query/query_state.hpp"
#include "query/result_buffer.hpp"
#include "query/subquery.hpp"
#include "query/values.hpp"
#include "schema/open_table.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/input.hpp"

// Turns the token stream of a SELECT into query blocks and ties their column names to the row
// buffers of opened tables. Parsing a block goes through the select list, FROM, the binding of
// select items and then WHERE, because names can be bound only once the tables are open. Select
// expressions become postfix programs whose column operands point straight into those buffers. The
// query state owns the blocks in creation order, and everything else, including the next_block
// chain, refers to them by raw pointer. Parsing steps return 0 or null on failure.
QueryState* query_state_binding = nullptr;

namespace {

// Rebuilds every next_block from the owning vector, so it has to run after a block is added or
// erased; otherwise a link could still point at a freed block. With no blocks the chain head
// becomes null.
void relink_chain() {
    std::vector<std::unique_ptr<QueryBlock>>& blocks = query_state().statement_blocks;
    query_state().first_query_block = blocks.empty() ? nullptr : blocks.front().get();
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i]->next_block = i + 1 < blocks.size() ? blocks[i + 1].get() : nullptr;
}

std::string cut_name(std::string_view name) {
    return std::string(name.substr(0, std::min<size_t>(name.size(), max_name_length)));
}

bool is_aggregate_keyword(TokenCode t) {
    return t == tok_sum || t == tok_avg || t == tok_min || t == tok_max || t == tok_count;
}

// ---- item expressions --------------------------------------------------------

int parse_item_sum(SelectItem& item);

// Reads one number or column name and appends one push node to the item's program. A column is
// held twice: as a SelectItem in column_refs, which owns it, and as a raw pointer in the operand.
// The pointer survives growth of column_refs because the vector moves only its unique_ptrs.
int parse_item_operand(SelectItem& item) {
    TokenCode t = next_token();
    if (t == tok_number) {
        OpNode node;
        node.operation = item_push_constant;
        node.operand = std::make_unique<Operand>();
        node.operand->kind = operand_constant;
        node.operand->type = 5;
        // The constant is kept as the text that was typed, with its length, and is not converted
        // here.
        node.operand->literal = lexer_state().token_text;
        node.operand->length = static_cast<int16_t>(lexer_state().token_text.size());
        item.program.push_back(std::move(node));
        return 1;
    }
    // A table named by its quoted file name qualifies a column as its name
    // does: "fylk-val".city.
    const bool quoted = t == tok_string && next_char_is('.');
    // A quoted string counts only when a dot follows it; a string standing alone is refused with
    // bad_operand.
    if (t != tok_identifier && !quoted) {
        set_error_text(current_token_text());
        return set_error(err::bad_operand);
    }
    auto ref = std::make_unique<SelectItem>();
    ref->column_name = lexer_state().token_text;
    // For c.city, column_name first holds c; the dot is consumed, the next token must be an
    // identifier, c moves to the qualifier and column_name becomes city. The qualifier has to be
    // taken before column_name is overwritten.
    if (quoted || peek_token() == tok_dot) {
        next_token();
        if (next_token() != tok_identifier) {
            set_error_text(current_token_text());
            return set_error(err::item_qualifier_alone);
        }
        ref->qualifier = quoted ? quoted_table_name(ref->column_name) : ref->column_name;
        ref->column_name = lexer_state().token_text;
    }
    // The first column of an expression gives the item its own name: price * qty is known as
    // price. alias_names_column later compares against this name.
    if (item.column_refs.empty()) {
        item.qualifier = ref->qualifier;
        item.column_name = ref->column_name;
    }
    OpNode node;
    node.operation = item_push_column;
    node.operand = std::make_unique<Operand>();
    node.operand->kind = operand_column;
    node.operand->column_ref = ref.get();
    item.column_refs.push_back(std::move(ref));
    item.program.push_back(std::move(node));
    return 1;
}

// Parentheses add no node of their own; grouping shows only in the order of the nodes. The depth
// count bounds the recursion, and it is lowered before the result is tested so that a failed parse
// does not leave it raised.
int parse_item_factor(SelectItem& item) {
    if (peek_token() == tok_lparen) {
        next_token();
        if (query_state().item_depth >= query_nesting_depth)
            return set_error(err::bad_computed_item);
        ++query_state().item_depth;
        const int ok = parse_item_sum(item);
        --query_state().item_depth;
        if (!ok) return 0;
        if (next_token() != tok_rparen) return set_error(err::rparen_missing);
        return 1;
    }
    return parse_item_operand(item);
}

// Emits the operator after both its operands and loops instead of recursing on the right, so equal
// operators group to the left: a / b * c becomes a, b, divide, c, multiply.
int parse_item_term(SelectItem& item) {
    if (!parse_item_factor(item)) return 0;
    for (;;) {
        // The token is only peeked at, so one that is no operator of this level stays unread for
        // the caller.
        TokenCode t = peek_token();
        if (t != tok_star && t != tok_slash) return 1;
        next_token();
        if (!parse_item_factor(item)) return 0;
        OpNode node;
        node.operation = t == tok_star ? item_multiply : item_divide;
        item.program.push_back(std::move(node));
    }
}

// Lowest level of precedence: each side is a whole term, so a + b * 3 becomes a, b, 3, multiply,
// add.
int parse_item_sum(SelectItem& item) {
    if (!parse_item_term(item)) return 0;
    for (;;) {
        TokenCode t = peek_token();
        if (t != tok_plus && t != tok_minus) return 1;
        next_token();
        if (!parse_item_term(item)) return 0;
        OpNode node;
        node.operation = t == tok_plus ? item_add : item_subtract;
        item.program.push_back(std::move(node));
    }
}

// Gives the reference and its program operand the same binding. Both hold the address of the
// column inside the table's row buffer, so each newly loaded row is seen without binding again,
// provided the buffer keeps its storage.
void bind_ref(SelectItem& ref, Operand& operand, const ColumnBinding& where) {
    ref.value = where.value;
    ref.table_ref = where.table_ref;
    ref.column = where.column;
    operand.table_ref = where.table_ref;
    operand.type = where.column->type;
    operand.location = where.value;
    operand.length = where.column->width;
    operand.code_page = where.column->code_page;
}

// True when qualifier names the FROM entry.  Names count in their first 10
// characters, except a table named by a longer quoted file name: two of
// those alike in their first 10 are two tables, so it is named whole.
bool qualifier_names(std::string_view qualifier, const TableRef& entry) {
    const std::string& name = entry.qualifying_name();
    if (name.size() <= static_cast<size_t>(max_name_length)) return same_name(qualifier, name);
    if (qualifier.size() != name.size()) return false;
    // Comparing one character at a time keeps same_name's idea of equal letters while going past
    // its limit of 10 characters. The equal length checked above keeps both slices in range.
    for (size_t i = 0; i < name.size(); ++i)
        if (!same_name(qualifier.substr(i, 1), std::string_view(name).substr(i, 1))) return false;
    return true;
}

// The first item of the block's select list whose alias is name, whose
// column is column and whose qualifier is empty or names the entry; null
// when there is none.
const SelectItem* alias_names_column(const QueryBlock& block, std::string_view name,
                                     const ColumnDef& column, const TableRef& entry) {
    for (const auto& item : block.select_list) {
        // The alias "*" is the mark resolve_select_list puts on COUNT(*), not a name a query can
        // refer to.
        if (item->alias.empty() || item->alias == "*") continue;
        if (!same_name(item->alias, name)) continue;
        if (!same_name(item->column_name, column.name)) continue;
        if (item->qualifier.empty() || qualifier_names(item->qualifier, entry)) return item.get();
    }
    return nullptr;
}

// The counting column of COUNT(*): the first column of the first table.
bool bind_count_star(QueryBlock& block, ColumnBinding* out) {
    // Returns false when there is no first column to count through, and the caller then falls back
    // to the ordinary name lookup.
    if (block.from_list.empty()) return false;
    TableRef& first = *block.from_list.front();
    if (!first.table || !first.table->def || first.table->def->columns.empty()) return false;
    out->value = first.table->row.data() + 1;  // after the deletion flag
    out->table_ref = &first;
    out->column = &first.table->def->columns.front();
    return true;
}

// Called when a name used in a nested block was found in enclosing. If C inside B inside A uses a
// column of A, A is marked as used inside, and B and C, reached through last_subquery, as
// depending on an outer block.
void set_correlation_bits(QueryBlock& enclosing) {
    enclosing.block_flags = set_bit(enclosing.block_flags, bit_columns_used_inside);
    for (QueryBlock* b = enclosing.last_subquery; b != nullptr; b = b->last_subquery) {
        b->block_flags = set_bit(b->block_flags, bit_depends_on_outer);
        // A block that is its own last_subquery would keep this walk going forever.
        if (b == b->last_subquery) break;
    }
    // Only the outermost such block becomes the driver: if a block further out already carries the
    // bit, enclosing does not get it.
    for (QueryBlock* b = enclosing.outer_block; b != nullptr; b = b->outer_block)
        if (test_bit(b->block_flags, bit_drives_correlated)) return;
    enclosing.block_flags = set_bit(enclosing.block_flags, bit_drives_correlated);
}

}  // namespace

// Gives error messages a readable form of the current token. The comparison operators are spelled
// out, codes 1 to 255 are taken as the character itself, and other tokens use the text the lexer
// stored.
std::string current_token_text() {
    switch (lexer_state().current_token) {
        case tok_lt:
            return "<";
        case tok_le:
            return "<=";
        case tok_eq:
            return "=";
        case tok_ne:
            return "<>";
        case tok_ge:
            return ">=";
        case tok_gt:
            return ">";
        default:
            break;
    }
    if (lexer_state().current_token > 0 && lexer_state().current_token < 256)
        return std::string(1, static_cast<char>(lexer_state().current_token));
    return lexer_state().token_text;
}

// An alias replaces the table's name: after FROM customer c, that entry answers to c and no longer
// to customer. Without an alias or a table definition the result is the empty alias. The reference
// lives only as long as the entry and its definition.
const std::string& TableRef::qualifying_name() const {
    return !alias.empty() || !table || !table->def ? alias : table->def->name;
}

QueryBlock::QueryBlock() = default;

// Hands each table back through release_open_table, so the definition's use count is kept, instead
// of letting it go with its TableRef.
QueryBlock::~QueryBlock() {
    // A block left over after its statement's definitions were forgotten is
    // harmless here: release_open_table counts down only a definition that
    // is still in the cache.
    for (auto& ref : from_list)
        if (ref && ref->table) release_open_table(std::move(ref->table));
}

// Frees the blocks before the record is overwritten, so that they go latest first rather than in
// whatever order the assignment would drop them.
void reset_record(QueryState& state) {
    free_all_query_blocks();
    state = QueryState{};
}

// Lighter than reset_record: only the blocks and the pointers to them go, while other fields of
// the state, such as item_depth, keep their values.
void reset_query_state() {
    free_all_query_blocks();
    query_state().current_outer_block = nullptr;
}

// The returned pointer stays valid while further blocks are added, since the vector holds
// unique_ptrs. The state keeps ownership, so callers release the block through free_query_block
// and never delete it.
QueryBlock* new_query_block() {
    query_state().statement_blocks.push_back(std::make_unique<QueryBlock>());
    relink_chain();
    return query_state().statement_blocks.back().get();
}

// Parses one block, nested under current_outer_block when that is set. The token that ends a block
// without WHERE is only peeked at and left for the caller. Returns null with the error pending on
// failure.
QueryBlock* parse_query_block(const char* command) {
    if (command != nullptr) inject_command(command);
    QueryBlock* block = new_query_block();
    if (QueryBlock* outer = query_state().current_outer_block) {
        block->outer_block = outer;
        outer->subquery_links.push_back(block);
        outer->last_subquery = block;
        // Looks at the last entry but one of the outer block's condition so far: with a
        // program_length of 5 that is slot 3. If it is an EXISTS placeholder operand, its index is
        // remembered in this block. Lengths 0 and 1 give a negative slot and are skipped.
        const int slot = outer->program_length - 2;
        if (slot >= 0 && outer->program[slot].op == cond_operand && outer->program[slot].operand &&
            outer->program[slot].operand->type == exists_placeholder_type) {
            block->exists_slot = slot;
        }
    }
    auto fail = [] {
        // A subquery's failure is cleaned up by parse_subquery; the
        // enclosing blocks, still being parsed, are freed by the parser
        // that began the statement.
        if (query_state().subquery_parse_depth == 0) free_all_query_blocks();
        return static_cast<QueryBlock*>(nullptr);
    };
    if (!parse_select_list(*block)) return fail();
    // The comma operator sets the error first and then returns the null pointer from fail().
    if (peek_token() != tok_from) return set_error(err::from_missing), fail();
    next_token();
    if (!parse_from_list(*block)) return fail();
    // Binding comes before WHERE so that a name looked up while the condition is parsed finds "*"
    // already expanded and the items' computed flags set.
    if (!resolve_select_list(*block)) return fail();
    TokenCode t = peek_token();
    if (t == tok_where) {
        next_token();
        if (!parse_condition(*block)) return fail();
        return block;
    }
    if (t == tok_rparen || t == tok_semicolon || t == tok_redirectto || t == tok_group ||
        t == tok_order || t == tok_union)
        return block;
    set_error_text(current_token_text());
    set_error(err::unexpected_after_from);
    return fail();
}

int parse_select_list(QueryBlock& block) {
    TokenCode t = peek_token();
    // The list stays empty for a plain "*", which is how resolve_select_list knows to expand it
    // once the tables are known.
    if (t == tok_star) {
        next_token();
        return 1;
    }
    if (t == tok_values || t == tok_select) return 1;
    // DISTINCT is only noted here; the first pass of the loop consumes it.
    block.select_distinct = t == tok_distinct;
    bool first = true;
    for (;;) {
        t = peek_token();
        int16_t kind = item_plain;
        if (is_aggregate_keyword(t)) {
            next_token();
            kind = t;
            if (next_token() != tok_lparen) return set_error(err::aggregate_lparen_missing);
            if (peek_token() == tok_distinct) {
                next_token();
                // A DISTINCT aggregate is coded as its keyword's token less item_distinct_offset,
                // so one number carries both facts; after_count below tests both forms of COUNT.
                kind = static_cast<int16_t>(kind - item_distinct_offset);
            }
        } else if (t == tok_distinct) {
            next_token();
            kind = first && block.select_distinct ? item_select_distinct : item_later_distinct;
        }
        t = peek_token();
        const bool after_count = kind == tok_count || kind == tok_count - item_distinct_offset;
        // This check lets "*" through, but only a plain COUNT accepts it. SUM(*) and
        // COUNT(DISTINCT *) go on to parse_item_expression, which refuses the star with
        // bad_operand.
        if (!after_count && t != tok_identifier && t != tok_star && t != tok_number &&
            t != tok_lparen && !(t == tok_string && next_char_is('.'))) {
            set_error_text(current_token_text());
            return set_error(err::column_expected);
        }
        auto item = std::make_unique<SelectItem>();
        item->kind = kind;
        if (kind == tok_count && t == tok_star) {
            next_token();
            item->kind = item_count_star;
            // The name "*" is a placeholder; resolve_select_list replaces it with the name of the
            // first table's first column once that table is open.
            auto ref = std::make_unique<SelectItem>();
            ref->column_name.assign(1, '*');
            item->column_name.assign(1, '*');
            OpNode node;
            node.operation = item_push_column;
            node.operand = std::make_unique<Operand>();
            node.operand->kind = operand_column;
            node.operand->column_ref = ref.get();
            item->column_refs.push_back(std::move(ref));
            item->program.push_back(std::move(node));
        } else {
            const bool saved = lexer_state().allow_negative_number;
            lexer_state().allow_negative_number = false;
            const int ok = parse_item_expression(*item);
            lexer_state().allow_negative_number = saved;
            if (!ok) return 0;
        }
        if (is_aggregate_item(item->kind)) {
            if (peek_token() != tok_rparen) return set_error(err::aggregate_rparen_missing);
            next_token();
        }
        // An identifier directly after the item is its alias; no keyword introduces it.
        if (peek_token() == tok_identifier) {
            next_token();
            item->alias = cut_name(lexer_state().token_text);
        }
        block.select_list.push_back(std::move(item));
        first = false;
        if (peek_token() != tok_comma) return 1;
        next_token();
    }
}

// Negative number tokens are switched off so that the minus in a -1 is read as an operator and not
// as the sign of a second operand. The former setting is put back on failure too.
int parse_item_expression(SelectItem& item) {
    const bool saved = lexer_state().allow_negative_number;
    lexer_state().allow_negative_number = false;
    const int ok = parse_item_sum(item);
    lexer_state().allow_negative_number = saved;
    return ok;
}

// Opens each table as soon as its name and optional alias are read, so the order of entries is the
// order of the join loops. A failure leaves the earlier entries in the block, to be freed with it.
int parse_from_list(QueryBlock& block) {
    for (;;) {
        std::string name;
        if (!next_table_name(name)) {
            set_error_text(current_token_text());
            return set_error(err::from_table_expected);
        }
        std::string alias;
        if (peek_token() == tok_identifier) {
            next_token();
            alias = lexer_state().token_text;
        }
        if (!add_table_ref(block, name, alias)) return 0;
        if (peek_token() != tok_comma) return 1;
        next_token();
    }
}

// Each entry gets its own OpenTable, so a table listed twice, as in customer a, customer b, has
// two independent cursors and row buffers. If the table cannot be opened, the block is unchanged.
int add_table_ref(QueryBlock& block, std::string_view table_name, std::string_view alias) {
    std::unique_ptr<OpenTable> table = open_table(table_name);
    if (!table) return 0;
    auto ref = std::make_unique<TableRef>();
    ref->alias = cut_name(alias);
    ref->table = std::move(table);
    // Every entry after the first is an inner loop of the join, read again
    // for every row of the entries before it: it is served from memory.
    // So is every entry of a subquery, which runs again for every row of
    // the block that drives it.
    ref->use_row_cache = !block.from_list.empty() || block.outer_block != nullptr;
    // The link is set before the push, while back() is still the previous entry.
    if (!block.from_list.empty()) block.from_list.back()->next = ref.get();
    block.from_list.push_back(std::move(ref));
    return 1;
}

// Adds one item per column, table by table: tables of 3 and 4 columns give 7 items. They are bound
// by position without a name lookup, so columns of the same name in two tables are not ambiguous
// here.
int expand_star(QueryBlock& block) {
    for (auto& ref : block.from_list) {
        TableDef& def = *ref->table->def;
        for (size_t k = 0; k < def.columns.size(); ++k) {
            auto item = std::make_unique<SelectItem>();
            ColumnBinding where;
            where.value = ref->table->row.data() + column_offset(def, static_cast<int>(k));
            where.table_ref = ref.get();
            where.column = &def.columns[k];
            item->qualifier = def.name;
            item->column_name = def.columns[k].name;
            item->value = where.value;
            item->table_ref = where.table_ref;
            item->column = where.column;
            auto col = std::make_unique<SelectItem>();
            col->qualifier = item->qualifier;
            col->column_name = item->column_name;
            OpNode node;
            node.operation = item_push_column;
            node.operand = std::make_unique<Operand>();
            node.operand->kind = operand_column;
            node.operand->column_ref = col.get();
            bind_ref(*col, *node.operand, where);
            item->column_refs.push_back(std::move(col));
            item->program.push_back(std::move(node));
            block.select_list.push_back(std::move(item));
        }
    }
    return 1;
}

// Binds every column operand to this block's own tables; a select item never reaches into an
// enclosing block. The item itself takes the binding of its first column.
int resolve_select_list(QueryBlock& block) {
    if (block.select_list.empty()) return expand_star(block);
    for (auto& item : block.select_list) {
        if (item->kind == item_count_star) {
            item->alias.assign(1, '*');
            // COUNT(*) counts through the first column of the first table.
            const TableRef& first = *block.from_list.front();
            if (!first.table->def->columns.empty()) {
                item->column_refs.front()->column_name = first.table->def->columns.front().name;
                item->column_name = item->column_refs.front()->column_name;
            }
        }
        int operands = 0;
        bool bound_first = false;
        for (OpNode& node : item->program) {
            if (node.operation == item_push_constant) ++operands;
            if (node.operation != item_push_column) continue;
            ++operands;
            SelectItem& ref = *node.operand->column_ref;
            ColumnBinding where;
            // COUNT(*) names no column: its counting column is bound directly,
            // so that another table's column of the same name cannot make it
            // ambiguous.
            const bool counting = item->kind == item_count_star && bind_count_star(block, &where);
            if (!counting && !resolve_column(block, ref.qualifier, ref.column_name, true, &where))
                return 0;
            bind_ref(ref, *node.operand, where);
            if (!bound_first) {
                item->value = where.value;
                item->table_ref = where.table_ref;
                item->column = where.column;
                bound_first = true;
            }
        }
        // Operands are counted, not operators: price * 2 has two and is computed, while (price)
        // has one and stays a plain column.
        if (operands > 1) {
            item->computed = 1;
            // Arithmetic reads every operand as a number.
            for (const OpNode& node : item->program)
                if (node.operation == item_push_column && node.operand->type <= 4)
                    return set_error(err::item_arithmetic_on_text);
        }
        // An item made only of constants, such as 2 + 3, belongs to no table and is refused.
        if (!bound_first && item->kind != item_count_star)
            return set_error(err::item_without_column);
    }
    return 1;
}

// Searches the FROM entries of this block, then of each enclosing one, so a nearer column hides
// one of the same name further out. Column names count, and so do select aliases standing for a
// column. out is written only on success.
int resolve_column(QueryBlock& block, std::string_view qualifier, std::string_view name,
                   bool this_block_only, ColumnBinding* out) {
    for (QueryBlock* b = &block; b != nullptr; b = this_block_only ? nullptr : b->outer_block) {
        bool found = false;
        bool qualified_table_seen = false;
        ColumnBinding match;
        for (auto& ref : b->from_list) {
            if (!qualifier.empty() && !qualifier_names(qualifier, *ref)) continue;
            if (!qualifier.empty()) qualified_table_seen = true;
            TableDef& def = *ref->table->def;
            // Columns lie one after another behind the one-byte deletion flag: widths 4 and 10 put
            // the first at offset 1, the second at 5 and a third at 15.
            int offset = 1;
            for (ColumnDef& column : def.columns) {
                const SelectItem* item = nullptr;
                if (!same_name(column.name, name))
                    item = alias_names_column(*b, name, column, *ref);
                if (same_name(column.name, name) || item != nullptr) {
                    // The scan goes on after a match in order to notice a second one. Without a
                    // qualifier that is an error; with one, the first match stands.
                    if (found) {
                        if (qualifier.empty()) {
                            set_error_text(name);
                            return set_error(err::ambiguous_column);
                        }
                    } else {
                        found = true;
                        match.value = ref->table->row.data() + offset;
                        match.table_ref = ref.get();
                        match.column = &column;
                        // With price * 2 dbl in the select list, the name dbl matches column price
                        // through its alias. The binding then points at price, and computed_item
                        // tells the caller that the whole expression is meant.
                        if (item != nullptr && item->computed && !is_aggregate_item(item->kind))
                            match.computed_item = item;
                    }
                }
                offset += column.width;
            }
        }
        if (found) {
            *out = match;
            // A name found further out makes the subquery correlated, which is recorded on the
            // blocks involved.
            if (b != &block) set_correlation_bits(*b);
            return 1;
        }
        // Once the qualifier has named a table of this block the search ends here, even if an
        // enclosing block has a table of that name with such a column.
        if (qualified_table_seen) {
            set_error_text(name);
            return set_error(err::column_not_in_table);
        }
    }
    if (!qualifier.empty()) {
        set_error_text(qualifier);
        return set_error(err::unknown_qualifier);
    }
    set_error_text(name);
    return set_error(err::column_not_found);
}

// Pops one block at a time because the order in which clear() destroys elements is not specified.
// Both pointers into the list are reset, since they would dangle.
void free_all_query_blocks() {
    // Free innermost (latest) first: nothing refers forward in the chain.
    while (!query_state().statement_blocks.empty()) query_state().statement_blocks.pop_back();
    query_state().first_query_block = nullptr;
    query_state().current_outer_block = nullptr;
}

namespace {

// Frees one block of the chain and forgets every reference to it.
void free_one_block(QueryBlock* block) {
    // Other blocks drop their pointers to this one before it is destroyed. A parent whose newest
    // subquery goes gets a null last_subquery, not the one before. The next_block links are left
    // to relink_chain.
    for (auto& b : query_state().statement_blocks) {
        auto& links = b->subquery_links;
        links.erase(std::remove(links.begin(), links.end(), block), links.end());
        if (b->last_subquery == block) b->last_subquery = nullptr;
        if (b->outer_block == block) b->outer_block = nullptr;
    }
    auto it =
        std::find_if(query_state().statement_blocks.begin(), query_state().statement_blocks.end(),
                     [block](const auto& p) { return p.get() == block; });
    if (it != query_state().statement_blocks.end()) query_state().statement_blocks.erase(it);
}

}  // namespace

void free_query_block(QueryBlock* block) {
    if (block == nullptr) return;
    // The blocks nested beneath it (its subqueries, theirs ...) go with it,
    // latest first: nothing else runs them, and a handler that frees its
    // own block before it returns would otherwise leave them to the next
    // statement.
    std::vector<QueryBlock*> nested;
    // The nested blocks are collected before any is freed, because free_one_block erases from this
    // vector and clears the outer_block links followed here. With C in B in A, freeing A frees C,
    // then B, then A.
    for (auto it = query_state().statement_blocks.rbegin();
         it != query_state().statement_blocks.rend(); ++it)
        for (QueryBlock* o = (*it)->outer_block; o != nullptr; o = o->outer_block)
            if (o == block) {
                nested.push_back(it->get());
                break;
            }
    for (QueryBlock* b : nested) free_one_block(b);
    free_one_block(block);
    relink_chain();
    // Cleared even when other blocks survive, so a caller still parsing inside one of them has to
    // set it again.
    query_state().current_outer_block = nullptr;
}

// A snapshot of raw pointers, owning nothing; taken before some work, it tells
// free_blocks_added_since which blocks to keep.
std::vector<QueryBlock*> statement_chain() {
    std::vector<QueryBlock*> out;
    for (QueryBlock* b = query_state().first_query_block; b != nullptr; b = b->next_block)
        out.push_back(b);
    return out;
}

void free_blocks_added_since(const std::vector<QueryBlock*>& before) {
    std::vector<QueryBlock*> now = statement_chain();
    // Going backwards matters: free_query_block also frees nested blocks, which stand later in the
    // chain and so have been visited already. A forward walk would come to pointers whose blocks
    // are gone.
    for (auto it = now.rbegin(); it != now.rend(); ++it)
        if (std::find(before.begin(), before.end(), *it) == before.end()) free_query_block(*it);
}

// Frees the blocks nested beneath it as well and clears current_outer_block, as free_query_block
// does.
void free_update_block(QueryBlock* block) { free_query_block(block); }
