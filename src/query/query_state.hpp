// The query layer's state: the statement's chain of blocks and the block a
// new one is linked under, the nesting depths of the parsers, the UNION
// mode of the fill, the arithmetic areas of the condition machine and the
// progress of the iteration.
//
// One record, owned by the Session (app/session.hpp).  A nested parse (a
// subquery, a view's query inside the statement that names it) adds its
// blocks to the same chain, so it saves and restores the fields it
// changes -- the block it is linked under, the UNION mode -- never the
// record whole.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "query/condition.hpp"
#include "query/query_block.hpp"

struct QueryState {
    // The statement's blocks in chain order; first_query_block is the
    // first (query_block.cpp).
    std::vector<std::unique_ptr<QueryBlock>> statement_blocks;
    // Head of the statement's chain of blocks (null at the start of a
    // statement).
    QueryBlock* first_query_block = nullptr;
    // The block under which parse_query_block links a new block (null at
    // the start of a statement; the subquery parser sets it).
    QueryBlock* current_outer_block = nullptr;
    // Nesting of the select-item parser's parentheses and of the condition
    // parser's operands: bounded so that no input can exhaust the machine
    // stack through recursion.
    int item_depth = 0;
    int operand_depth = 0;
    // Nonzero while a subquery is being parsed: a failing nested block then
    // leaves the freeing of the statement's blocks to the parser that began
    // the statement, which still holds them.
    int subquery_parse_depth = 0;
    // Set while the second block of a UNION is filled; cleared per statement.
    bool union_mode = false;
    // The condition machine's arithmetic results, one area per stack
    // position; kept between runs so their storage is reused.
    std::array<std::string, condition_stack_size> stack_numbers;
    // Candidate combinations tried since the last reset_progress, and
    // whether "\nWORKING " has been printed since then (iterate.hpp).
    int32_t candidate_count = 0;
    bool working_shown = false;
};

// The record of the active session.  The binding only points at a record
// that a Session (or a test program's main) owns and binds; it holds no
// state of its own.
extern QueryState* query_state_binding;
inline QueryState& query_state() { return *query_state_binding; }

// Back to the query state of a new session: every block freed (their
// tables released), depths, mode and progress cleared.  state is the
// active session's record.
void reset_record(QueryState& state);
