// Every fixed size of the system, in one place, each with the reason for
// its value.  Sections are kept per subsystem; add new limits to the
// section of the code that owns them.
#pragma once

// ---- console and statement loop ----------------------------------------
// Longest path or file name setting kept (error file, COPYOUT file ...).
constexpr int max_setting_name = 131;
// error_text holds at most this many characters (the offending name).
constexpr int max_error_text = 80;
// Record size of the message file: 78 bytes of text and 3 for a line end.
constexpr int message_record_size = 81;
constexpr int message_text_size = 78;
// Highest error number with a record of its own; beyond it is the catch-all.
constexpr int max_error_number = 176;
constexpr int catch_all_error = 177;
// The watchdog tolerates this many bytes held beyond the start-up figure.
constexpr long memory_slack = 2000;

// ---- storage engine ------------------------------------------------------
// Handle slots the statement loop asks for: tables and indexes open at once.
constexpr int engine_handle_slots = 15;
// Handle stored by an open operation that failed.
constexpr unsigned char bad_handle = 255;
