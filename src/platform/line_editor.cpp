// The line editor over libedit.
//
// libedit reads the terminal in its own mode while a line is typed and
// gives the terminal back between lines, so everything else the program
// does (the screen pause, the editor of EDIT, a shell command) finds the
// terminal as it always was.  Typed characters are decoded in the
// character set of the user's locale, which is switched on for this
// thread only while a line is read: the rest of the program keeps the
// locale it has always run in.
#include "platform/line_editor.hpp"

#include <histedit.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>

#include "limits.hpp"
#include "platform/interrupt.hpp"

LineEditor* line_editor_binding = nullptr;

namespace {

const char* show_prompt(EditLine*) { return line_editor_state().prompt.c_str(); }

// libedit's source of characters: the bytes of the terminal decoded in the
// user's character set.  Ctrl-C ends the wait for a key even when it came
// while no read was waiting; libedit's own read would miss that one and
// wait on.  1: a character in *out; 0: the end of the input; -1: an error
// or Ctrl-C (errno EINTR).
int read_character(EditLine*, wchar_t* out) {
    LineEditor& editor = line_editor_state();
    std::mbstate_t state{};
    for (;;) {
        unsigned char byte = 0;
        const int got = read_byte_or_interrupt(editor.keys >= 0 ? editor.keys : 0, &byte);
        if (got == read_interrupted) {
            errno = EINTR;
            return -1;
        }
        if (got <= 0) return got;
        const char c = static_cast<char>(byte);
        const size_t n = std::mbrtowc(out, &c, 1, &state);
        if (n == static_cast<size_t>(-2)) continue;  // more bytes of one character
        if (n == static_cast<size_t>(-1)) {
            // No character of the character set: passed over, as libedit does.
            state = std::mbstate_t{};
            continue;
        }
        if (n == 0) *out = L'\0';
        return 1;
    }
}

// A character that may be part of a name or keyword being completed.
// Bytes from 128 up are letters of the user's character set.
bool word_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c >= 128;
}

// Shows the candidates below the line, as many to a line as fit 80
// columns; libedit draws the prompt and the line again after them.
void list_candidates(const std::vector<std::string>& words) {
    size_t widest = 0;
    for (const std::string& w : words) widest = w.size() > widest ? w.size() : widest;
    const size_t column = widest + 2;
    const size_t per_line = column < 80 ? 80 / column : 1;
    std::fputc('\n', stdout);
    for (size_t i = 0; i < words.size(); ++i) {
        std::fputs(words[i].c_str(), stdout);
        const bool last_on_line = (i + 1) % per_line == 0 || i + 1 == words.size();
        if (last_on_line) {
            std::fputc('\n', stdout);
        } else {
            for (size_t n = words[i].size(); n < column; ++n) std::fputc(' ', stdout);
        }
    }
    std::fflush(stdout);
}

// Tab: the word before the cursor is completed as far as every candidate
// agrees; a single candidate is completed with a blank after it, and
// when nothing can be added the candidates are listed.
unsigned char complete_word(EditLine* el, int) {
    LineEditor& editor = line_editor_state();
    if (editor.completion == nullptr) return CC_REFRESH_BEEP;
    const LineInfo* info = el_line(el);
    const char* start = info->cursor;
    while (start > info->buffer && word_char(static_cast<unsigned char>(start[-1]))) --start;
    const std::string_view word(start, static_cast<size_t>(info->cursor - start));
    const std::vector<std::string> words = editor.completion(word);
    if (words.empty()) return CC_REFRESH_BEEP;
    std::string addition = common_prefix(words);
    addition.erase(0, word.size() <= addition.size() ? word.size() : addition.size());
    if (words.size() == 1) addition += ' ';
    if (!addition.empty()) {
        el_insertstr(el, addition.c_str());
        return CC_REFRESH;
    }
    list_candidates(words);
    return CC_REDISPLAY;
}

// Key sequences of Home, End and Delete that terminals send besides the
// ones libedit learns from the terminal description.
void bind_keys(EditLine* el) {
    el_set(el, EL_ADDFN, "dorn-complete", "Complete a keyword, table or column name",
           complete_word);
    el_set(el, EL_BIND, "^I", "dorn-complete", nullptr);
    el_set(el, EL_BIND, "^R", "em-inc-search-prev", nullptr);
    const char* home[] = {"\\e[1~", "\\e[7~", "\\e[H", "\\eOH"};
    const char* end[] = {"\\e[4~", "\\e[8~", "\\e[F", "\\eOF"};
    for (const char* key : home) el_set(el, EL_BIND, key, "ed-move-to-beg", nullptr);
    for (const char* key : end) el_set(el, EL_BIND, key, "ed-move-to-end", nullptr);
    el_set(el, EL_BIND, "\\e[3~", "ed-delete-next-char", nullptr);
}

