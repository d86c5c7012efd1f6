// Syntax error notes: the line with its token marked, and hints for the usual slips.
#include "script/syntax_hints.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "grammar.hpp"

namespace {

// The grammar's name of each keyword token and how it is written.
constexpr std::array<std::pair<const char*, const char*>, 12> keywords{{
    {"METHOD", "method"},
    {"XRANGE", "xrange"},
    {"YRANGE", "yrange"},
    {"ZRANGE", "zrange"},
    {"MAXITER", "maxiter"},
    {"SCREEN", "screen"},
    {"SHOW", "show"},
    {"SET_LIGHT", "set_lightpos"},
    {"SPREAD", "spread_colours"},
    {"SAVE_TGA", "save_tga"},
    {"NO_DISPLAY", "no_display"},
    {"WAITKEY", "waitkey"},
}};

// Lines are shown around their token at most this far on either side.
constexpr size_t shown_before = 60;
constexpr size_t shown_after = 100;

bool expects(const SyntaxErrorSite& site, const std::string& name) {
  return std::find(site.expected.begin(), site.expected.end(), name) != site.expected.end();
}

bool only_expects(const SyntaxErrorSite& site, const std::string& name) {
  return site.expected.size() == 1 && site.expected.front() == name;
}

bool digits(const std::string& text, size_t from, size_t to) {
  return std::all_of(text.begin() + static_cast<long>(from), text.begin() + static_cast<long>(to),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

// "1e", "1e5", "12E3" are names the scanner made of a number with an
// exponent; so is "e3" right after a number ("1.5e3").
bool looks_like_exponent(const TokenPlace& token, const TokenPlace& previous) {
  const std::string& text = token.text;
  const size_t e = text.find_first_of("eE");
  if (e == std::string::npos || !digits(text, e + 1, text.size())) return false;
  if (e > 0) return digits(text, 0, e);
  return previous.code == NUM && previous.column + previous.text.size() == token.column;
}

// The keyword nearest to `word` among those the grammar would take there,
// when it is near enough to be the one meant and no other is as near.
std::string near_keyword(const std::string& word, const std::vector<std::string>& candidates) {
  std::string lower = word;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string best;
  size_t best_distance = SIZE_MAX;
  bool tie = false;
  for (const auto& keyword : candidates) {
    // A slip changes a letter or two; in a short word one is already a lot.
    const size_t allowed = keyword.size() <= 5 ? 1 : 2;
    const size_t distance = std::min(edit_distance(word, keyword), edit_distance(lower, keyword) + 1);
    if (distance == 0 || distance > allowed) continue;
    if (distance < best_distance) {
      best = keyword;
      best_distance = distance;
      tie = false;
    } else if (distance == best_distance) {
      tie = true;
    }
  }
  return tie ? "" : best;
}

// The keywords of the expected tokens.
std::vector<std::string> expected_keywords(const SyntaxErrorSite& site) {
  std::vector<std::string> found;
  for (const auto& [token, written] : keywords)
    if (expects(site, token)) found.push_back(written);
  return found;
}

std::string modifier_list() {
  std::string list;
  for (const auto& [token, written] : keywords) {
    if (std::string(token) == "WAITKEY") continue;
    if (!list.empty()) list += ", ";
    list += written;
  }
  return list;
}

// One column per character: tabs stay tabs, other control characters show
// as '?', and the continuation bytes of a UTF-8 character take no column.
std::string shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += (c < 0x20 && c != '\t') || c == 0x7F ? '?' : static_cast<char>(c);
  return out;
}

std::string blanks_under(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\t')
      out += '\t';
    else if ((c & 0xC0) != 0x80)
      out += ' ';
  }
  return out;
}

}  // namespace

size_t edit_distance(const std::string& a, const std::string& b) {
  // Rows of the table of distances between the prefixes, the one before included for swaps.
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    before = previous;
    previous = current;
  }
  return previous[b.size()];
}

std::string syntax_hint(const SyntaxErrorSite& site) {
  const TokenPlace& token = site.token;
  if (token.code == NAME) {
    if (looks_like_exponent(token, site.previous)) return "numbers take no exponent: write 0.001, not 1e-3";
    const std::string keyword = near_keyword(token.text, expected_keywords(site));
    if (!keyword.empty()) return "did you mean " + keyword + "?";
    if (expects(site, "MAXITER")) return token.text + " is no modifier; a block takes " + modifier_list();
  }
  // "waitky();": the name was taken for a block's and its '(' did not fit.
  if (token.code == '(' && site.previous.code == NAME && only_expects(site, "'{'")) {
    if (!near_keyword(site.previous.text, {"waitkey"}).empty()) return "did you mean waitkey?";
  }
  if (only_expects(site, "';'")) return token.code == FILE_EOF ? "a ';' is missing at the end" : "a ';' is missing before this";
  if (only_expects(site, "')'")) return "a ')' is missing before this";
  return "";
}

std::vector<std::string> syntax_error_notes(const SyntaxErrorSite& site) {
  std::vector<std::string> notes;
  const TokenPlace& token = site.token;
  const size_t end = token.column + token.text.size();
  if (!site.line.empty() && end <= site.line.size()) {
    const size_t from = token.column > shown_before ? token.column - shown_before : 0;
    const size_t to = std::min(site.line.size(), end + shown_after);
    const std::string lead = from > 0 ? "..." : "";
    const std::string before = site.line.substr(from, token.column - from);
    notes.push_back("  " + lead + shown(site.line.substr(from, to - from)) + (to < site.line.size() ? "..." : ""));
    const size_t width = std::max<size_t>(blanks_under(token.text).size(), 1);
    notes.push_back("  " + std::string(lead.size(), ' ') + blanks_under(before) + "^" + std::string(width - 1, '~'));
  } else if (token.code == FILE_EOF) {
    notes.push_back("  at the end of the script");
  }
  const std::string hint = syntax_hint(site);
  if (!hint.empty()) notes.push_back("  " + hint);
  return notes;
}
