// Query blocks: the select list with its kinds and aliases, the FROM list,
// column binding with its errors and correlation bits, and freeing.
#include "query/query_block.hpp"

#include "query/query_state.hpp"
#include "query/values.hpp"
#include "query_fixture.hpp"
#include "session/errors.hpp"

namespace {

// Parses select text over two small tables and checks the query block that comes out: its items,
// FROM entries, condition program and links to other blocks, or the error number left in the
// session state. Both tables have a column a while their other names differ, so a text can produce
// ambiguous, misplaced and unknown names at will. Blocks hang in one chain from
// query_state().first_query_block, which several tests inspect after a failure or a free. Expected
// addresses follow from the column order and widths set here.
class QueryBlockTest : public QueryTest {
  protected:
    void SetUp() override {
        QueryTest::SetUp();
        make_table(
            "t",
            {{"a", type_character, 4, 0}, {"n", type_numeric, 6, 2}, {"m", type_numeric, 4, 0}},
            {});
        make_table(
            "u",
            {{"a", type_character, 3, 0}, {"k", type_numeric, 5, 0}, {"c", type_character, 2, 0}},
            {});
    }
};

TEST_F(QueryBlockTest, StarListsEveryColumnQualifiedByTableName) {
    QueryBlock* b = parse("* FROM t x, u;");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->select_list.size(), 6u);
    const char* names[] = {"A", "N", "M", "A", "K", "C"};
    const char* tables[] = {"t", "t", "t", "u", "u", "u"};
    for (int i = 0; i < 6; ++i) {
        const SelectItem& item = *b->select_list[i];
        EXPECT_EQ(item.column_name, names[i]);
        EXPECT_EQ(item.qualifier, tables[i]);  // the table's name even under an alias
        EXPECT_EQ(item.kind, item_plain);
        // Three columns per table: i / 3 gives FROM entry 0 for items 0 to 2 and entry 1 for items
        // 3 to 5.
        EXPECT_EQ(item.table_ref, b->from_list[i / 3].get());
        ASSERT_EQ(item.program.size(), 1u);
    }
    // Values point at each column's place in its table's row buffer.
    EXPECT_EQ(b->select_list[1]->value, b->from_list[0]->table->row.data() + 1 + 4);
    // Byte 0 of the row buffer lies before the first column, so c starts at 1 + 3 + 5 = 9, past a
    // and k.
    EXPECT_EQ(b->select_list[5]->value, b->from_list[1]->table->row.data() + 1 + 3 + 5);
    EXPECT_EQ(b->from_list[0]->alias, "x");
    EXPECT_EQ(b->from_list[0]->qualifying_name(), "x");
    EXPECT_EQ(b->from_list[1]->qualifying_name(), "u");
    EXPECT_EQ(b->from_list[0]->next, b->from_list[1].get());
}

