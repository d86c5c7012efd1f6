// Scanner: token codes, values, comments, line counting and unaccepted characters.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "grammar.hpp"
#include "script/parser.h"

namespace {

struct Token {
  int code;
  std::string value;  // text of a name or file name, "%g" of a number
  bool operator==(const Token&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Token& t) { return out << "{" << t.code << ", " << t.value << "}"; }

struct Scan {
  std::vector<Token> tokens;
  std::string echoed;
  int lines;
};

// Keeps the characters the scanner does not accept; nothing else happens while scanning.
class EchoRecorder : public ScriptActions {
 public:
  void block_finished(const Fractal&, int32_t) override {}
  void wait_for_key(int32_t) override {}
  void unaccepted_character(unsigned char c) override { echoed.push_back(static_cast<char>(c)); }
  std::string echoed;
};

// Scans `text` to its end as the grammar would see it.
Scan scan(const std::string& text) {
  TextInput input(text);
  EchoRecorder echo;
  Scanner scanner(input, echo);
  Scan result;
  for (int code = 0; code != FILE_EOF;) {
    TokenValue token;
    code = scanner.next_token(token);
    std::string value;
    if (code == NUM) {
      char number[64];
      std::snprintf(number, sizeof number, "%g", token.number);
      value = number;
    } else if (code == NAME || code == FILE_NAME) {
      value = scanner.text(token);
    }
    result.tokens.push_back({code, value});
  }
  result.echoed = echo.echoed;
  result.lines = scanner.line();
  return result;
}

Token num(const char* v) { return {NUM, v}; }
Token name(const char* v) { return {NAME, v}; }
Token punct(char c) { return {c, ""}; }
const Token eof{FILE_EOF, ""};

TEST(Scanner, BlockOfTokens) {
  EXPECT_EQ(scan("mandelbrot { maxiter(100); };").tokens,
            (std::vector<Token>{name("mandelbrot"), punct('{'), {MAXITER, ""}, punct('('), num("100"), punct(')'),
                                punct(';'), punct('}'), punct(';'), eof}));
}

TEST(Scanner, KeywordsAreExactLowercaseWords) {
  struct Case {
    const char* text;
    Token token;
  } cases[] = {
      {"method", {METHOD, ""}},        {"xrange", {XRANGE, ""}},       {"yrange", {YRANGE, ""}},
      {"zrange", {ZRANGE, ""}},        {"show", {SHOW, ""}},           {"maxiter", {MAXITER, ""}},
      {"screen", {SCREEN, ""}},        {"no_display", {NO_DISPLAY, ""}}, {"spread_colours", {SPREAD, ""}},
      {"set_lightpos", {SET_LIGHT, ""}}, {"save_tga", {SAVE_TGA, ""}},  {"waitkey", {WAITKEY, ""}},
      {"Show", name("Show")},          {"SHOW", name("SHOW")},         {"shows", name("shows")},
      {"spread", name("spread")},      {"set_light", name("set_light")}, {"2d", name("2d")},
      {"3ds", name("3ds")},            {"_x", name("_x")},             {"123abc", name("123abc")},
      {"1e5", name("1e5")},
  };
  for (const auto& c : cases) EXPECT_EQ(scan(c.text).tokens, (std::vector<Token>{c.token, eof})) << c.text;
}

TEST(Scanner, NumbersReadTheirDecimalPrefix) {
  struct Case {
    const char* text;
    std::vector<Token> tokens;
  } cases[] = {
      {"123", {num("123")}},
      {"-2.1", {num("-2.1")}},
      {"+.5", {num("0.5")}},
      {"5.", {num("5")}},
      {".5", {num("0.5")}},
      {"1.2.3", {num("1.2")}},
      {"1[2]", {num("1")}},
      {"|3", {num("0")}},  // no number can be read: 0
      {"-", {num("0")}},
      {"]", {num("0")}},
      {"[", {num("0")}},
      {"- 2", {num("0"), num("2")}},
      {"1.5x", {num("1.5"), name("x")}},
      {"1]2", {num("1"), num("2")}},  // a closing bracket ends the number
  };
  for (const auto& c : cases) {
    auto expected = c.tokens;
    expected.push_back(eof);
    EXPECT_EQ(scan(c.text).tokens, expected) << c.text;
  }
}

TEST(Scanner, QuotedFileNames) {
  EXPECT_EQ(scan("\"pic.tga\"").tokens, (std::vector<Token>{{FILE_NAME, "pic.tga"}, eof}));
  EXPECT_EQ(scan("\"\"").tokens, (std::vector<Token>{{FILE_NAME, ""}, eof}));
  // A slash or a blank is not allowed: the quote is echoed, the rest scanned on.
  Scan slash = scan("\"a/b\"");
  EXPECT_EQ(slash.tokens, (std::vector<Token>{name("a"), name("b"), eof}));
  EXPECT_EQ(slash.echoed, "\"/\"");
}

TEST(Scanner, Comments) {
  // The text after a tab is ordinary input again.
  Scan tab = scan("// comment\tshow");
  EXPECT_EQ(tab.tokens, (std::vector<Token>{{SHOW, ""}, eof}));
  // The longest match runs to the last reachable close: the command between is comment.
  EXPECT_EQ(scan("/* a */ show(2d); /* b */").tokens, (std::vector<Token>{eof}));
  // No reachable close: '/' and '*' are echoed and the rest is scanned.
  Scan open = scan("/* show");
  EXPECT_EQ(open.tokens, (std::vector<Token>{{SHOW, ""}, eof}));
  EXPECT_EQ(open.echoed, "/*");
  // A block comment cannot cross a line end.
  EXPECT_EQ(scan("/* a\n*/ show").tokens, (std::vector<Token>{name("a"), {SHOW, ""}, eof}));
  // A NUL byte is comment text inside a comment.
  EXPECT_EQ(scan(std::string("// a\0b\nshow", 11)).tokens, (std::vector<Token>{{SHOW, ""}, eof}));
}

TEST(Scanner, UnacceptedCharactersAreEchoed) {
  Scan hash = scan("#x\n");
  EXPECT_EQ(hash.tokens, (std::vector<Token>{name("x"), eof}));
  EXPECT_EQ(hash.echoed, "#");
  Scan all = scan(std::string("!\"#$%&'*/:<=>?@\\^`~\x7f\x01\0\xc3", 24));
  EXPECT_EQ(all.tokens, (std::vector<Token>{eof}));
  EXPECT_EQ(all.echoed, std::string("!\"#$%&'*/:<=>?@\\^`~\x7f\x01\0\xc3", 24));
}

TEST(Scanner, LineEndsCountEachCarriageReturnAndLineFeed) {
  EXPECT_EQ(scan("a\nb\n").lines, 3);
  EXPECT_EQ(scan("a\r\nb\r\n").lines, 5);
  EXPECT_EQ(scan("a\rb").lines, 2);
  EXPECT_EQ(scan("").tokens, (std::vector<Token>{eof}));
}

TEST(Scanner, LongTokensAreKeptWhole) {
  std::string long_name(300, 'n');
  EXPECT_EQ(scan(long_name).tokens, (std::vector<Token>{name(long_name.c_str()), eof}));
  std::string long_file(200, 'f');
  EXPECT_EQ(scan("\"" + long_file + "\"").tokens, (std::vector<Token>{{FILE_NAME, long_file}, eof}));
}

TEST(Scanner, TokenFillingTheBufferIsAPlainFatalError) {
  for (const std::string& huge : {std::string(20000, 'n'), "//" + std::string(20000, 'c'), std::string(20000, ' ')}) {
    try {
      scan(huge);
      ADD_FAILURE() << "no fatal error";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.form(), FatalError::Form::plain);
      EXPECT_EQ(error.text(), "fatal error - scanner input buffer overflow\n");
    }
  }
  // The next scan starts clean.
  EXPECT_EQ(scan("a").tokens, (std::vector<Token>{name("a"), eof}));
}

}  // namespace
