// Condition programs: the parser that compiles a WHERE condition into
// postfix cells and the stack machine that runs them.  See condition.hpp.
#include "query/condition.hpp"

#include <cstring>

#include "dbase/date.hpp"
#include "dbase/db.hpp"
#include "dbase/ndx.hpp"
#include "lexer/lexer.hpp"
#include "platform/code_page.hpp"
#include "query/query_state.hpp"
#include "query/subquery.hpp"
#include "query/values.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/input.hpp"

namespace {

// What the parser knows about the operand it has just compiled.
struct Parsed {
    int start = 0;        // first cell of its code
    int end = 0;          // cell after its code
    int type = 0;         // value type (2 logical, 3 date, 4 character, 5+ numeric)
    bool truth = false;   // a truth value (a comparison, AND, OR, NOT)
    bool simple = false;  // one PUSH of a constant or column (cells start, start + 1)
    bool exists = false;  // the constant of EXISTS or NOT EXISTS
};

Operand* simple_operand(QueryBlock& block, const Parsed& p) {
    return p.simple ? block.program[p.start + 1].operand.get() : nullptr;
}

bool is_marker(QueryBlock& block, const Parsed& p) {
    Operand* op = simple_operand(block, p);
    return op != nullptr && op->kind == operand_constant && op->literal == null_marker;
}

bool is_comparison(TokenCode t) {
    return (t <= tok_lt && t >= tok_gt) || t == tok_like || t == tok_not_like;
}

bool is_quantified(TokenCode t) { return t == tok_in || (t <= tok_eq_any && t >= tok_gt_all); }

bool is_between(TokenCode t) { return t == tok_between || t == tok_not_between; }

bool arithmetic_char(int c) { return c == '+' || c == '-' || c == '*' || c == '/'; }

std::unique_ptr<Operand> make_constant(std::string_view text, int16_t type) {
    auto op = std::make_unique<Operand>();
    op->kind = operand_constant;
    op->type = type;
    op->literal = std::string(text);
    op->length = static_cast<int16_t>(op->literal.size());
    return op;
}

// Emits one operand and describes it in *p.
int emit_simple(QueryBlock& block, std::unique_ptr<Operand> op, Parsed* p) {
    p->start = block.program_length;
    p->type = op->type;
    p->truth = false;
    p->simple = true;
    p->exists = false;
    if (!emit_operand(block, std::move(op))) return 0;
    p->end = block.program_length;
    return 1;
}

// The alias of a computed select item stands for the item's value: its
// expression is emitted with its operands as the select list bound them.
int emit_item_expression(QueryBlock& block, const SelectItem& item, Parsed* p) {
    p->start = block.program_length;
    for (const OpNode& node : item.program) {
        if (node.operand) {
            auto op = std::make_unique<Operand>(*node.operand);
            op->column_ref = nullptr;
            op->memo = Operand::NumberMemo{};
            if (!emit_operand(block, std::move(op))) return 0;
        } else if (!emit_operation(block, node.operation)) {
            return 0;
        }
    }
    p->end = block.program_length;
    p->type = 5;
    p->truth = false;
    p->simple = false;
    p->exists = false;
    return 1;
}

// A column operand: the identifier is the current (consumed) token, or the
// quoted file name that qualifies it when quoted is set.
int parse_column_operand(QueryBlock& block, Parsed* p, bool quoted = false) {
    std::string name = lexer_state().token_text;
    std::string qual;
    if (peek_nonblank() == '.') {
        next_token();  // the '.'
        if (next_token() != tok_identifier) {
            set_error_text(current_token_text());
            return set_error(err::operand_qualifier_alone);
        }
        qual = quoted ? quoted_table_name(name) : name;
        name = lexer_state().token_text;
    }
    // The qualifier is written again by the rewrites (BETWEEN), quoted as
    // it was given.
    lexer_state().qualifier = quoted ? "\"" + qual + "\"" : qual;
    ColumnBinding where;
    if (!resolve_column(block, qual, name, false, &where)) return 0;
    if (where.computed_item != nullptr) return emit_item_expression(block, *where.computed_item, p);
    ColumnDef& column = *where.column;
    auto op = std::make_unique<Operand>();
    op->kind = operand_column;
    op->table_ref = where.table_ref;
    op->type = column.type;
    op->location = where.value;
    op->length = column.width;
    op->code_page = column.code_page;
    if (!column.index_name.empty() && column.index_handle == 0) {
        uint8_t handle = bad_handle;
        const std::string file = make_file_name(column.index_name, ".ndx");
        const int status = ndx_open_read(&handle, file.c_str());
        if (status < 0) {
            db_clear_error();
            if (status == db_open_failed) {
                set_error_text(file);
                return set_error(err::condition_index_not_opened);
            }
            return 0;
        }
        column.index_handle = handle;
    }
    op->index_handle = column.index_handle;
    return emit_simple(block, std::move(op), p);
}

// A simple operand: number, string, column, EXISTS, NOT EXISTS.
int parse_simple(QueryBlock& block, Parsed* p) {
    const TokenCode t = next_token();
    switch (t) {
        case tok_number:
            return emit_simple(block, make_constant(lexer_state().token_text, 5), p);
        case tok_string:
            // A quoted file name qualifying a column: "fylk-val".city.
            if (next_char_is('.')) return parse_column_operand(block, p, true);
            return emit_simple(block, make_constant(lexer_state().token_text, 4), p);
        case tok_identifier:
            return parse_column_operand(block, p);
        case tok_exists:
        case tok_not_exists:
            if (!emit_simple(block, make_constant(t == tok_exists ? "1" : "0", 5), p)) return 0;
            p->exists = true;
            return 1;
        default:
            set_error_text(current_token_text());
            return set_error(err::bad_operand);
    }
}

// ---- arithmetic ------------------------------------------------------------------
// Parsed while allow_negative_number is off, so that a-1 is a subtraction.

int arithmetic_factor(QueryBlock& block) {
    const TokenCode t = next_token();
    Parsed p;
    if (t == tok_number) return emit_simple(block, make_constant(lexer_state().token_text, 5), &p);
    if (t == tok_identifier) {
        if (!parse_column_operand(block, &p)) return 0;
        if (p.type <= 4) return set_error(err::condition_arithmetic_on_text);
        return 1;
    }
    set_error_text(current_token_text());
    return set_error(err::arithmetic_operand_bad);
}

int arithmetic_product_rest(QueryBlock& block) {
    for (;;) {
        const TokenCode t = peek_token();
        if (t != tok_star && t != tok_slash) return 1;
        next_token();
        if (!arithmetic_factor(block)) return 0;
        if (!emit_operation(block, t)) return 0;
    }
}

// The rest of a sum whose first factor has been emitted.
int arithmetic_sum_rest(QueryBlock& block) {
    if (!arithmetic_product_rest(block)) return 0;
    for (;;) {
        const TokenCode t = peek_token();
        if (t != tok_plus && t != tok_minus) return 1;
        next_token();
        if (!arithmetic_factor(block)) return 0;
        if (!arithmetic_product_rest(block)) return 0;
        if (!emit_operation(block, t)) return 0;
    }
}

// Checks that the leading operand of an arithmetic expression is a number.
int check_arithmetic_first(QueryBlock& block, const Parsed& first) {
    // A computed item's alias: a number already.
    if (!first.simple && !first.truth && !first.exists && first.type > 4) return 1;
    Operand* op = simple_operand(block, first);
    if (op == nullptr || first.exists) return set_error(err::arithmetic_operand_bad);
    if (op->kind == operand_constant && op->type <= 4)
        return set_error(err::arithmetic_operand_bad);
    if (op->type <= 4) return set_error(err::condition_arithmetic_on_text);
    return 1;
}

class NegativeNumbersOff {
  public:
    NegativeNumbersOff() : saved_(lexer_state().allow_negative_number) {
        lexer_state().allow_negative_number = false;
    }
    ~NegativeNumbersOff() { lexer_state().allow_negative_number = saved_; }

