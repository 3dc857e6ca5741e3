// Ctrl-C: the interrupt key, seen by the program as the signal SIGINT.
//
// A statement that runs for long (a query over a large join, an UPDATE of
// many rows) must be stoppable without killing the program: the handler
// only notes the key, and the row loops of the statements look at the note
// between two rows and end their statement there, so that nothing is left
// half done.  Reads and writes that the signal interrupts go on as if
// nothing had happened; a wait for a key that Ctrl-C should end (the
// prompt, the screen pause) goes through read_byte_or_interrupt.
//
// A third Ctrl-C before anything has taken notice of the first ends the
// program at once by the signal's default action: the way out of a step
// that looks at no note (a long sort, a read from a pipe).
#pragma once

// Installs the handler.
void interrupt_install();
// True when Ctrl-C has been pressed since the last interrupt_clear.
bool interrupt_requested();
// Forgets the keys pressed so far.
void interrupt_clear();
// Notes an interrupt as Ctrl-C would (the input reader does when the
// statement being typed has to be abandoned).
void interrupt_request();

// What read_byte_or_interrupt returns when Ctrl-C ended the wait.
constexpr int read_interrupted = -2;
// Reads one byte from descriptor fd into *byte, waiting for it as long as
// it takes, unless Ctrl-C is pressed (or was, unnoticed, before the call).
// 1: a byte was read; 0: the end of the input; -1: the read failed;
// read_interrupted: Ctrl-C.  No key is lost to the race between looking
// at the note and starting to wait: the signal is held back until the
// wait has begun.  fd should not block (open_terminal_reader): Ctrl-C
// empties the terminal of the keys typed ahead, and a blocking read that
// had just seen them there would wait for the next key.
int read_byte_or_interrupt(int fd, unsigned char* byte);
// A descriptor of the terminal of fd that never blocks a read: an open
// of its own, so that fd (shared with the shell that started the program)
// keeps its mode.  -1 when fd is no terminal or it cannot be opened.
int open_terminal_reader(int fd);
