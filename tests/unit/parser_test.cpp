// The parse on its own: a recording ScriptActions sees every command, with no display or rendering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "script/parser.h"

namespace {

// Writes down what the script asks for, in order, and the settings each block ends with.
class RecordingActions : public ScriptActions {
 public:
  // Each modifier reports the block's maxiter so far, so a block with three modifiers gives three
  // lines; in the sample script maxiter(70000) is expected to read back as 4464, which is 70000
  // less 65536.
  void settings_changed(const Fractal& f) override { calls.push_back("modifier maxiter=" + std::to_string(f.maxiter)); }
  // Method and renderer are recorded as their integer values, so the expectations below are tied
  // to the enums' order.
  void block_finished(const Fractal& f, int32_t line) override {
    calls.push_back("block method=" + std::to_string(static_cast<int>(f.method)) +
                    " renderer=" + std::to_string(static_cast<int>(f.renderer)) + " x0=" + std::to_string(f.x0) +
                    " screen=" + std::to_string(f.screen_width) + "x" + std::to_string(f.screen_height) +
                    " tga=" + f.tga_name + " line=" + std::to_string(line));
  }
  void wait_for_key(int32_t line) override { calls.push_back("waitkey line=" + std::to_string(line)); }
  // Characters the parser does not take are handed over one at a time, like the "@" after
  // waitkey() in the sample script.
  void unaccepted_character(unsigned char c) override { calls.push_back(std::string("echo ") + char(c)); }

  std::vector<std::string> calls;
};

// The value parse_script returned, every recorded call and the diagnostic counts, kept so that two
// parses can be compared field by field.
struct Outcome {
  int result;
  std::vector<std::string> calls;
  int errors;
  int warnings;
};

// A new Diagnostics, input and recorder on each call, so nothing carries over from one parse to
// the next; with the empty default name, a block without save_tga records "tga=".
Outcome parse(const std::string& script, const std::string& default_tga_name = "") {
  Diagnostics diagnostics("test");
  TextInput input(script);
  RecordingActions actions;
  // Diagnostics go to standard error; the capture ends however the parse ends.
  struct QuietStderr {
    // The destructor ends the capture even when parse_script throws FatalError, before the
    // exception reaches the caller's catch.
    QuietStderr() { testing::internal::CaptureStderr(); }
    ~QuietStderr() { testing::internal::GetCapturedStderr(); }
  } quiet;
  int result = parse_script(input, actions, diagnostics, default_tga_name);
  return {result, actions.calls, diagnostics.errors(), diagnostics.warnings()};
}

const char script[] =
    "cpm2 { maxiter(70000); xrange(-1, 1); show(3ds, 0.5, 4); };\n"
    "waitkey();  @\n"
    "nomethod { screen(0, 0, 10, 20); save_tga(\"a.tga\"); };\n";

TEST(Parser, CallsTheActionsInScriptOrderAndTwiceTheSame) {
  const Outcome first = parse(script);
  const std::vector<std::string> expected = {
      "modifier maxiter=4464",
      "modifier maxiter=4464",
      "modifier maxiter=4464",
      "block method=1 renderer=2 x0=-1.000000 screen=1024x768 tga= line=1",
      "waitkey line=2",
      "echo @",
      "modifier maxiter=50",
      "modifier maxiter=50",
      "block method=0 renderer=0 x0=-2.100000 screen=10x20 tga=a.tga line=3",
  };
  EXPECT_EQ(first.result, 0);
  EXPECT_EQ(first.calls, expected);
  EXPECT_EQ(first.warnings, 1);  // "Unknown method."
  const Outcome second = parse(script);
  EXPECT_EQ(second.result, first.result);
  EXPECT_EQ(second.calls, first.calls);
  EXPECT_EQ(second.warnings, first.warnings);
}

// The second block's maxiter is back at 50, so settings do not carry from one block into the next.
TEST(Parser, EveryBlockWritesTheDefaultFileUnlessItNamesOne) {
  const Outcome outcome = parse("cpm { maxiter(10); };\ncpm { save_tga(\"b.tga\"); };\n", "run.tga");
  EXPECT_EQ(outcome.calls, (std::vector<std::string>{
                               "modifier maxiter=10",
                               "block method=0 renderer=0 x0=-2.100000 screen=1024x768 tga=run.tga line=1",
                               "modifier maxiter=50",
                               "block method=0 renderer=0 x0=-2.100000 screen=1024x768 tga=b.tga line=2",
                           }));
}

// The stray ";" stands where the block's close should be, so that block never finishes and the
// second block is never reached.
TEST(Parser, SyntaxErrorEndsTheParseAndDropsTheBlock) {
  const Outcome outcome = parse("cpm { maxiter(10); ;\ncpm { maxiter(20); };\n");
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.errors, 1);
  EXPECT_EQ(outcome.calls, (std::vector<std::string>{"modifier maxiter=10"}));
}

TEST(Parser, FatalInputLeavesAsAnExceptionAndTheNextParseIsClean) {
  struct Case {
    const char* script;
    FatalError::Form form;
    const char* text;
    int32_t line;  // where the scanner stood
  } cases[] = {
      {"cpm { screen(10, 0, 0, 10); };", FatalError::Form::positioned, "Illegal screen size", 1},
      {"\n\ncpm {\n show(3d, 4, 1); };", FatalError::Form::positioned, "Illegal phi-value", 4},
  };
  for (const auto& c : cases) {
    try {
      parse(c.script);
      ADD_FAILURE() << "no fatal error for " << c.script;
    } catch (const FatalError& error) {
      EXPECT_EQ(error.form(), c.form);
      EXPECT_EQ(error.text(), c.text);
      EXPECT_EQ(error.line(), c.line) << c.script;
    }
  }
  // A 20000-digit number also throws; the parse that follows must still count lines from 1 and
  // record its one call.
  std::string overflow = "cpm { xrange(" + std::string(20000, '1') + ", 1); };";
  EXPECT_THROW(parse(overflow), FatalError);
  const Outcome after = parse("waitkey();");
  EXPECT_EQ(after.result, 0);
  EXPECT_EQ(after.calls, (std::vector<std::string>{"waitkey line=1"}));
}

}  // namespace