  private:
    bool saved_;
};

// Keeps BETWEEN for the parser while a condition is parsed (lexer.hpp).
class BetweenForParser {
  public:
    BetweenForParser() : saved_(lexer_state().parser_reads_between) {
        lexer_state().parser_reads_between = true;
    }
    ~BetweenForParser() { lexer_state().parser_reads_between = saved_; }

  private:
    bool saved_;
};

int parse_condition_part(QueryBlock& block, Parsed* first, Parsed* out);
int parse_operand(QueryBlock& block, Parsed* p);

// ---- predicates ---------------------------------------------------------------------

// Date literal on the right of a date column: the string constant becomes YYYYMMDD.
int convert_date_literal(Operand& op) {
    if (!date_literal_to_stored(op.literal)) return 0;
    op.length = 8;
    return 1;
}

// A string literal compared with a character column is made text of the
// column's code page, so that a literal typed in UTF-8 meets the table's
// bytes.  One the code page cannot hold stays as typed: it equals no value
// of the column, which is the truth.
void typed_literal_to_column(const Operand* column, Operand* literal) {
    if (column == nullptr || literal == nullptr || column->kind != operand_column ||
        column->type != type_character || literal->kind != operand_constant ||
        literal->type != type_character || literal->from_data)
        return;
    std::string text = literal->literal;
    if (!typed_text_to_code_page(text, column->code_page)) return;
    literal->literal = std::move(text);
    literal->length = static_cast<int16_t>(literal->literal.size());
}

// The type checks of a comparison of left with right.
int check_comparison_types(QueryBlock& block, const Parsed& left, const Parsed& right,
                           int mismatch) {
    const bool marker = is_marker(block, right);
    if (!marker && (left.type > 4) != (right.type > 4)) return set_error(mismatch);
    if (left.type == 3 && right.type <= 4 && right.type != 3 && !marker) {
        Operand* op = simple_operand(block, right);
        if (op == nullptr || op->kind != operand_constant)
            return set_error(err::bad_date_comparison);
        return convert_date_literal(*op);
    }
    if (!marker) {
        typed_literal_to_column(simple_operand(block, left), simple_operand(block, right));
        typed_literal_to_column(simple_operand(block, right), simple_operand(block, left));
    }
    return 1;
}

// Emits a copy of the left operand's cells.
int emit_copy(QueryBlock& block, const Parsed& left) {
    return emit_cell_copy(block, left.start, left.end);
}

// The comparison each element of the list is tested with, and the
// connective that joins the tests: OR for IN and ANY, AND for ALL.
void list_operation(TokenCode code, int16_t& op, int16_t& connective) {
    switch (code) {
        case tok_in:
        case tok_eq_any:
            op = tok_eq;
            break;
        case tok_eq_all:
            op = tok_eq;
            connective = cond_and;
            break;
        case tok_ne_any:
            op = tok_ne;
            break;
        case tok_ne_all:
            op = tok_ne;
            connective = cond_and;
            break;
        case tok_le_any:
            op = tok_le;
            break;
        case tok_le_all:
            op = tok_le;
            connective = cond_and;
            break;
        case tok_lt_any:
            op = tok_lt;
            break;
        case tok_lt_all:
            op = tok_lt;
            connective = cond_and;
            break;
        case tok_ge_any:
            op = tok_ge;
            break;
        case tok_ge_all:
            op = tok_ge;
            connective = cond_and;
            break;
        case tok_gt_any:
            op = tok_gt;
            break;
        case tok_gt_all:
            op = tok_gt;
            connective = cond_and;
            break;
        default:
            break;
    }
}

// The ( SELECT ... ) of IN or a quantified comparison; SELECT is pending.
int parse_list_subquery(QueryBlock& block, const Parsed& left, int16_t op, int16_t connective) {
    next_token();
    const uint8_t quantifier = connective == cond_or ? quantifier_any : quantifier_all;
    const int type = parse_subquery(block, quantifier, op, left.start, left.end);
    if (type == 0) return 0;
    // A subquery tied to other blocks by correlation is not checked.
    const QueryBlock* sub = block.last_subquery;
    if (sub != nullptr && sub->block_flags == 0 && (left.type > 4) != (type > 4))
        return set_error(err::in_element_mismatch);
    if (next_token() != tok_rparen) {
        set_error_text(current_token_text());
        return set_error(err::rparen_missing);
    }
    return 1;
}

// The constants of the list up to its ')': each compared with a copy of
// the left operand, the tests joined by the connective.
int parse_list_constants(QueryBlock& block, const Parsed& left, int16_t op, int16_t connective) {
    for (int n = 0;; ++n) {
        if (n > 0 && !emit_copy(block, left)) return 0;
        const TokenCode t = peek_token();
        if (t != tok_number && t != tok_string && t != tok_identifier) {
            next_token();
            set_error_text(current_token_text());
            return set_error(err::bad_operand);
        }
        Parsed element;
        if (!parse_simple(block, &element)) return 0;
        if (!check_comparison_types(block, left, element, err::in_element_mismatch)) return 0;
        if (!emit_operation(block, op)) return 0;
        if (n > 0 && !emit_operation(block, connective)) return 0;
        const TokenCode after = peek_token();
        if (after == tok_comma) {
            next_token();
            continue;
        }
        if (after == tok_rparen) {
            next_token();
            return 1;
        }
        return set_error(err::rparen_missing);
    }
}

// IN, NOT IN and the quantified comparisons with a list of constants.
int parse_list(QueryBlock& block, const Parsed& left, TokenCode code) {
    int16_t op = tok_eq;
    int16_t connective = cond_or;
    list_operation(code, op, connective);
    if (left.truth) return set_error(err::comparison_missing);
    next_token();  // the operator
    if (next_token() != tok_lparen) {
        set_error_text(current_token_text());
        return set_error(err::comparison_missing);
    }
    if (peek_token() == tok_select) return parse_list_subquery(block, left, op, connective);
    return parse_list_constants(block, left, op, connective);
}

// One bound of BETWEEN: any operand that is no truth value, typed like
// the right side of a comparison with left.
int parse_between_bound(QueryBlock& block, const Parsed& left) {
    Parsed bound;
    if (!parse_operand(block, &bound)) return 0;
    if (bound.truth) return set_error(err::comparison_missing);
    return check_comparison_types(block, left, bound, err::number_compared_with_text);
}

// left BETWEEN low AND high as  left >= low & left <= high, and
// left NOT BETWEEN low AND high as  left < low | left > high, with the
// BETWEEN token pending and left's code emitted.  The second comparison
// runs a copy of that code, so the whole operand (n * 2, a constant) is
// tested against each bound.
int parse_between(QueryBlock& block, const Parsed& left, bool negated) {
    if (left.truth) return set_error(err::comparison_missing);
    next_token();  // BETWEEN or NOT BETWEEN
    if (!parse_between_bound(block, left)) return 0;
    if (!emit_operation(block, negated ? tok_lt : tok_ge)) return 0;
    if (next_token() != tok_and) {
        set_error_text(lexer_state().token_text);
        return set_error(err::between_without_and);
    }
    if (!emit_copy(block, left)) return 0;
    if (!parse_between_bound(block, left)) return 0;
    if (!emit_operation(block, negated ? tok_gt : tok_le)) return 0;
    return emit_operation(block, negated ? cond_or : cond_and);
}

bool ends_predicate(TokenCode t) {
    return t == tok_and || t == tok_or || t == tok_not || t == tok_rparen || t == tok_semicolon ||
           t == tok_group || t == tok_order || t == tok_redirectto;
}

// predicate: operand [comparison part]; first, when given, is the left
// operand already compiled.
int parse_predicate(QueryBlock& block, Parsed* first, Parsed* out) {
    Parsed left;
    if (first != nullptr)
        left = *first;
    else if (!parse_operand(block, &left))
        return 0;
    TokenCode t = peek_token();
    // A complete truth value (a parenthesised condition, a NOT) ends the
    // predicate at any token that does not continue it, as a comparison
    // does (so UNION may follow "WHERE (a = 1)").
    if (ends_predicate(t) || (left.truth && !is_comparison(t) && !is_quantified(t) &&
                              !is_between(t) && t != tok_identifier)) {
        *out = left;
        return 1;
    }
    for (;;) {
        if (is_comparison(t)) {
            if (left.truth) return set_error(err::comparison_missing);
            next_token();
            Parsed right;
            if (!parse_operand(block, &right)) return 0;
            if (right.truth) return set_error(err::comparison_missing);
            if (!check_comparison_types(block, left, right, err::number_compared_with_text))
                return 0;
            if (!emit_operation(block, t)) return 0;
        } else if (is_quantified(t)) {
            if (!parse_list(block, left, t)) return 0;
        } else if (is_between(t)) {
            if (!parse_between(block, left, t == tok_not_between)) return 0;
        } else if (t == tok_lparen && left.exists) {
            // EXISTS (SELECT ...): "1" (NOT EXISTS: "0") = placeholder, which
            // the subquery's run sets to "1" or "0".
            next_token();
            if (next_token() != tok_select) {
                set_error_text(current_token_text());
                return set_error(err::comparison_missing);
            }
            auto placeholder = make_constant("1", 5);
            placeholder->type = exists_placeholder_type;
            if (!emit_operand(block, std::move(placeholder))) return 0;
            if (!emit_operation(block, tok_eq)) return 0;
            if (!parse_subquery(block, quantifier_exists, tok_eq, left.start, left.end)) return 0;
            if (next_token() != tok_rparen) {
                set_error_text(current_token_text());
                return set_error(err::rparen_missing);
            }
        } else {
            set_error_text(current_token_text());
            return set_error(err::comparison_missing);
        }
        Parsed result;
        result.start = left.start;
        result.end = block.program_length;
        result.truth = true;
        left = result;
        t = peek_token();
        if (is_comparison(t) || is_quantified(t) || is_between(t)) {
            // a = b = c compares a truth value: refused.
            set_error_text(current_token_text());
            return set_error(err::comparison_missing);
        }
        if (t == tok_identifier) {
            set_error_text(current_token_text());
            return set_error(err::comparison_missing);
        }
        *out = left;
        return 1;
    }
}

// term: predicate { '&' predicate }
int parse_term(QueryBlock& block, Parsed* first, Parsed* out) {
    Parsed left;
    if (!parse_predicate(block, first, &left)) return 0;
    while (peek_token() == tok_and) {
        next_token();
        Parsed right;
        if (!parse_predicate(block, nullptr, &right)) return 0;
        if (!left.truth || !right.truth) return set_error(err::comparison_missing);
        if (!emit_operation(block, cond_and)) return 0;
        left.end = block.program_length;
        left.simple = false;
    }
    *out = left;
    return 1;
}

// condition: term { '|' term }
int parse_condition_part(QueryBlock& block, Parsed* first, Parsed* out) {
    Parsed left;
    if (!parse_term(block, first, &left)) return 0;
    while (peek_token() == tok_or) {
        next_token();
        Parsed right;
        if (!parse_term(block, nullptr, &right)) return 0;
        if (!left.truth || !right.truth) return set_error(err::comparison_missing);
        if (!emit_operation(block, cond_or)) return 0;
        left.end = block.program_length;
        left.simple = false;
    }
    *out = left;
    return 1;
}

// A simple operand, continued as an arithmetic expression when an
// arithmetic operator follows it.  The operand is parsed first (with its
// qualifier) and the character after it decides, so that t.a + 1 is
// arithmetic like a + 1.
int parse_value(QueryBlock& block, Parsed* p) {
    if (!parse_simple(block, p)) return 0;
    if (p->exists || !arithmetic_char(peek_nonblank())) return 1;
    if (!check_arithmetic_first(block, *p)) return 0;
    NegativeNumbersOff off;
    if (!arithmetic_sum_rest(block)) return 0;
    p->end = block.program_length;
    p->type = 5;
    p->simple = false;
    return 1;
}

int parse_operand_nested(QueryBlock& block, Parsed* p);

// operand: '~' operand | '(' ... ')' | value
int parse_operand(QueryBlock& block, Parsed* p) {
    if (query_state().operand_depth >= query_nesting_depth)
        return set_error(err::condition_too_complex);
    ++query_state().operand_depth;
    const int ok = parse_operand_nested(block, p);
    --query_state().operand_depth;
    return ok;
}

int parse_operand_nested(QueryBlock& block, Parsed* p) {
    const TokenCode t = peek_token();
    if (t == tok_not) {
        next_token();
        const int start = block.program_length;
        Parsed inner;
        if (!parse_operand(block, &inner)) return 0;
        if (!inner.truth) {
            // NOT a = 1: the NOT applies to the comparison that follows
            // its operand, as NOT (a = 1).
            Parsed predicate;
            if (!parse_predicate(block, &inner, &predicate)) return 0;
            if (!predicate.truth) {
                set_error_text(current_token_text());
                return set_error(err::comparison_missing);
            }
            inner = predicate;
        }
        if (!emit_operation(block, cond_not)) return 0;
        *p = inner;
        p->start = start;
        p->end = block.program_length;
        p->simple = false;
        return 1;
    }
    if (t == tok_lparen) {
        next_token();
        const int start = block.program_length;
        const TokenCode inner_token = peek_token();
        if (inner_token == tok_number || inner_token == tok_identifier ||
            inner_token == tok_string) {
            Parsed first;
            if (!parse_simple(block, &first)) return 0;
            if (!first.exists && arithmetic_char(peek_nonblank())) {
                // A parenthesised leading part of an arithmetic expression.
                if (!check_arithmetic_first(block, first)) return 0;
                NegativeNumbersOff off;
                if (!arithmetic_sum_rest(block)) return 0;
                if (next_token() != tok_rparen) return set_error(err::rparen_missing);
                if (!arithmetic_sum_rest(block)) return 0;
                p->start = start;
                p->end = block.program_length;
                p->type = 5;
                p->truth = false;
                p->simple = false;
                p->exists = false;
                return 1;
            }
            if (!parse_condition_part(block, &first, p)) return 0;
        } else if (!parse_condition_part(block, nullptr, p)) {
            return 0;
        }
        if (next_token() != tok_rparen) return set_error(err::rparen_missing);
        p->start = start;
        return 1;
    }
    return parse_value(block, p);
}

int stack_effect(int16_t op) {
    switch (op) {
        case cond_push:
            return 1;
        case cond_not:
        case cond_subquery:
            return 0;
        default:
            return -1;
    }
}

const char* op_name(int16_t op) {
    switch (op) {
        case cond_end:
            return "END";
        case cond_push:
            return "PUSH";
        case cond_and:
            return "AND";
        case cond_or:
            return "OR";
        case cond_not:
            return "NOT";
        case cond_subquery:
            return "SUBQUERY";
        case tok_lt:
            return "LT";
        case tok_le:
            return "LE";
        case tok_eq:
            return "EQ";
        case tok_ne:
            return "NE";
        case tok_ge:
            return "GE";
        case tok_gt:
            return "GT";
        case tok_like:
            return "LIKE";
        case tok_not_like:
            return "NOT_LIKE";
        case '+':
            return "ADD";
        case '-':
            return "SUBTRACT";
        case '*':
            return "MULTIPLY";
        case '/':
            return "DIVIDE";
        default:
            return "?";
    }
}

// One entry of the machine's value stack: a program operand, or a value
// made while running (a truth value, or an arithmetic result kept in the
// number area of the entry's stack position).  Entries are plain values,
// so running a program allocates nothing for them.
// No default member values: the 20 entries are written only as they are
// pushed, not cleared on every run.
struct StackEntry {
    const Operand* operand;  // null for a made value
    int16_t truth;           // made truth value
    bool is_truth;
};

// The numeric value of a program operand (and whether it is NULL),
// through the operand's memo.
double operand_number(const Operand& op, bool* null) {
    const std::string_view t = op.text();
    Operand::NumberMemo& m = op.memo;
    if (m.length == static_cast<int>(t.size()) && std::memcmp(m.text, t.data(), t.size()) == 0) {
        *null = m.null;
        return m.value;
    }
    const bool n = is_null_value(5, t);
    const double v = n ? 0 : value_number(t);
    if (t.size() <= sizeof m.text) {
        std::memcpy(m.text, t.data(), t.size());
        m.length = static_cast<int8_t>(t.size());
        m.null = n;
        m.value = v;
    }
    *null = n;
    return v;
}

// Numbers compared the fast way: both sides program operands and the right
// side no marker constant.  Gives the same three-way result as
// compare_numbers; false when the general path must be taken.
bool compare_operand_numbers(const StackEntry& left, const StackEntry& right, int* result) {
    if (!left.operand || !right.operand) return false;
    const Operand& r = *right.operand;
    if (r.kind == operand_constant && !r.from_data) {
        const std::string_view t = r.text();
        if (t.find(null_marker) != std::string_view::npos ||
            t.find(empty_subquery_marker) != std::string_view::npos)
            return false;  // a marker: the general path knows its rules
    }
    bool left_null = false, right_null = false;
    const double a = operand_number(*left.operand, &left_null);
    const double b = operand_number(r, &right_null);
    if (left_null || right_null)
        *result = truth_unknown;
    else
        *result = a < b ? -1 : (a > b ? 1 : 0);
    return true;
}

int16_t entry_type(const StackEntry& e) { return e.operand ? e.operand->type : 5; }
std::string_view entry_text(const StackEntry& e, int position) {
    return e.operand ? e.operand->text() : std::string_view(query_state().stack_numbers[position]);
}

// True for an operand read from a table (a column, or a subquery's value),
// whose text is in its table's code page; a literal is in the code page of
// the column it was typed for already.
inline bool is_data(const Operand& o) { return o.kind == operand_column || o.from_data; }

// The steps of run_condition, which runs once per row.  The operator steps
// are inline so that the compiler folds them back into its loop, and none
// of them allocates; only a subquery cell keeps copies of the stack's
// arithmetic areas while the subquery runs.

// Runs the subquery of a cell over the top entry of the stack (sp entries
// deep), which it replaces by its truth unless it is EXISTS.  False for a
// malformed program.
bool run_subquery_cell(QueryBlock& sub, StackEntry* stack, int sp) {
    if (sp < 1) return false;
    const bool exists = sub.quantifier == quantifier_exists;
    if (!exists && stack[sp - 1].is_truth) return false;
    // The subquery runs programs of its own, which use the same
    // areas for arithmetic results: the areas of this run's stack
    // are kept aside meanwhile.
    std::string saved_numbers[condition_stack_size];
    for (int k = 0; k < sp; ++k) saved_numbers[k] = query_state().stack_numbers[k];
    const std::string left(entry_text(stack[sp - 1], sp - 1));
    const int16_t left_type = entry_type(stack[sp - 1]);
    const Operand* left_operand = stack[sp - 1].operand;
    const int left_code_page =
        left_operand && is_data(*left_operand) ? left_operand->code_page : subquery_no_code_page;
    const int t = evaluate_subquery(sub, left, left_type, left_code_page);
    for (int k = 0; k < sp; ++k) query_state().stack_numbers[k].swap(saved_numbers[k]);
    if (!exists) stack[sp - 1] = StackEntry{nullptr, static_cast<int16_t>(t), true};
    return true;
}

// AND and OR over truth values, where unknown is neither.
inline int16_t connective_truth(int16_t op, int a, int b) {
    if (op == cond_and)
        return (a == truth_false || b == truth_false) ? truth_false
               : (a == truth_true && b == truth_true) ? truth_true
                                                      : truth_unknown;
    return (a == truth_true || b == truth_true)     ? truth_true
           : (a == truth_false && b == truth_false) ? truth_false
                                                    : truth_unknown;
}

// The truth of the comparison op of left (at stack position sp - 2) with
// right (at sp - 1).
inline int16_t comparison_result(const StackEntry& left, const StackEntry& right, int16_t op,
                                 int sp) {
    // Markers stand only as constants of the program (not as values
    // a subquery read from a table).
    const bool markers =
        right.operand && right.operand->kind == operand_constant && !right.operand->from_data;
    int c = 0;
    if (entry_type(left) > 4) {
        if (!compare_operand_numbers(left, right, &c))
            c = compare_numbers(entry_text(left, sp - 2), entry_text(right, sp - 1), markers);
    } else if (left.operand && right.operand &&
               left.operand->code_page != right.operand->code_page && is_data(*left.operand) &&
               is_data(*right.operand)) {
        // Text of two tables in different code pages.
        c = compare_text_between(left.operand->text(), left.operand->type, left.operand->code_page,
                                 right.operand->text(), right.operand->type,
                                 right.operand->code_page, op);
    } else {
        c = compare_text(entry_text(left, sp - 2), entry_type(left), entry_text(right, sp - 1),
                         entry_type(right), op, markers);
    }
    return static_cast<int16_t>(comparison_truth(c, op));
}

// Combines the two top entries of the stack (sp entries deep) by the
// operation op into result.  False for a malformed program.
inline bool combine_entries(int16_t op, const StackEntry& left, const StackEntry& right, int sp,
                            StackEntry& result) {
    if (op == cond_and || op == cond_or) {
        if (!left.is_truth || !right.is_truth) return false;
        result.is_truth = true;
        result.truth = connective_truth(op, left.truth, right.truth);
        return true;
    }
    if (op == '+' || op == '-' || op == '*' || op == '/') {
        if (left.is_truth || right.is_truth) return false;
        // The result goes to the area of the left entry's position;
        // arithmetic_value reads both operands before it writes it.
        arithmetic_value(entry_text(left, sp - 2), entry_text(right, sp - 1), op,
                         &query_state().stack_numbers[sp - 2]);
        return true;
    }
    if (is_comparison(op)) {
        if (left.is_truth || right.is_truth) return false;
        result.is_truth = true;
        result.truth = comparison_result(left, right, op, sp);
        return true;
    }
    return false;
}

}  // namespace

