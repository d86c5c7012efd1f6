// Notes after "parse error" through the real scanner and grammar: the line, the token marked, the hint.
#include <gtest/gtest.h>

#include <string>

#include "base/diagnostics.h"
#include "script/parser.h"
#include "script/syntax_hints.h"

namespace {

class Silent : public ScriptActions {
 public:
  void block_finished(const Fractal&, int32_t) override {}
  void wait_for_key(int32_t) override {}
  void unaccepted_character(unsigned char) override {}
};

// Standard error of a parse, with notes wanted or not.
std::string parse_error_output(const std::string& script, bool notes) {
  Diagnostics diagnostics("t.scr");
  diagnostics.set_notes_wanted(notes);
  TextInput input(script);
  Silent actions;
  testing::internal::CaptureStderr();
  parse_script(input, actions, diagnostics);
  return testing::internal::GetCapturedStderr();
}

TEST(SyntaxNotes, PointAtTheTokenAndHintWhereCertain) {
  struct Case {
    const char* script;
    const char* notes;  // what follows "t.scr:N: Error: parse error\n"
  } cases[] = {
      {"cpm { spread_colors(0, 9, 0, 0, 0, 9, 9, 9); };\n",
       "  cpm { spread_colors(0, 9, 0, 0, 0, 9, 9, 9); };\n"
       "        ^~~~~~~~~~~~~\n"
       "  did you mean spread_colours?\n"},
      {"cpm { maxiter(10) spread_colours(0, 9, 0, 0, 0, 9, 9, 9); };\n",
       "  cpm { maxiter(10) spread_colours(0, 9, 0, 0, 0, 9, 9, 9); };\n"
       "                    ^~~~~~~~~~~~~~\n"
       "  a ';' is missing before this\n"},
      {"cpm { maxiter(10; };\n",
       "  cpm { maxiter(10; };\n"
       "                  ^\n"
       "  a ')' is missing before this\n"},
      {"cpm { xrange(1e-3, 1); };\n",
       "  cpm { xrange(1e-3, 1); };\n"
       "               ^~\n"
       "  numbers take no exponent: write 0.001, not 1e-3\n"},
      {"cpm { yrange(-1.5E2, 1); };\n",
       "  cpm { yrange(-1.5E2, 1); };\n"
       "                   ^~\n"
       "  numbers take no exponent: write 0.001, not 1e-3\n"},
      // A word where a modifier belongs, near none of them.
      {"cpm {\n\tcolour(1); };\n",
       "  \tcolour(1); };\n"
       "  \t^~~~~~\n"
       "  colour is no modifier; a block takes method, xrange, yrange, zrange, maxiter, screen, show, "
       "set_lightpos, spread_colours, save_tga, no_display\n"},
      {"Show { maxiter(9); };\nwaitky();\n",
       "  waitky();\n"
       "        ^\n"
       "  did you mean waitkey?\n"},
      // Keywords are lowercase; a near one that cannot stand there is no hint.
      {"cpm { Show(3d); };\n", "  cpm { Show(3d); };\n        ^~~~\n  did you mean show?\n"},
      {"cpm { maxiter(9); }; maxiter(9);\n", "  cpm { maxiter(9); }; maxiter(9);\n                       ^~~~~~~\n"},
      // The end of the script where a ';' belongs.
      {"cpm { maxiter(9); }", "  cpm { maxiter(9); }\n                     ^\n  a ';' is missing at the end\n"},
      {"cpm { maxiter(9); }\n", "  at the end of the script\n  a ';' is missing at the end\n"},
      // Control characters show as '?', UTF-8 letters take one column.
      {"cpm { save_tga(\"\xc3\xa9\x01.tga\"); };\n",
       "  cpm { save_tga(\"\xc3\xa9?.tga\"); };\n"
       "                    ^\n"},
  };
  for (const auto& c : cases) {
    const std::string output = parse_error_output(c.script, true);
    const size_t error = output.find("Error: parse error\n");
    ASSERT_NE(error, std::string::npos) << c.script << output;
    EXPECT_EQ(output.substr(error + 19), c.notes) << c.script;
    // Without notes wanted, the error line alone, as in any batch run.
    const std::string plain = parse_error_output(c.script, false);
    EXPECT_EQ(plain.substr(plain.find("t.scr:")), output.substr(output.find("t.scr:"), error + 19 - output.find("t.scr:")))
        << c.script;
  }
}

TEST(SyntaxNotes, ALongLineIsShownAroundItsToken) {
  const std::string script = "cpm { " + std::string(200, ' ') + "maxiter(9) }; " + std::string(300, ' ') + "\n";
  const std::string output = parse_error_output(script, true);
  const size_t error = output.find("parse error\n");
  ASSERT_NE(error, std::string::npos);
  const std::string excerpt = output.substr(error + 12, output.find('\n', error + 12) - error - 12);
  EXPECT_EQ(excerpt.substr(0, 5), "  ...");
  EXPECT_EQ(excerpt.substr(excerpt.size() - 3), "...");
  EXPECT_LT(excerpt.size(), 200u);
  const size_t caret_line = error + 12 + excerpt.size() + 1;
  EXPECT_EQ(output.find('^', caret_line) - caret_line, excerpt.find("};"));
}

TEST(SyntaxNotes, EditDistanceCountsSwapsAsOne) {
  EXPECT_EQ(edit_distance("spread_colors", "spread_colours"), 1u);
  EXPECT_EQ(edit_distance("maxtier", "maxiter"), 1u);
  EXPECT_EQ(edit_distance("", "show"), 4u);
  EXPECT_EQ(edit_distance("screen", "screen"), 0u);
  EXPECT_EQ(edit_distance("colour", "spread_colours"), 8u);
}

}  // namespace