TEST_F(QueryBlockTest, ItemKindsAliasesAndExpressions) {
    QueryBlock* b = parse(
        "DISTINCT a first, SUM(n), AVG(DISTINCT m) av, COUNT(*), COUNT(DISTINCT a), "
        "MIN(n) averyveryverylongalias, DISTINCT m, n * 2 + m twice, (m - 1) / 2 FROM t;");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->select_list.size(), 9u);
    auto& l = b->select_list;
    EXPECT_TRUE(b->select_distinct);
    EXPECT_EQ(l[0]->kind, item_select_distinct);
    EXPECT_EQ(l[0]->alias, "first");
    EXPECT_EQ(l[1]->kind, tok_sum);
    // DISTINCT inside an aggregate is part of the kind: the function's token less
    // item_distinct_offset, where SUM(n) above has the bare token.
    EXPECT_EQ(l[2]->kind, tok_avg - item_distinct_offset);
    EXPECT_EQ(l[2]->alias, "av");
    EXPECT_EQ(l[3]->kind, item_count_star);
    EXPECT_EQ(l[3]->alias, "*");
    EXPECT_EQ(l[3]->column,
              &b->from_list[0]->table->def->columns[0]);  // counts through the first column
    EXPECT_EQ(l[4]->kind, tok_count - item_distinct_offset);
    EXPECT_EQ(l[5]->alias, "averyveryv");  // cut to 10
    EXPECT_EQ(l[6]->kind, item_later_distinct);
    EXPECT_EQ(l[7]->computed, 1);
    EXPECT_EQ(l[7]->alias, "twice");
    EXPECT_EQ(l[7]->column_name, "n");
    ASSERT_EQ(l[7]->program.size(), 5u);  // n 2 * m +
    EXPECT_EQ(l[7]->program[2].operation, item_multiply);
    EXPECT_EQ(l[7]->program[4].operation, item_add);
    // In postfix order n, 2 and the multiplication take indexes 0 to 2, so index 3 is m, the third
    // column of t.
    EXPECT_EQ(l[7]->program[3].operand->column_ref->column,
              &b->from_list[0]->table->def->columns[2]);
    EXPECT_EQ(l[8]->computed, 1);
    EXPECT_EQ(l[8]->program[2].operation, item_subtract);  // m-1 reads as a subtraction
    EXPECT_EQ(l[0]->computed, 0);
}

// An error of 0 marks a text that must parse. The chain must be empty after those texts too, so
// parse_error may not leave its block behind, or the next case would start with an old one. A name
// found in both tables gives 52, a known table without the column 18, an unknown qualifier 21, and
// a bare name found nowhere 19.
TEST_F(QueryBlockTest, Errors) {
    struct Case {
        const char* text;
        int error;
    } cases[] = {
        {"a x y FROM t;", 124},
        {"SUM n FROM t;", 126},
        {", FROM t;", 43},
        {"SUM(n FROM t;", 125},
        {"(n + 1 FROM t;", 60},
        {"n + FROM t;", 61},
        {"t. FROM t;", 44},
        {"a FROM 5;", 46},
        {"a + 1 FROM t;", 117},
        {"n + a FROM t;", 117},
        {"5 FROM t;", 118},
        {"a FROM t, u;", 52},
        // COUNT(*) names no column, whatever columns the tables share.
        {"COUNT(*) FROM t, u;", 0},
        {"COUNT(a) FROM t, u;", 52},
        {"t.k FROM t, u;", 18},
        {"q.a FROM t;", 21},
        {"zz FROM t;", 19},
        {"a FROM t HAVING a > 1;", 87},
        {"a FROM nosuch;", 2},
        {"t.a, u.a FROM t, u;", 0},
        {"COUNT(*) FROM u, t;", 0},
        {"COUNT(*) FROM t;", 0},
        {"a FROM t ORDER BY a;", 0},
        {"a FROM t GROUP BY a;", 0},
        {"a FROM t UNION", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_error(c.text), c.error) << c.text;
        EXPECT_EQ(query_state().first_query_block, nullptr) << c.text;
    }
    // The loop ends with texts that parse, so the failing ones are parsed again before the
    // reported name is read.
    EXPECT_EQ(parse_error("zz FROM t;"), 19);
    EXPECT_EQ(error_state().error_text, "zz");
    EXPECT_EQ(parse_error("a FROM t, u;"), 52);
    EXPECT_EQ(error_state().error_text, "a");
}

TEST_F(QueryBlockTest, AliasInConditionBindsToItsColumn) {
    QueryBlock* b = parse("a x, m FROM t WHERE x = 'ab';");
    ASSERT_NE(b, nullptr);
    // A condition's program is not laid out like an item's: the left operand is at index 1, and
    // the right one at index 3, as the correlation test below shows.
    const Operand& op = *b->program[1].operand;
    EXPECT_EQ(op.location, b->from_list[0]->table->row.data() + 1);
    EXPECT_EQ(op.type, type_character);
    // The alias counts only for the column it names.
    free_all_query_blocks();
    // x stands for t.a, so u.x is looked up as a real column of u, which has none of that name.
    EXPECT_EQ(parse_error("t.a x FROM t, u WHERE u.x = 'ab';"), 18);
}