int date_literal_to_stored(std::string& literal) {
    // The whole literal is converted: MM/DD/YYYY is ten characters, and a
    // cut to eight would read its year as two digits.
    char in[11] = {};
    const size_t n = literal.size() < 10 ? literal.size() : 10;
    std::memcpy(in, literal.data(), n);
    char out[11] = {};
    db_clear_error();
    const int status = date_convert(out, in, date_to_stored);
    db_clear_error();
    bool ok = status == 0 && std::strlen(out) == 8;
    for (int i = 0; ok && i < 8; ++i)
        if (out[i] < '0' || out[i] > '9') ok = false;
    if (ok && date_validate(out) != 0) ok = false;
    db_clear_error();
    if (!ok) return set_error(err::bad_date_comparison);
    literal.assign(out, 8);
    return 1;
}

namespace {

int program_size(const QueryBlock& block) { return static_cast<int>(block.program.size()); }

// The cell at index, the program grown to hold it; a block with a parsed
// condition keeps program_start on the (possibly moved) first cell.
Cell& cell_at(QueryBlock& block, int index) {
    if (index >= program_size(block)) {
        block.program.resize(static_cast<size_t>(index) + 1);
        if (block.program_start != nullptr) block.program_start = block.program.data();
    }
    return block.program[static_cast<size_t>(index)];
}

// Writes one cell at the end of the program.
void append_cell(QueryBlock& block, int16_t op, std::unique_ptr<Operand> operand) {
    Cell& cell = cell_at(block, block.program_length);
    cell.op = op;
    cell.operand = std::move(operand);
    cell.subquery = nullptr;
    ++block.program_length;
}

// A final END is given up to the cells that follow it.
void drop_final_end(QueryBlock& block) {
    if (block.program_length > 0 && block.program[block.program_length - 1].op == cond_end)
        --block.program_length;
}

}  // namespace

