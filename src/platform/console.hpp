// The console: screen output and key input.
//
// Everything meant for the screen goes through screen(), never straight
// to stdout, so that it stays in order.  When standard output is a UTF-8
// terminal, code-page-437 bytes are shown as their Unicode characters (box
// drawing, accented letters); anywhere else (a pipe, a file) the raw bytes
// are written unchanged.
#pragma once

#include <cstdio>

// The screen stream (standard output, converted for a UTF-8 terminal).
std::FILE* screen();
// True when a terminal is attached to standard input and output.
bool screen_is_terminal();
// Reads one key without waiting for Enter (ESC is 27).  Returns -1 at once
// when no terminal is attached, so a pause never blocks a batch run.
int screen_read_key();
// Sounds the bell (character 7 to the screen).
void screen_bell();