// An error in a later block also frees the blocks parsed before it, so first dangles once
// parse_query_block has failed.
TEST_F(QueryBlockTest, FailureFreesWholeChain) {
    QueryBlock* first = parse("a FROM t;");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(query_state().first_query_block, first);
    start("SELECT m, n + FROM t;", {tok_select});
    EXPECT_EQ(parse_query_block(), nullptr);
    EXPECT_EQ(error_state().pending_error, 61);
    EXPECT_EQ(query_state().first_query_block, nullptr);
}

TEST_F(QueryBlockTest, OuterColumnSetsCorrelationBits) {
    QueryBlock* outer = parse("a FROM t;");
    ASSERT_NE(outer, nullptr);
    // The enclosing block must be set before the inner text is parsed, because the links and flags
    // checked below are made during that parse.
    query_state().current_outer_block = outer;
    start("SELECT k FROM u WHERE u.k = m;", {tok_select});
    QueryBlock* inner = parse_query_block();
    ASSERT_NE(inner, nullptr) << error_state().pending_error;
    EXPECT_EQ(inner->outer_block, outer);
    ASSERT_EQ(outer->subquery_links.size(), 1u);
    EXPECT_EQ(outer->subquery_links[0], inner);
    EXPECT_EQ(outer->last_subquery, inner);
    EXPECT_EQ(outer->next_block, inner);
    EXPECT_EQ(outer->block_flags, 2 + 16);  // drives correlated blocks, columns used inside
    EXPECT_EQ(inner->block_flags, 8);       // depends on an outer row
    // The column operand reads the outer table's row buffer.
    EXPECT_EQ(inner->program[3].operand->table_ref, outer->from_list[0].get());
    // A name the inner block has itself binds there, not outside.
    ColumnBinding where;
    // Both t and u have an a, yet this is no ambiguity: the inner block is searched first and a
    // match there ends the search.
    ASSERT_EQ(resolve_column(*inner, "", "a", false, &where), 1);
    EXPECT_EQ(where.table_ref, inner->from_list[0].get());
    // Limited to the block, an outer column is not found.
    EXPECT_EQ(resolve_column(*inner, "", "m", true, &where), 0);
    EXPECT_EQ(error_state().pending_error, 19);
    // A failed lookup leaves its error pending, so it is cleared before the next lookup.
    error_state().pending_error = 0;
    // The inner FROM list has no t, so the qualifier leads to the outer block although u has an a
    // as well.
    ASSERT_EQ(resolve_column(*inner, "t", "a", false, &where), 1);
    EXPECT_EQ(where.table_ref, outer->from_list[0].get());
}

// The cache is reset while the block's FROM entries still refer to t and u, so freeing the block
// must not rely on tables that are still open.
TEST_F(QueryBlockTest, BlockOutlivingTheTableCacheIsFreedSafely) {
    ASSERT_NE(parse("t.a FROM t, u x;"), nullptr);
    reset_table_cache();  // what the statement loop does when a statement ends
    free_all_query_blocks();
    EXPECT_EQ(query_state().first_query_block, nullptr);
    EXPECT_NE(open_table("t"), nullptr);  // the next statement opens tables afresh
}

TEST_F(QueryBlockTest, FreeOneBlockKeepsTheRest) {
    QueryBlock* a = parse("a FROM t;");
    QueryBlock* b = new_query_block();
    // A block can also be built by hand, without parsing; the empty string means no alias.
    ASSERT_EQ(add_table_ref(*b, "u", ""), 1);
    EXPECT_EQ(a->next_block, b);
    // Freeing the head of the chain must move first_query_block on to b; a may not be used
    // afterwards.
    free_query_block(a);
    EXPECT_EQ(query_state().first_query_block, b);
    free_update_block(b);
    EXPECT_EQ(query_state().first_query_block, nullptr);
}

}  // namespace