int emit_operation(QueryBlock& block, int16_t operation) {
    drop_final_end(block);
    if (block.program_length >= program_cells) return set_error(err::condition_too_complex);
    append_cell(block, operation, nullptr);
    return 1;
}

int emit_operand(QueryBlock& block, std::unique_ptr<Operand> operand) {
    drop_final_end(block);
    if (block.program_length + 2 > program_cells) return set_error(err::condition_too_complex);
    append_cell(block, cond_push, nullptr);
    append_cell(block, cond_operand, std::move(operand));
    return 1;
}

int emit_cell_copy(QueryBlock& block, int start, int end) {
    // Cells are read by index and their contents taken before each append:
    // appending may move the program.
    for (int i = start; i < end && i < program_size(block); ++i) {
        const int16_t op = block.program[i].op;
        if (op == cond_push) {
            if (i + 1 >= program_size(block) || !block.program[i + 1].operand)
                return set_error(err::condition_too_complex);
            auto copy = std::make_unique<Operand>(*block.program[i + 1].operand);
            if (!emit_operand(block, std::move(copy))) return 0;
            ++i;
        } else if (op == cond_subquery) {
            if (!emit_subquery_cell(block, block.program[i].subquery)) return 0;
        } else if (!emit_operation(block, op)) {
            return 0;
        }
    }
    return 1;
}

