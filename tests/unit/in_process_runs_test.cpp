// Runs in one process, one after the other and one inside another, give the bytes of separate processes.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/script_run.h"
#include "display/console.h"
#include "script/parser.h"

namespace fs = std::filesystem;

namespace {

// Every block depends on what came before it in its own run: the dither
// generator runs on across the blocks, and the second boundary scan of a run
// follows all eight neighbours where the first follows four.
const char script_a_first[] =
    "cpm { screen(10, 10, 138, 106); maxiter(60); spread_colours(0, 59, 0, 0, 40, 255, 200, 0);\n"
    "      save_tga(\"a1.tga\"); };\n"
    "mandelbrot { show(bsm); screen(0, 0, 96, 72); maxiter(80); save_tga(\"a2.tga\"); };\n";
const char script_a_rest[] =
    "mandelbrot { show(bsm); screen(0, 0, 96, 72); maxiter(80); save_tga(\"a3.tga\"); };\n"
    "lsm { show(3d, 0.8, 2); screen(0, 0, 80, 60); maxiter(40); save_tga(\"a4.tga\"); };\n"
    "nomethod { maxiter(0); screen(0, 0, 8, 8); no_display(); };\n"
    "cpm { ;\n";
const char script_b[] =
    "mandelbrot { show(bsm); screen(0, 0, 64, 48); maxiter(60); save_tga(\"b1.tga\"); };\n"
    "cpm2 { show(3ds, 0.6, 20); screen(0, 0, 64, 48); spread_colours(0, 49, 250, 0, 0, 0, 0, 250);\n"
    "       save_tga(\"b2.tga\"); };\n";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// What a run leaves: its streams (elapsed times masked), its status and the pictures it wrote.
struct Outcome {
  std::string out, err;
  int status = -1;
  std::map<std::string, std::string> pictures;
  bool operator==(const Outcome&) const = default;
};

std::string masked(std::string text) {
  return std::regex_replace(text, std::regex("Elapsed: [0-9.]+ seconds"), "Elapsed: X seconds");
}

Outcome collect(const fs::path& folder, int status) {
  Outcome outcome{masked(read_file(folder / "out")), read_file(folder / "err"), status, {}};
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".tga") outcome.pictures[entry.path().filename()] = read_file(entry.path());
  return outcome;
}

// A fresh folder holding the script.
fs::path folder_with(const std::string& name, const std::string& script) {
  static int made = 0;
  const fs::path folder = fs::temp_directory_path() / ("zelvor_runs_" + std::to_string(::getpid()) + "_" +
                                                     std::to_string(++made));
  fs::remove_all(folder);
  fs::create_directories(folder);
  write_file(folder / name, script);
  return folder;
}

// The program in a process of its own, with no terminal and no display.
Outcome separate_process(const std::string& name, const std::string& script) {
  const fs::path folder = folder_with(name, script);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    if (chdir(folder.c_str()) != 0) _exit(126);
    dup2(open("/dev/null", O_RDONLY), 0);
    dup2(open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    execl(ZELVOR_BINARY, "zelvor", name.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Outcome outcome = collect(folder, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  fs::remove_all(folder);
  return outcome;
}

// Standard output and error go to the folder's files, and the folder is the
// working one, while the object lives.
class RedirectedTo {
 public:
  explicit RedirectedTo(const fs::path& folder) : previous_folder_(fs::current_path()) {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = dup(1);
    saved_err_ = dup(2);
    const int out = open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((folder / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    fs::current_path(folder);
  }
  ~RedirectedTo() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out_, 1);
    dup2(saved_err_, 2);
    close(saved_out_);
    close(saved_err_);
    fs::current_path(previous_folder_);
  }

 private:
  fs::path previous_folder_;
  int saved_out_, saved_err_;
};

// The program's command line run in this process, on a console of its own.
Outcome in_process(const std::string& name, const std::string& script) {
  const fs::path folder = folder_with(name, script);
  int status;
  {
    RedirectedTo redirected(folder);
    Console console;
    std::string program = "zelvor", argument = name;
    char* argv[] = {program.data(), argument.data(), nullptr};
    status = run_command_line(2, argv, console);
  }
  Outcome outcome = collect(folder, status);
  fs::remove_all(folder);
  return outcome;
}

// Hands the scanner its script in two parts, and runs `between` when the
// scanner asks for more after the first: after the first part's blocks are done.
class PausingInput : public ScriptInput {
 public:
  PausingInput(std::string first, std::string rest, std::function<void()> between)
      : first_(std::move(first)), rest_(std::move(rest)), between_(std::move(between)) {}
  int read(char* buffer, int max_size) override {
    if (part_ == 0) {
      ++part_;
      return TextInput(first_).read(buffer, max_size);
    }
    if (part_ == 1) {
      ++part_;
      between_();
      rest_input_ = std::make_unique<TextInput>(rest_);
    }
    return rest_input_->read(buffer, max_size);
  }

 private:
  std::string first_, rest_;
  std::function<void()> between_;
  int part_ = 0;
  std::unique_ptr<TextInput> rest_input_;
};

class InProcessRuns : public testing::Test {
 protected:
  void SetUp() override {
    // The same thread count for the separate processes and for this one.
    setenv("ZELVOR_THREADS", "2", 1);
  }
  const std::string script_a = std::string(script_a_first) + script_a_rest;
};

TEST_F(InProcessRuns, TwoScriptsTwiceInARowGiveTheBytesOfSeparateProcesses) {
  const Outcome a = separate_process("a.scr", script_a);
  const Outcome b = separate_process("b.scr", script_b);
  // The scripts reach what they are meant to: warnings, an error, every picture.
  EXPECT_EQ(a.status, 1);
  EXPECT_NE(a.err.find("Found 1 errors and 2 warnings.."), std::string::npos) << a.err;
  EXPECT_EQ(a.pictures.size(), 4u);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(b.pictures.size(), 2u);
  for (int round = 1; round <= 2; ++round) {
    EXPECT_EQ(in_process("a.scr", script_a), a) << "round " << round;
    EXPECT_EQ(in_process("b.scr", script_b), b) << "round " << round;
  }
}

TEST_F(InProcessRuns, ARunInsideAnotherChangesNeither) {
  const Outcome a = separate_process("a.scr", script_a);
  const Outcome b = separate_process("b.scr", script_b);
  const std::string banner = "Zelvor v2.0\n\n";
  ASSERT_EQ(a.out.rfind(banner, 0), 0u);

  // Run B whole while run A stands between its second and third block.
  const fs::path folder_a = folder_with("a.scr", script_a);
  const fs::path folder_b = folder_with("b.scr", script_b);
  int status_a = -1, status_b = -1;
  {
    RedirectedTo redirected(folder_a);
    Console console_a;
    PausingInput input(script_a_first, script_a_rest, [&] {
      RedirectedTo inner(folder_b);
      Console console_b;
      TextInput input_b(script_b);
      status_b = run_script(input_b, "b.scr", RunOptions{}, console_b);
    });
    status_a = run_script(input, "a.scr", RunOptions{}, console_a);
  }
  Outcome inner_a = collect(folder_a, status_a);
  Outcome inner_b = collect(folder_b, status_b);
  fs::remove_all(folder_a);
  fs::remove_all(folder_b);
  inner_a.out = banner + inner_a.out;
  inner_b.out = banner + inner_b.out;
  EXPECT_EQ(inner_a, a);
  EXPECT_EQ(inner_b, b);
}

}  // namespace
