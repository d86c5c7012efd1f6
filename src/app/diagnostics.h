// Diagnostics: the three reporters, their counts, the script position and the script run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

extern int32_t error_count;
extern int32_t warning_count;
extern std::string current_file_name;
extern int32_t line_number;
extern FILE* script_input;  // nullptr until a script file is opened: the scanner then reads stdin

// Writes "file:line: Error: text" and counts one error.
void report_error(const char* text);
// printf-style; writes "file:line: Warning: text" and counts one warning.
void report_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf-style; writes an error line, counts it and ends the program with status 1.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the program after the platform has been put back (window closed, terminal restored).
[[noreturn]] void exit_program(int status);

// Opens the script as script_input, or ends the program when it cannot be opened.
void open_script(const std::string& name);
// Runs one whole script (stdin when name is empty) and reports the summary.
void run_script(const std::string* name);

// A failed internal check: "Failed assertion ..." and "Abort!", status 1.
[[noreturn]] void assertion_failed(const char* expression, int line, const char* file);
#define ZELVOR_ASSERT(expr) ((expr) ? (void)0 : assertion_failed(#expr, __LINE__, __FILE__))
