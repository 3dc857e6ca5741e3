// The line editor: how a line is typed at a terminal.
//
// When a person types at a terminal, each console line is read through
// libedit: the arrows, Home and End move in the line and walk the history,
// Ctrl-R searches it, Tab completes the word before the cursor.  The
// history is one entry per statement (a statement typed over several lines
// comes back whole) and is kept in a file between runs.  What the line
// holds is decided here only; the input reader takes the finished line and
// treats it exactly as a line read from standard input.
//
// The editor's record holds the libedit handles, the history file name,
// the prompt being shown and the completion source; the Session
// (app/session.hpp) owns it.
#pragma once

#include <locale.h>

#include <string>
#include <string_view>
#include <vector>

// libedit's handles (histedit.h), named here without its header.
struct editline;
struct history;

// The words that could complete word, the letters typed before the cursor
// (possibly none), each given in full as it should stand in the line.
using CompletionSource = std::vector<std::string> (*)(std::string_view word);

// ---- editor state ------------------------------------------------------------
// The line editor's record: no handles while the editor is not started.
struct LineEditor {
    struct editline* el = nullptr;
    struct history* entries = nullptr;
    std::string history_file;  // "" = the history is not kept
    std::string prompt;        // shown by libedit through show_prompt
    CompletionSource completion = nullptr;
    locale_t locale = nullptr;  // the user's character set; null = the C locale
    int keys = -1;              // the terminal, read without blocking; -1 = standard input
};

// The record of the active session.  The binding only points at a record
// that a Session (or a test program's main) owns and binds; it holds no
// state of its own.
extern LineEditor* line_editor_binding;
inline LineEditor& line_editor_state() { return *line_editor_binding; }

// Back to an editor not started: its handles are ended and the terminal
// is given back as it was.
void reset_record(LineEditor& state);

// How a request for a line ended.
enum LineEditorResult {
    line_typed,        // the line was entered
    line_interrupted,  // Ctrl-C: nothing was entered
    line_ended,        // Ctrl-D on an empty line: the typing is over
};

// Starts the editor on the terminal of standard input and output, with its
// history read from and saved to history_file ("" keeps no history file).
// False when the editor cannot be started; the console is then read as a
// plain stream.
bool line_editor_open(const std::string& history_file);
// True between a successful line_editor_open and line_editor_close.
bool line_editor_active();
// Shows prompt and reads one line into line, with its line end.  A
// history entry recalled whole may hold several lines, each with its
// line end.  line is empty unless the result is line_typed.
LineEditorResult line_editor_read(const std::string& prompt, std::string& line);
// Adds entry (a statement's lines, without the last line end) to the
// history and saves the history file.  A repeat of the entry added last
// is not added again.
void line_editor_add_history(std::string_view entry);

// Tab asks source; with none set, Tab completes nothing.
void line_editor_set_completion(CompletionSource source);
// The longest text that every word of words begins with.
std::string common_prefix(const std::vector<std::string>& words);

// Ends the editor and gives the terminal back as it was.
void line_editor_close();