int emit_subquery_cell(QueryBlock& block, QueryBlock* subquery) {
    if (!emit_operation(block, cond_subquery)) return 0;
    block.program[block.program_length - 1].subquery = subquery;
    return 1;
}

void emit_end(QueryBlock& block) {
    if (block.program_length > 0 && block.program[block.program_length - 1].op == cond_end) return;
    if (block.program_length > program_cells) return;
    append_cell(block, cond_end, nullptr);
}

void free_program_operands(QueryBlock& block, int first) {
    for (int i = first; i >= 0 && i < program_size(block); ++i) {
        Cell& cell = block.program[i];
        if (cell.op == cond_end || cell.op == cell_empty) break;
        if (cell.op == cond_push && i + 1 < program_size(block)) {
            cell.op = cell_empty;
            block.program[i + 1].operand.reset();
            block.program[i + 1].op = cell_empty;
            ++i;
        }
    }
}

int parse_condition(QueryBlock& block) {
    block.program_start = nullptr;
    block.program.clear();
    block.program_length = 0;
    Parsed whole;
    int ok = 0;
    {
        BetweenForParser between;
        ok = parse_condition_part(block, nullptr, &whole);
    }
    // The condition as a whole must be a truth value: WHERE a alone is no condition.
    if (ok && !whole.truth) {
        set_error_text(current_token_text());
        ok = set_error(err::comparison_missing);
    }
    emit_end(block);
    if (ok) {
        const int depth = program_stack_depth(block, block.program_length);
        if (depth < 0 || depth > condition_stack_size) ok = set_error(err::condition_too_complex);
    }
    if (!ok) {
        block.program.clear();
        block.program_length = 0;
        emit_end(block);
        return 0;
    }
    block.program_start = block.program.data();
    return 1;
}

