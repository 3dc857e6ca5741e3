// The input reader: the characters from which the lexer builds tokens.
//
// Characters come from four kinds of source, tried in this order on every
// request: the one-character lookahead pending_char; a text in memory (a
// text pushed by the lexer's rewrites, or the command text given to
// inject_command); the include file on top of the input-source stack (a
// script named after '@'); the console (standard input) through a
// 132-character line buffer.  Besides delivering characters the reader
// prints the prompts, keeps the edit-buffer file "run" holding the
// statement last typed at the console, echoes script text, removes
// comments, copies input to the COPYALL log, and handles the '@' include
// marker.
//
// At a terminal the console's lines are typed through the line editor
// (platform/line_editor.hpp), which shows the prompts, and the reader keeps
// each statement's lines for the editor's history.  What a line then goes
// through is the same as for a line read from a pipe.
//
// Character values: ordinary characters are their code (0-255, bit 7 is
// kept).  A newline read from an include file arrives as 8, so that only
// console newlines count as line ends for prompts; a newline from the
// console or from a pushed text arrives as 10.  0 arrives once when an
// in-memory text runs out with no source stacked under it, and on every
// request once nothing is left to read (input_at_end).  A NUL byte read
// from the console, a file or a text arrives as a blank, so 0 keeps that
// meaning.
//
// This file owns the reader state record: the source stack, the line
// buffer, the prompts, the run-file mark and the COPYALL log stream.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "limits.hpp"

// A position in an in-memory text; text is null when no text is current.
// The text is shared so that a saved position can never dangle.
struct TextPosition {
    std::shared_ptr<const std::string> text;
    size_t offset = 0;
};

// One stacked source: an include file, or a pushed text (file null).
struct InputSource {
    std::FILE* file = nullptr;                // the include file; null for a pushed text
    int saved_pending_char = 0;               // pending_char when this source was pushed
    std::shared_ptr<const std::string> text;  // the pushed text itself
    TextPosition resume;                      // where the interrupted text continues
};

// ---- reader state ------------------------------------------------------------
// How typing at the terminal cut short the statement being read.  With
// cut_interrupted (Ctrl-C once the statement had begun) the statement is
// abandoned and the console stays open; with cut_ended (Ctrl-D there) the
// console's input ended before the statement did.  Either way the reader
// delivers nothing more for the statement (its lexer sees the end of the
// input) and notes an interrupt, so that the statement stops before its
// first row.
enum StatementCut { cut_none, cut_interrupted, cut_ended };

// The reader's record; the Session (app/session.hpp) owns it.
struct ReaderState {
    std::vector<InputSource> sources;            // top is back()
    TextPosition text;                           // the text being read, if any
    std::shared_ptr<const std::string> command;  // text given to inject_command
    std::array<unsigned char, console_line_size + 1> line{};
    int line_length = 0;
    int line_position = 0;
    // The last character other than a blank read from the console or an
    // include file was a ';': the statement being read has reached its end.
    bool semicolon_read = false;
    // Standard input has ended; never cleared within a run (console input
    // does not come back).  input_at_end says the same only while nothing
    // else is left.
    bool console_ended = false;
    // One-character lookahead, 0 = none; set by peek_char, returned first
    // by get_char.
    int pending_char = 0;
    // The next character read begins a new line; prompts are printed only then.
    bool line_start = true;
    // Echoed command-file bytes that begin a UTF-8 sequence, held until the
    // sequence is whole (a UTF-8 screen shows it as it is) or broken (the
    // bytes are code page 437 after all).
    std::string echo_pending;
    // "DORN> " in interactive mode; set by the statement loop before each
    // statement and cleared as soon as the statement's first character has
    // been read.  Empty = none.
    std::string first_prompt;
    // "    > " in interactive mode; empty = none.
    std::string continuation_prompt;
    // Empty the run file before storing the next console line.
    bool truncate_run_file = true;
    // The COPYALL log, or null.  The COPYALL command opens it and sets it
    // here; the reader writes console lines and script text to it.
    std::FILE* copyall_file = nullptr;
    // Set when a request for a character found nothing left anywhere:
    // standard input has ended and no text is current and no script is
    // open.  Cleared again when new input is installed (an include opened,
    // a text pushed or injected), so a script named on the last console
    // line still runs to its end.  While it is set, get_char returns 0 and
    // the lexer returns tok_end_of_input.  The statement loop ends the
    // program (like EXIT) when a statement's first token is
    // tok_end_of_input, or when this flag is set after a statement.
    bool input_at_end = false;
    // The stream the console reads from; null means standard input.  Tests
    // point it at a file of typed bytes; the reader never closes it.
    std::FILE* console_input = nullptr;
    // At a terminal the console's lines come from the line editor: the
    // text it gave last (one line, or the lines of a history entry
    // recalled whole), the next byte of it to hand on, and the prompt it is
    // to show when it is asked for a line.
    std::string typed;
    size_t typed_position = 0;
    std::string editor_prompt;
    // The lines typed for the statement being read, joined by line ends:
    // its history entry once it is over.
    std::string statement_lines;
    StatementCut cut = cut_none;
};

