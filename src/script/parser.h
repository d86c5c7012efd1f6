// The script language's entry points: the scanner's next_token and the grammar's parse_script.
#pragma once

#include <string>

// A token's value: a number for NUM, a text for NAME and FILE_NAME.
struct TokenValue {
  double number = 0.0;
  std::string text;
};

// Returns the code of the next token; NUM, NAME and FILE_NAME leave their value in yylval.
int next_token();
// Forgets what the scanner has buffered, so it reads script_input afresh (tests).
void restart_scanner();

// Parses and carries out the whole script; 0 when its end was accepted, 1 after a syntax error.
int parse_script();

// Conversions of script numbers: truncation toward zero to 32 bits (out of range
// gives the machine's "indefinite" INT32_MIN), then the low 16 bits.
int32_t to_int32(double value);
int16_t to_int16(double value);

// Value of a NUM token: the decimal number at its start, 0 when there is none.
double number_value(const char* text);
