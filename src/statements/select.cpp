// The SELECT statement handler; see select.hpp.
#include "statements/select.hpp"

#include <cstdio>
#include <memory>
#include <string>

#include "lexer/lexer.hpp"
#include "platform/console.hpp"
#include "platform/interrupt.hpp"
#include "query/aggregate.hpp"
#include "query/query_block.hpp"
#include "query/query_state.hpp"
#include "query/result_buffer.hpp"
#include "query/sort.hpp"
#include "session/error_codes.hpp"
#include "session/errors.hpp"
#include "session/output.hpp"
#include "session/settings.hpp"
#include "statements/display.hpp"
#include "statements/handlers.hpp"
#include "statements/result_formats.hpp"
#include "statements/utility.hpp"

namespace {

// The second block of a UNION must give rows of the first block's shape:
// as many items, each of the same type, width and decimals, laid out alike.
bool union_compatible(const QueryBlock& first, const QueryBlock& second) {
    if (first.select_list.size() != second.select_list.size()) return false;
    for (size_t i = 0; i < first.select_list.size(); ++i) {
        const ColumnDef* a = first.select_list[i]->column;
        const ColumnDef* b = second.select_list[i]->column;
        if (a == nullptr || b == nullptr) return false;
        if (a->type != b->type || a->width != b->width || a->decimals != b->decimals) return false;
    }
    std::vector<ResultColumn> la = result_layout(first), lb = result_layout(second);
    for (size_t i = 0; i < la.size(); ++i)
        if (la[i].offset != lb[i].offset || la[i].slot_width != lb[i].slot_width) return false;
    return true;
}

// True when the two streams end up in the same place: the same file, or
// both the screen.
bool same_stream(std::FILE* a, std::FILE* b) {
    return a == b || (output_is_screen(a) && output_is_screen(b));
}

// Writes the rows in the chosen form and counts them.  Only rows go into
// a form that other programs read: the count is a statement message then,
// written where messages go when that is not where the rows went.
void show_result(const ResultBuffer& buffer, std::FILE* out, int32_t* shown) {
    const ResultFormat format = output_state().result_format;
    if (format == ResultFormat::table) {
        if (buffer.total_rows() > 0) display_result(buffer, out);
        *shown = buffer.visible_count();
        // A query stopped by Ctrl-C has no count to tell.
        if (!settings().quiet_mode && !interrupt_requested()) write_count_message(out, *shown);
        return;
    }
    write_formatted_result(buffer, out, format);
    *shown = buffer.visible_count();
    if (!settings().quiet_mode && !same_stream(out, settings().query_output))
        write_count_message(settings().query_output, *shown);
}

int fail_select(std::FILE* out) {
    free_all_query_blocks();
    if (out != nullptr) close_result_output(out);
    return 0;
}

}  // namespace

int process_result_clauses(ResultBuffer& buffer) {
    if (!finish_result_fill(buffer)) return 0;
    int grouped = apply_group_by(buffer);
    if (grouped == 0) return 0;
    std::vector<SortKey> order;
    bool ordered = false;
    if (grouped != tok_having && peek_token() == tok_order) {
        next_token();
        if (!parse_sort_keys(buffer, order)) return 0;
        ordered = true;
    }
    if (!compute_aggregates(buffer)) return 0;
    if (peek_token() == tok_having && !apply_having(buffer)) return 0;
    if (!ordered && peek_token() == tok_order) {
        next_token();
        if (!parse_sort_keys(buffer, order)) return 0;
        ordered = true;
    }
    if (ordered && !sort_result_rows(buffer, order)) return 0;
    return 1;
}

void write_count_message(std::FILE* out, int32_t rows) {
    std::FILE* f = output_is_screen(out) ? screen() : out;
    if (rows == 1)
        std::fputs("\n\n1 row selected\n", f);
    else if (rows > 1)
        std::fprintf(f, "\n\n%d rows selected\n\n", static_cast<int>(rows));
    else
        std::fputs("\n\nno rows found\n", f);
    std::fflush(f);
}

int select_statement() {
    QueryBlock* first = parse_query_block();
    if (first == nullptr) return 0;

    std::FILE* out = nullptr;
    std::string created;
    if (!open_result_output(&out, ".txt", &created)) return fail_select(nullptr);
    if (error_state().pending_error) return fail_select(out);

    if (!query_state().union_mode) {
        first->result_rows = std::make_unique<ResultBuffer>();
        reset_result_buffer(*first->result_rows, select_buffer_capacity());
        first->result_rows->spill_limit = select_spill_limit();
    }
    ResultBuffer& buffer = *first->result_rows;

    // A fill that stops on an error (59, a number format) keeps the rows
    // it collected: they are processed and shown, and the error is
    // reported when the statement ends.  It is held aside meanwhile, since
    // the parsing that follows (which clears a pending error when a name
    // binds) must neither lose nor report it early.
    int32_t width = 0;
    fill_result_buffer(buffer, *first, &width);
    int fill_error = error_state().pending_error;
    error_state().pending_error = 0;

    // Any later failure: the fill's error, when there was one, came first.
    auto fail = [&](int code) {
        if (code) set_error(code);
        if (fill_error) error_state().pending_error = fill_error;
        return fail_select(out);
    };

    if (peek_token() == tok_union) {
        query_state().union_mode = true;
        next_token();
        if (next_token() != tok_select) return fail(err::union_select_missing);
        QueryBlock* second = parse_query_block();
        if (second == nullptr) return fail(0);
        if (!union_compatible(*first, *second)) return fail(err::union_columns_differ);
        if (!fill_error) {
            fill_result_buffer(buffer, *second, &width);
            first->row_count += second->row_count;
            fill_error = error_state().pending_error;
            error_state().pending_error = 0;
        }
    }

    // The clauses are read even when no row was found, so that the rest
    // of the statement is consumed.
    if (!process_result_clauses(buffer)) return fail(0);
    // The statement must end here.  Whatever else follows (a second UNION,
    // a UNION after GROUP BY, a REDIRECTTO after the second block) would
    // otherwise be dropped with the rest of the line, and a result that
    // lacks part of what was asked for would be shown as a success.
    if (TokenCode t = peek_token(); t != tok_semicolon && t != tok_end_of_input) {
        set_error_text(current_token_text());
        return fail(err::words_after_end);
    }
    show_result(buffer, out, &first->row_count);
    if (fill_error) error_state().pending_error = fill_error;

    free_all_query_blocks();
    if (!finish_result_output(out, created)) return 0;
    return error_state().pending_error ? 0 : 1;
}
