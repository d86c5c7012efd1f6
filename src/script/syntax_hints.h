// What a person at a terminal is told after "parse error": the line, the token marked, and a hint where one is certain.
#pragma once

#include <string>
#include <vector>

#include "script/parser.h"

// Where a syntax error was found.
struct SyntaxErrorSite {
  std::string line;                   // the line of the token that did not fit; empty when unknown
  TokenPlace token;                   // the token that did not fit
  TokenPlace previous;                // the token before it
  std::vector<std::string> expected;  // the tokens that could have come, as the grammar names them (NUM, ';')
};

// A hint only where it is certain, or "": a word near the keyword that fits
// there, a number with an exponent, a word where a modifier belongs, or the
// one token that could have come (';' or ')').
std::string syntax_hint(const SyntaxErrorSite& site);

// The lines to write below "parse error": the script line with the token
// marked below it (each indented by two blanks), then the hint.
std::vector<std::string> syntax_error_notes(const SyntaxErrorSite& site);

// The edit distance between two words: insertions, deletions, substitutions
// and swaps of neighbours count one each.
size_t edit_distance(const std::string& a, const std::string& b);
