// Condition programs: what each construct compiles to, the errors of the
// parser, and the truth the stack machine gives over a hand-made row; last,
// what the condition parser makes of the lexer's rewrites.
#include "query/condition.hpp"

#include <cstring>

#include "query/iterate.hpp"
#include "query/query_state.hpp"
#include "query/values.hpp"
#include "query_fixture.hpp"
#include "session/errors.hpp"

namespace {

// Table t has no stored rows. Its conditions are either only compiled, and then listed by
// program() or checked for their error by error(), or run by truth() over a record that the test
// writes into the table's row buffer.
class ConditionTest : public QueryTest {
  protected:
    void SetUp() override {
        QueryTest::SetUp();
        make_table("t",
                   {{"a", type_character, 4, 0},
                    {"n", type_numeric, 6, 2},
                    {"d", type_date, 8, 0},
                    {"m", type_numeric, 4, 0}},
                   {});
    }
    // Compiles "a FROM t WHERE condition" and lists the program.
    std::string program(const std::string& condition) {
        QueryBlock* b = parse("a FROM t WHERE " + condition + ";");
        std::string out =
            b ? describe_program(*b) : "failed " + std::to_string(error_state().pending_error);
        // Blocks are freed after each condition, so a loop over many cases does not pile them up
        // or let one case see another's block. The listing is a string of its own and outlives
        // them.
        free_all_query_blocks();
        return out;
    }
    // A result of 0 means that the condition was accepted.
    int error(const std::string& condition) {
        return parse_error("a FROM t WHERE " + condition + ";");
    }
    // Runs the condition over one row of t given as its raw field texts.
    int truth(const std::string& condition, const std::vector<std::string>& row) {
        QueryBlock* b = parse("a FROM t WHERE " + condition + ";");
        // 999 reports a condition that did not parse, in place of a truth value.
        if (b == nullptr) return 999;
        OpenTable& table = *b->from_list.front()->table;
        // The first byte of the record belongs to no column. The fields follow without gaps: a at
        // 1, n at 5, d at 11, m at 19.
        int offset = 1;
        for (size_t k = 0; k < table.def->columns.size(); ++k) {
            std::string v = k < row.size() ? row[k] : "";
            // Texts are blank-filled or cut to the column's width, so the copy covers exactly one
            // field: no bytes of an earlier row remain and the next field is not touched. A text
            // left out gives a blank field.
            v.resize(table.def->columns[k].width, ' ');
            std::memcpy(table.row.data() + offset, v.data(), v.size());
            offset += table.def->columns[k].width;
        }
        const int r = run_condition(*b);
        free_all_query_blocks();
        return r;
    }
};

TEST_F(ConditionTest, CompilesToPostfix) {
    // Operands come before their operator. IN and ANY repeat the left operand for each value and
    // join the comparisons with OR, while NOT IN and ALL join them with AND. NOT BETWEEN means
    // below the low bound or above the high one, hence LT, GT and OR. A test for NULL is an
    // ordinary comparison with a marker constant.
    struct Case {
        const char* condition;
        const char* code;
    } cases[] = {
        {"a = 'x' OR n = 2 & m = 3",
         "PUSH A PUSH 'x' EQ PUSH N PUSH 2 EQ PUSH M PUSH 3 EQ AND OR END"},
        {"(a = 'x' OR n = 2) & m = 3",
         "PUSH A PUSH 'x' EQ PUSH N PUSH 2 EQ OR PUSH M PUSH 3 EQ AND END"},
        {"m IN (1, 2, 3)", "PUSH M PUSH 1 EQ PUSH M PUSH 2 EQ OR PUSH M PUSH 3 EQ OR END"},
        {"m NOT IN (1, 2)", "PUSH M PUSH 1 NE PUSH M PUSH 2 NE AND END"},
        {"m > ALL (1, 5)", "PUSH M PUSH 1 GT PUSH M PUSH 5 GT AND END"},
        {"m < ANY (1, 5)", "PUSH M PUSH 1 LT PUSH M PUSH 5 LT OR END"},
        {"NOT (m = 1 OR n = 2)", "PUSH M PUSH 1 EQ PUSH N PUSH 2 EQ OR NOT END"},
        {"NOT m = 1 AND n = 2", "PUSH M PUSH 1 EQ NOT PUSH N PUSH 2 EQ AND END"},
        {"(n + m) * 2 > 10", "PUSH N PUSH M ADD PUSH 2 MULTIPLY PUSH 10 GT END"},
        {"n * 2 + 1 > 10", "PUSH N PUSH 2 MULTIPLY PUSH 1 ADD PUSH 10 GT END"},
        {"n + m * 2 > 10", "PUSH N PUSH M PUSH 2 MULTIPLY ADD PUSH 10 GT END"},
        {"t.n + 1 > 5", "PUSH N PUSH 1 ADD PUSH 5 GT END"},
        {"(t.n + 1) / 2 > 5", "PUSH N PUSH 1 ADD PUSH 2 DIVIDE PUSH 5 GT END"},
        {"n-1 > -1", "PUSH N PUSH 1 SUBTRACT PUSH -1 GT END"},
        {"5 < n - 1", "PUSH 5 PUSH N PUSH 1 SUBTRACT LT END"},
        {"m BETWEEN 1 AND 5", "PUSH M PUSH 1 GE PUSH M PUSH 5 LE AND END"},
        // The whole left operand meets each bound, and a bound may be any operand.
        {"n * 2 BETWEEN 1 AND 5",
         "PUSH N PUSH 2 MULTIPLY PUSH 1 GE PUSH N PUSH 2 MULTIPLY PUSH 5 LE AND END"},
        {"m + 1 NOT BETWEEN n AND 5",
         "PUSH M PUSH 1 ADD PUSH N LT PUSH M PUSH 1 ADD PUSH 5 GT OR END"},
        {"'k' BETWEEN a AND 'z'", "PUSH 'k' PUSH A GE PUSH 'k' PUSH 'z' LE AND END"},
        {"m BETWEEN -1 AND n + 1", "PUSH M PUSH -1 GE PUSH M PUSH N PUSH 1 ADD LE AND END"},
        {"n * 2 BETWEEN -1 AND 1",
         "PUSH N PUSH 2 MULTIPLY PUSH -1 GE PUSH N PUSH 2 MULTIPLY PUSH 1 LE AND END"},
        {"d BETWEEN '01/01/90' AND '12/31/91'",
         "PUSH D PUSH '19900101' GE PUSH D PUSH '19911231' LE AND END"},
        {"a IS NULL", "PUSH A PUSH 'KORVALENT' EQ END"},
        {"a IS NOT NULL", "PUSH A PUSH 'KORVALENT' NE END"},
        {"a LIKE 'S%'", "PUSH A PUSH 'S%' LIKE END"},
        {"a NOT LIKE 'S%'", "PUSH A PUSH 'S%' NOT_LIKE END"},
        {"(m) = 1", "PUSH M PUSH 1 EQ END"},
        {"(m = 1) UNION", "PUSH M PUSH 1 EQ END"},
        // A date literal on the right of a date column is converted ...
        {"d = '12/31/91'", "PUSH D PUSH '19911231' EQ END"},
        {"d >= '1/2/1995'", "PUSH D PUSH '19950102' GE END"},
        {"d < '01/01/2000'", "PUSH D PUSH '20000101' LT END"},
        {"d IN ('12/31/91', '01/01/92')",
         "PUSH D PUSH '19911231' EQ PUSH D PUSH '19920101' EQ OR END"},
        // ... the NULL marker is not.
        {"d IS NULL", "PUSH D PUSH 'KORVALENT' EQ END"},
        {"n IS NULL", "PUSH N PUSH 'KORVALENT' EQ END"},
    };
    // For "a = 'x' OR n = 2 & m = 3" the first comparison waits while the other two are joined by
    // AND, and OR comes last. The parentheses in the second case move OR before AND.
    for (const Case& c : cases) EXPECT_EQ(program(c.condition), c.code) << c.condition;
}

TEST_F(ConditionTest, ParseErrors) {
    std::string deep, closing;
    // Each level leaves the truth of its left side waiting on the stack while the bracket is
    // worked out. 19 levels and the two operands of the innermost comparison need 21 places and
    // are refused with error 22. The last case cuts one level off both ends, needs 20 and is
    // accepted.
    for (int i = 0; i < 19; ++i) {
        deep += "m = 1 OR (";
        closing += ")";
    }
    std::string long_or = "m = 1";
    // Length is not depth: 51 comparisons in a row without brackets are accepted.
    for (int i = 0; i < 50; ++i) long_or += " OR m = 1";
    // Past program_cells: a left operand of 2999 additions (8999 cells)
    // repeated for every value of an IN list.
    std::string huge_in = "m";
    for (int i = 0; i < 2999; ++i) huge_in += "+m";
    huge_in += " IN (1";
    // A push takes two cells and an operator one, so each value costs 8999 + 2 for itself + 1 for
    // EQ, which is more than 9000. With program_cells / 9000 values after the first, the total
    // passes the limit whatever its size.
    for (int i = 0; i < program_cells / 9000; ++i) huge_in += ", 1";
    huge_in += ")";
    // An error of 0 marks a condition that must be accepted. These stand beside refused neighbours
    // to show where a limit or rule ends, such as n IS NULL beside n = 'x': the marker is text,
    // yet it may be compared with a number.
    struct Case {
        std::string condition;
        int error;
    } cases[] = {
        {"n * (m + 1) > 10", 123},
        {"n + 'x' > 1", 123},
        {"a + 1 > 2", 122},
        {"n + a > 2", 122},
        {"n = 'x'", 106},
        {"'x' = n", 106},
        {"n IS NULL", 0},
        {"m IN (1, 'a')", 107},
        {"a IN ('a', 1)", 107},
        {"d = '12/31/9x'", 173},
        {"d = '13/45/91'", 173},
        {"d = a", 173},
        {"(m = 1", 60},
        {"m IN (1, 2", 60},
        {"m =", 61},
        {"m = ,", 61},
        {"m 5", 88},
        {"m = 1 m", 88},
        {"a", 88},
        {"m = 1 = 2", 88},
        {"zz = 1", 19},
        {"q.m = 1", 21},
        {"t.zz = 1", 18},
        {"t.5 = 1", 45},
        {long_or, 0},
        {huge_in, 22},
        {"m BETWEEN 1 OR 2", 53},
        {"m BETWEEN 1", 53},
        {"(m = 1) BETWEEN 1 AND 2", 88},
        {"m = 1 BETWEEN 1 AND 2", 88},
        {"m BETWEEN (m = 1) AND 2", 88},
        {"m BETWEEN 'a' AND 2", 106},
        {"d BETWEEN '13/45/91' AND '12/31/91'", 173},
        {deep + "m = 1" + closing, 22},
        {deep.substr(10) + "m = 1" + closing.substr(1), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(error(c.condition), c.error) << c.condition;
    // Both conditions are parsed again because error_text describes the latest failure only, and
    // the loop has since gone on to others. The text is the name at fault: the unknown qualifier
    // q, not the column after it, and then the column zz.
    EXPECT_EQ(error("q.m = 1"), 21);
    EXPECT_EQ(error_state().error_text, "q");
    EXPECT_EQ(error("zz = 1"), 19);
    EXPECT_EQ(error_state().error_text, "zz");
}

TEST_F(ConditionTest, LongListsFitTheProgram) {
    // Hundreds of IN values: thousands of cells.
    std::string list = "m IN (0";
    // 400 values make 400 comparisons of 5 cells, 399 ORs and the END: 2400 cells. The stack stays
    // shallow because each OR is worked off before the next value is pushed.
    for (int i = 1; i < 400; ++i) list += ", " + std::to_string(i);
    list += ")";
    // 399 is the last value in the list, so the answer is true only if the whole program was kept
    // and run. 400 is just past it and must fail.
    EXPECT_EQ(truth(list, {"x", "  1.00", "19920101", " 399"}), truth_true);
    EXPECT_EQ(truth(list, {"x", "  1.00", "19920101", " 400"}), truth_false);
    // The program is refused only once it would pass program_cells cells.
    QueryBlock* b = parse("a FROM t WHERE m = 1;");
    ASSERT_NE(b, nullptr);
    while (b->program_length < program_cells) ASSERT_EQ(emit_operation(*b, cond_not), 1);
    // The loop has filled the program to exactly program_cells. One more operation returns 0 and
    // sets error 22 without lengthening the program.
    EXPECT_EQ(emit_operation(*b, cond_not), 0);
    EXPECT_EQ(error_state().pending_error, 22);
    error_state().pending_error = 0;
    // The END has a cell of its own beyond the limit, at index program_cells, so even a full
    // program can be closed.
    emit_end(*b);
    EXPECT_EQ(b->program_length, program_cells + 1);
    EXPECT_EQ(b->program[program_cells].op, cond_end);
}

TEST_F(ConditionTest, AliasOfAComputedItemIsItsValue) {
    // The alias is replaced by the cells of its expression, once for each use, so BETWEEN repeats
    // the whole sum. The expression also stays one value: p2 * 2 doubles n + 1000, whereas pasting
    // in its text would double only the 1000.
    struct Case {
        const char* query;
        const char* code;
    } cases[] = {
        {"a, n + 1000 p2 FROM t WHERE p2 < 1000;", "PUSH N PUSH 1000 ADD PUSH 1000 LT END"},
        {"n + 1000 p2 FROM t WHERE p2 * 2 > 1;",
         "PUSH N PUSH 1000 ADD PUSH 2 MULTIPLY PUSH 1 GT END"},
        {"m * (n - 1) p2 FROM t WHERE 5 < p2;",
         "PUSH 5 PUSH M PUSH N PUSH 1 SUBTRACT MULTIPLY LT END"},
        {"t.n + m p2 FROM t WHERE p2 BETWEEN 1 AND 2;",
         "PUSH N PUSH M ADD PUSH 1 GE PUSH N PUSH M ADD PUSH 2 LE AND END"},
        // The alias of a plain column is still that column.
        {"n p FROM t WHERE p < 1;", "PUSH N PUSH 1 LT END"},
    };
    for (const Case& c : cases) {
        QueryBlock* b = parse(c.query);
        EXPECT_EQ(b ? describe_program(*b) : "failed", c.code) << c.query;
        free_all_query_blocks();
    }
    QueryBlock* b = parse("a, n + 1000 p2 FROM t WHERE p2 < 1000;");
    ASSERT_NE(b, nullptr);
    OpenTable& table = *b->from_list.front()->table;
    // Column n starts at byte 5, after the leading byte and the 4 bytes of a. 950 + 1000 = 1950 is
    // not below 1000, but -0.50 + 1000 = 999.50 is. The row changes between the two runs without a
    // new parse, so the program must read it afresh each time.
    std::memcpy(table.row.data() + 5, "950.00", 6);
    EXPECT_EQ(run_condition(*b), truth_false);
    std::memcpy(table.row.data() + 5, " -0.50", 6);
    EXPECT_EQ(run_condition(*b), truth_true);
}

TEST_F(ConditionTest, NestingIsBoundedNotACrash) {
    const std::string open100(100, '('), close100(100, ')');
    // Brackets alone leave nothing waiting on the stack, so 100 levels pass where 19 levels with
    // an OR in each do not.
    EXPECT_EQ(error(open100 + "m = 1" + close100), 0);
    const std::string open(100000, '('), close(100000, ')');
    // This depth must come back as an ordinary error instead of exhausting the call stack. The
    // limit is reported as 22 in a condition and as 168 in the select list.
    EXPECT_EQ(error(open + "m = 1" + close), 22);
    EXPECT_EQ(parse_error(open + "m" + close + " FROM t;"), 168);
    EXPECT_EQ(parse_error(open100 + "m" + close100 + " FROM t;"), 0);
}

TEST_F(ConditionTest, FailedParseLeavesNoBlock) {
    // The error comes after m = 1 has already been parsed, so a block is under construction when
    // the parse fails, and it must not stay in the list.
    EXPECT_EQ(error("m = 1 & n * (m + 1) > 10"), 123);
    EXPECT_EQ(query_state().first_query_block, nullptr);
}

TEST_F(ConditionTest, ThreeValuedTruth) {
    // Each row has its own NULLs: blank text in the first; -0.00 and the date 19000000 in the
    // second. The third has none, and its -0.50 is a real number.
    const std::vector<std::string> blank_a = {"    ", "  1.00", "19920101", "   3"};
    const std::vector<std::string> null_n = {"Smit", " -0.00", "19000000", "   7"};
    const std::vector<std::string> plain = {"Smit", " -0.50", "19901231", "   3"};
    // Comparing with NULL is unknown, and so is a division by zero. Unknown OR true is true and
    // unknown AND false is false, since the other side cannot change the result; NOT unknown stays
    // unknown. IS NULL and IS NOT NULL are the exceptions and always give true or false.
    struct Case {
        const char* condition;
        const std::vector<std::string>* row;
        int truth;
    } cases[] = {
        {"a = 'x'", &blank_a, truth_unknown},
        {"a <> 'x'", &blank_a, truth_unknown},
        {"a IS NULL", &blank_a, truth_true},
        {"a IS NOT NULL", &blank_a, truth_false},
        {"n > 5", &null_n, truth_unknown},
        {"n IS NULL", &null_n, truth_true},
        {"n IS NOT NULL", &null_n, truth_false},
        {"n + 1 > 0", &null_n, truth_unknown},
        {"n + 1 IS NULL", &null_n, truth_true},
        {"n = -0.5", &plain, truth_true},
        {"n IS NULL", &plain, truth_false},
        {"m / 0 > 1", &plain, truth_unknown},
        {"m * 2 = 6", &plain, truth_true},
        {"(m + 1) * 2 = 8", &plain, truth_true},
        {"d < '01/01/91'", &null_n, truth_unknown},
        {"d IS NULL", &null_n, truth_true},
        {"d < '01/01/91'", &plain, truth_true},
        {"a LIKE 'S%'", &plain, truth_true},
        {"a LIKE 'S'", &plain, truth_false},
        {"NOT a = 'x'", &blank_a, truth_unknown},
        {"a = 'x' OR m = 3", &blank_a, truth_true},
        {"a = 'x' OR m = 4", &blank_a, truth_unknown},
        {"a = 'x' AND m = 4", &blank_a, truth_false},
        {"a = 'x' AND m = 3", &blank_a, truth_unknown},
        {"m BETWEEN 1 AND 5", &plain, truth_true},
        {"m BETWEEN 4 AND 5", &plain, truth_false},
        {"m NOT BETWEEN 1 AND 5", &plain, truth_false},
        {"m NOT BETWEEN 4 AND 5", &plain, truth_true},
        {"m * 2 BETWEEN 5 AND 7", &plain, truth_true},
        {"m * 2 BETWEEN 1 AND 5", &plain, truth_false},
        {"m + 1 NOT BETWEEN 1 AND 3", &plain, truth_true},
        {"m + 1 NOT BETWEEN 4 AND 9", &plain, truth_false},
        {"'Sz' BETWEEN a AND 'T'", &plain, truth_true},
        {"'Sa' BETWEEN a AND 'T'", &plain, truth_false},
        {"n * 2 BETWEEN -5 AND 5", &null_n, truth_unknown},
        {"n * 2 NOT BETWEEN -5 AND 5", &null_n, truth_unknown},
        {"m IN (1, 3)", &plain, truth_true},
        {"m NOT IN (1, 3)", &plain, truth_false},
        {"m IN (1, 3)", &null_n, truth_false},
        {"n IN (1, 3)", &null_n, truth_unknown},
        {"n NOT IN (1, 3)", &null_n, truth_unknown},
    };
    // Traced on the plain row: m is 3, so m + 1 = 4 lies outside 1 to 3 and the NOT BETWEEN is
    // true. 'Sa' sorts before 'Smit', so it falls below the lower bound a.
    for (const Case& c : cases) EXPECT_EQ(truth(c.condition, *c.row), c.truth) << c.condition;
}

TEST_F(ConditionTest, MarkerTextInAColumnIsData) {
    // Only a constant of the program is a marker: a stored value that reads
    // like one compares as itself.
    make_table(
        "k",
        {{"x", type_character, 11, 0}, {"y", type_character, 11, 0}, {"v", type_numeric, 11, 4}},
        {{"", "KORVALENT", " 1.0000"}, {"KORVALENT", "KORVALENT", "989898.1212"}});
    QueryBlock* b = parse("x FROM k WHERE x = y;");
    ASSERT_NE(b, nullptr);
    TableRef& entry = *b->from_list.front();
    // Each fetch moves on to the next stored row and returns 1 when it got one, so the program is
    // run over the two rows in turn.
    ASSERT_EQ(fetch_entry_row(entry), 1);
    EXPECT_EQ(run_condition(*b), truth_unknown);  // blank x: not an IS NULL test
    ASSERT_EQ(fetch_entry_row(entry), 1);
    // Both columns hold the marker's text here. Taken as a marker it would ask whether x is NULL
    // and give false; as data the two are simply equal.
    EXPECT_EQ(run_condition(*b), truth_true);
    free_all_query_blocks();
    b = parse("x FROM k WHERE v = v + 0;");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(fetch_entry_row(*b->from_list.front()), 1);
    // The new block starts at the first row again, so a second fetch is needed to reach the larger
    // value. Adding 0 makes the right side a computed value, which must still equal the stored
    // one.
    ASSERT_EQ(fetch_entry_row(*b->from_list.front()), 1);
    EXPECT_EQ(run_condition(*b), truth_true);
}

TEST_F(ConditionTest, ProgramOperations) {
    QueryBlock* b = parse("a FROM t WHERE m = 1;");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->program_start, nullptr);
    // A push fills two cells, the operation and then its operand, which is why the operand of the
    // first push is found at index 1 below.
    EXPECT_EQ(b->program_length, 6);  // PUSH m PUSH 1 EQ END
    // A finished program can be extended: the END is overwritten.
    ASSERT_EQ(emit_operand(*b, std::make_unique<Operand>(*b->program[1].operand)), 1);
    // The new push replaces the END and adds one cell: 6 - 1 + 2 = 7. The program takes over the
    // operand it is given, hence the copy of the existing one.
    EXPECT_EQ(b->program_length, 7);
    // Freeing from position 0 empties the program from its first cell: the operand pointers become
    // null and the operations become cell_empty.
    free_program_operands(*b, 0);
    EXPECT_EQ(b->program[1].operand, nullptr);
    EXPECT_EQ(b->program[0].op, cell_empty);
    // A block without a condition qualifies every row.
    QueryBlock* plain = parse("a FROM t;");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(run_condition(*plain), truth_true);
}

TEST_F(ConditionTest, MalformedProgramIsAnErrorNotAnOverrun) {
    QueryBlock* b = parse("a FROM t WHERE m = 1;");
    ASSERT_NE(b, nullptr);
    // A program extended at run time past the stack: refused with error 22.
    b->program_length = 0;
    // Constants with no operator between them are never taken off the stack, so one more than its
    // size overflows it. Emitting succeeds each time because only the program's length is checked
    // there; the depth shows when it runs.
    for (int i = 0; i < condition_stack_size + 1; ++i) {
        auto op = std::make_unique<Operand>();
        op->kind = operand_constant;
        op->type = 5;
        op->literal = "1";
        op->length = 1;
        ASSERT_EQ(emit_operand(*b, std::move(op)), 1);
    }
    emit_end(*b);
    error_state().pending_error = 0;
    // The run stops with unknown and error 22 instead of writing past the stack. The error was
    // cleared just before, so it can only come from this run or from nothing earlier in the test.
    EXPECT_EQ(run_condition(*b), truth_unknown);
    EXPECT_EQ(error_state().pending_error, 22);
    error_state().pending_error = 0;
}

}  // namespace

// ---- what the condition parser makes of the rewrites ----------------------------

namespace {

// This table t differs from the one above: n is a character column here, x and y are numbers, and
// one row is stored. The tests only compile, so the row's values do not matter to them.
class RewriteConditionTest : public QueryTest {
  protected:
    void SetUp() override {
        QueryTest::SetUp();
        make_table(
            "t",
            {{"x", type_numeric, 3, 0}, {"y", type_numeric, 3, 0}, {"n", type_character, 5, 0}},
            {{"  1", "  2", "a"}});
    }
    // A failed parse gives its error number as text, so a mismatch shows the reason in the test's
    // output.
    std::string program(const std::string& where) {
        QueryBlock* b = parse("x FROM t WHERE " + where + ";");
        return b != nullptr ? describe_program(*b)
                            : "error " + std::to_string(error_state().pending_error);
    }
};

TEST_F(RewriteConditionTest, NotBetweenIsOnePredicateWhateverSurroundsIt) {
    // The OR of the two comparisons sits inside the AND chain: neither a
    // following nor a preceding AND can take one comparison away.
    EXPECT_EQ(program("x NOT BETWEEN 1 AND 5 AND y = 2"),
              "PUSH X PUSH 1 LT PUSH X PUSH 5 GT OR PUSH Y PUSH 2 EQ AND END");
    // With x = 9 and y = 3 the condition must be false. Were the OR not closed before the AND, it
    // would read as (y = 2 AND x < 1) OR x > 5 and come out true.
    EXPECT_EQ(program("y = 2 AND t.x NOT BETWEEN 1 AND 5"),
              "PUSH Y PUSH 2 EQ PUSH X PUSH 1 LT PUSH X PUSH 5 GT OR AND END");
    // The AND between the bounds belongs to BETWEEN; the OR that follows takes the finished range
    // test as its left side.
    EXPECT_EQ(program("x BETWEEN 1 AND 5 OR y = 2"),
              "PUSH X PUSH 1 GE PUSH X PUSH 5 LE AND PUSH Y PUSH 2 EQ OR END");
    // Both tests for NULL compile to comparisons with the same marker and differ only in EQ and
    // NE, so each stays whole on its side of the OR.
    EXPECT_EQ(program("n IS NULL OR n IS NOT NULL"),
              "PUSH N PUSH 'KORVALENT' EQ PUSH N PUSH 'KORVALENT' NE OR END");
}

}  // namespace