// The record of the active session.  The binding only points at a record
// that a Session (or a test program's main) owns and binds; it holds no
// state of its own.
extern ReaderState* reader_state_binding;
inline ReaderState& reader_state() { return *reader_state_binding; }

// Back to the reader of a new session: include files and the COPYALL log
// closed, texts freed, the line buffer empty, no prompts, console input
// from standard input again (console_input is forgotten, not closed: it
// belongs to whoever set it).
void reset_record(ReaderState& state);

// ---- operations --------------------------------------------------------------
// Consumes and returns the next character: pending_char if set, otherwise a
// fresh one from the sources, with blank lines before a statement swallowed
// (interactive mode) and '@' includes opened.  An include name ends at a
// blank or line end and drops its ';' characters; a name in quotes ('...'
// or "...") runs to the closing quote and may hold blanks.
int get_char();
// Consumes and returns the next character inside a quoted text: as
// get_char, but an '@' there is a character like any other, not an include.
int get_literal_char();
// Returns the next character without consuming it (it becomes pending_char).
int peek_char();
// Consumes characters with codes 1 to 32 and returns the first other value
// (a character, or 0) without consuming it.
int peek_nonblank();
// True when the next character the reader delivers is wanted, told without
// reading it: nothing is echoed and nothing changes.  A character that
// would come from the next source (after a text or line runs out) is not
// looked at.
bool next_char_is(int wanted);
// Pushes an include file.  1, or 0 with error 1 (no memory) or error 25
// (file cannot be opened for reading; error_text = the name).
int push_file(std::string_view name);
// Pushes an in-memory text (the lexer's push_text uses this): its
// characters come next, then the character that was pending, then the
// interrupted input.  Returns 0 (after printing the reader's message, which
// names macro, the word being expanded) when no memory is left, else 1.
int push_input_text(std::string_view text, std::string_view macro);
// Makes command the current text (a copy); clears first_prompt,
// pending_char, the lexer's pending token (through lookahead_reset) and the
// source stack (files still on it are closed; a caller that needs the stack
// back saves it first with save_input_sources).
void inject_command(std::string_view command);
// Pops every source: frees its text, closes its file, takes its saved
// pending character into pending_char (the last one popped wins).  The
// current text is abandoned too.
void drop_input_sources();
// After a failed statement, before end_statement_input: skips what is
// left of it, up to and including its terminating ';' outside quotes.
// Nothing is skipped when that ';' has been read already.  The skip never
// waits for typing: it ends with the console line read last.
void skip_failed_statement();
// After each statement: if pending_char is set, discards source characters
// up to and including the next line end (unless pending_char is one);
// clears pending_char and the lexer's pending token (through
// lookahead_reset); sets line_start.  The lines typed at the terminal for
// the statement go into the line editor's history as one entry.
void end_statement_input();
// The reader's part of the per-statement reset: no pending_char, no current
// text (abandoned pushed texts are popped), no cut, line_start and
// truncate_run_file on.  Include files stay open and go on delivering.
void reset_input_state();
// Sets both prompts (interactive mode, before every statement).
void set_prompts(std::string_view first, std::string_view continuation);
// The statement a console line stands for when it holds nothing but one of
// the words other SQL shells take at their prompt (.help, .quit or .exit,
// in any letter case, blanks around it): "help;\n" or "exit;\n".  Empty
// for any other line.  The reader applies it to the first line of a
// statement typed at a terminal, never to scripts or piped input, where
// such a line is error 27 as it always was.
std::string_view prompt_word_statement(std::string_view line);

// The source stack and the current text position, detached from the
// reader.  View materialisation runs a stored query with an empty stack
// and then puts everything back exactly as it was.
struct SavedInput {
    std::vector<InputSource> sources;
    TextPosition text;
};
// Detaches the stack and the current text position; the reader is left
// with neither (pending_char is untouched).
SavedInput save_input_sources();
// Drops whatever is stacked now and reinstates saved.
void restore_input_sources(SavedInput&& saved);
// True when nothing is left to read anywhere: standard input has ended
// (or the statement being typed was cut short) and no text is current and
// no source is stacked (the lexer's test; it holds before input_at_end is
// set by the next request).
bool input_exhausted();
// How the statement read since the last reset_input_state was cut short.
StatementCut statement_cut();
// The reader as at start-up: every include file closed, every text freed,
// the line buffer empty, input_at_end off (for the end of the program and
// for tests).
void close_input_sources();