int program_stack_depth(const QueryBlock& block, int length) {
    int depth = 0, most = 0;
    for (int i = 0; i < length && i < program_size(block); ++i) {
        const int16_t op = block.program[i].op;
        if (op == cond_end) break;
        if (op == cell_empty || op == cond_operand) return -1;
        if (op == cond_push) {
            ++i;
        } else if (op == cond_not || op == cond_subquery) {
            if (depth < 1) return -1;
        } else if (depth < 2) {
            return -1;
        }
        depth += stack_effect(op);
        if (depth > most) most = depth;
    }
    return most;
}

int run_condition(QueryBlock& block) {
    if (block.program_start == nullptr) return truth_true;
    StackEntry stack[condition_stack_size];
    int sp = 0;
    auto malformed = [&]() {
        set_error(err::condition_too_complex);
        return truth_unknown;
    };
    const int size = program_size(block);
    for (int pc = 0; pc < size;) {
        const Cell& cell = block.program[pc++];
        const int16_t op = cell.op;
        if (op == cond_end) break;
        if (op == cond_push) {
            if (pc >= size || !block.program[pc].operand) return malformed();
            if (sp == condition_stack_size) return malformed();
            stack[sp] = StackEntry{block.program[pc].operand.get(), truth_unknown, false};
            ++sp;
            ++pc;
            continue;
        }
        if (op == cond_subquery) {
            if (cell.subquery == nullptr || !run_subquery_cell(*cell.subquery, stack, sp))
                return malformed();
            continue;
        }
        if (op == cond_not) {
            if (sp < 1 || !stack[sp - 1].is_truth) return malformed();
            int16_t& v = stack[sp - 1].truth;
            if (v != truth_unknown) v = v == truth_true ? truth_false : truth_true;
            continue;
        }
        if (sp < 2) return malformed();
        StackEntry result{nullptr, truth_unknown, false};
        if (!combine_entries(op, stack[sp - 2], stack[sp - 1], sp, result)) return malformed();
        sp -= 2;
        stack[sp++] = result;
    }
    if (sp < 1 || !stack[sp - 1].is_truth) return malformed();
    return stack[sp - 1].truth;
}

std::string describe_program(const QueryBlock& block) {
    std::string out;
    for (int i = 0; i < block.program_length && i < program_size(block); ++i) {
        const Cell& cell = block.program[i];
        if (!out.empty()) out += ' ';
        if (cell.op == cond_push && i + 1 < program_size(block) && block.program[i + 1].operand) {
            const Operand& op = *block.program[i + 1].operand;
            out += "PUSH ";
            if (op.kind == operand_column && op.table_ref && op.table_ref->table) {
                const OpenTable& t = *op.table_ref->table;
                const int offset = static_cast<int>(op.location - t.row.data());
                std::string name = "?";
                for (size_t k = 0; k < t.def->columns.size(); ++k)
                    if (column_offset(*t.def, static_cast<int>(k)) == offset)
                        name = t.def->columns[k].name;
                out += name;
            } else if (op.type == 4) {
                out += "'" + op.literal + "'";
            } else {
                out += op.literal;
            }
            ++i;
        } else {
            out += op_name(cell.op);
            if (cell.op == cond_end) break;
        }
    }
    return out;
}