// Writes the history to a new file beside the old one and renames it over
// the old, so that a run ended halfway never leaves a cut history.
void save_history() {
    LineEditor& editor = line_editor_state();
    if (editor.entries == nullptr || editor.history_file.empty()) return;
    std::string temp = editor.history_file + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return;
    std::FILE* f = ::fdopen(fd, "w");
    if (f == nullptr) {
        ::close(fd);
        ::unlink(temp.c_str());
        return;
    }
    HistEvent event;
    const bool written = ::history(editor.entries, &event, H_SAVE_FP, f) >= 0;
    if (std::fclose(f) != 0 || !written ||
        std::rename(temp.c_str(), editor.history_file.c_str()) != 0)
        ::unlink(temp.c_str());
}

// Sets up the editor's libedit handles and its history; the user's locale is in force, since
// libedit fixes at set-up which bytes it takes for characters.
bool set_up_editor(const std::string& history_file) {
    LineEditor& editor = line_editor_state();
    editor.el = el_init("dorn", stdin, stdout, stderr);
    if (editor.el == nullptr) return false;
    editor.entries = history_init();
    HistEvent event;
    if (editor.entries != nullptr) {
        ::history(editor.entries, &event, H_SETSIZE, history_size);
        ::history(editor.entries, &event, H_SETUNIQUE, 1);
        el_set(editor.el, EL_HIST, history, editor.entries);
        editor.history_file = history_file;
        // A missing or unreadable file is an empty history.
        if (!history_file.empty()) ::history(editor.entries, &event, H_LOAD, history_file.c_str());
    }
    el_set(editor.el, EL_EDITOR, "emacs");
    el_set(editor.el, EL_PROMPT, show_prompt);
    el_set(editor.el, EL_GETCFN, read_character);
    bind_keys(editor.el);
    // The user's own bindings (~/.editrc) come last and win.
    el_source(editor.el, nullptr);
    return true;
}

}  // namespace

bool line_editor_open(const std::string& history_file) {
    LineEditor& editor = line_editor_state();
    if (editor.el != nullptr) return true;
    if (!::isatty(0) || !::isatty(1)) return false;
    editor.keys = open_terminal_reader(0);
    editor.locale = ::newlocale(LC_CTYPE_MASK, "", nullptr);
    locale_t previous = editor.locale != nullptr ? ::uselocale(editor.locale) : nullptr;
    const bool ready = set_up_editor(history_file);
    if (previous != nullptr) ::uselocale(previous);
    if (!ready) line_editor_close();
    return ready;
}

bool line_editor_active() { return line_editor_state().el != nullptr; }

LineEditorResult line_editor_read(const std::string& prompt, std::string& line) {
    LineEditor& editor = line_editor_state();
    line.clear();
    if (editor.el == nullptr) return line_ended;
    editor.prompt = prompt;
    std::fflush(stdout);
    locale_t previous = editor.locale != nullptr ? ::uselocale(editor.locale) : nullptr;
    // The terminal may have been resized since the last line.
    el_resize(editor.el);
    // The terminal takes single keys before the prompt is drawn: left to
    // libedit, the switch comes only at the first key, and a key typed as
    // soon as the prompt shows could still be taken by the line discipline
    // (a Ctrl-D then reads as a NUL and the input never ends).
    el_set(editor.el, EL_PREP_TERM, 1);
    int count = 0;
    const char* text = el_gets(editor.el, &count);
    const bool interrupted = text == nullptr && count < 0 && interrupt_requested();
    if (previous != nullptr) ::uselocale(previous);
    if (text != nullptr && count > 0) {
        line.assign(text, static_cast<size_t>(count));
        if (line.back() != '\n') line += '\n';
        return line_typed;
    }
    if (interrupted) {
        // The line typed so far stays on the screen, and the next prompt
        // starts below it.
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return line_interrupted;
    }
    return line_ended;
}

void line_editor_add_history(std::string_view entry) {
    LineEditor& editor = line_editor_state();
    if (editor.entries == nullptr || entry.empty()) return;
    HistEvent event;
    const std::string text(entry);
    ::history(editor.entries, &event, H_ENTER, text.c_str());
    save_history();
}

void line_editor_set_completion(CompletionSource source) {
    line_editor_state().completion = source;
}

std::string common_prefix(const std::vector<std::string>& words) {
    if (words.empty()) return std::string();
    std::string prefix = words.front();
    for (const std::string& w : words) {
        size_t n = 0;
        while (n < prefix.size() && n < w.size() && prefix[n] == w[n]) ++n;
        prefix.resize(n);
    }
    return prefix;
}

void reset_record(LineEditor& state) {
    if (state.el != nullptr) el_end(state.el);
    if (state.entries != nullptr) history_end(state.entries);
    if (state.locale != nullptr) ::freelocale(state.locale);
    if (state.keys >= 0) ::close(state.keys);
    state = LineEditor{};
}

void line_editor_close() { reset_record(line_editor_state()); }
