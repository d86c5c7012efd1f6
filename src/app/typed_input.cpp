// Typed command mode: prompts, and libedit (opened only here) for editing and history.
#include "app/typed_input.h"

#include <dlfcn.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display/console.h"
#include "display/terminal_status.h"

#if ZELVOR_HAVE_LIBEDIT
#include <histedit.h>
#endif

namespace {

constexpr char first_prompt[] = "zelvor> ";
constexpr char continuation_prompt[] = "   ...> ";

}  // namespace

#if ZELVOR_HAVE_LIBEDIT

namespace {

// The terminal's settings from before libedit took it for a line, for a
// signal that ends the program while a line is edited. Static because the
// signal handlers must reach it; plain storage that lasts until the process ends.
struct EditedTerminalRecord {
  std::atomic<bool> armed{false};
  termios saved{};
};
constinit EditedTerminalRecord edited_terminal{};

// Runs inside a signal handler: tcsetattr is async-signal-safe.
void restore_edited_terminal() {
  if (edited_terminal.armed.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &edited_terminal.saved);
}

#define ZELVOR_LIBEDIT_FUNCTIONS(X) \
  X(el_init) X(el_end) X(el_set) X(el_get) X(el_gets) X(history_init) X(history_end) X(history)

struct Libedit {
#define ZELVOR_LIBEDIT_POINTER(name) decltype(&::name) name = nullptr;
  ZELVOR_LIBEDIT_FUNCTIONS(ZELVOR_LIBEDIT_POINTER)
#undef ZELVOR_LIBEDIT_POINTER
};

// libedit's functions, or null when it cannot be opened; opened once, kept for the process.
const Libedit* libedit() {
  static const Libedit* loaded = []() -> const Libedit* {
    void* library = ::dlopen("libedit.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Libedit functions;
    bool complete = true;
#define ZELVOR_LIBEDIT_LOOKUP(name)                                                     \
  functions.name = reinterpret_cast<decltype(functions.name)>(::dlsym(library, #name)); \
  complete = complete && functions.name != nullptr;
    ZELVOR_LIBEDIT_FUNCTIONS(ZELVOR_LIBEDIT_LOOKUP)
#undef ZELVOR_LIBEDIT_LOOKUP
    return complete ? &functions : nullptr;
  }();
  return loaded;
}

// libedit asks for the prompt through a plain function; the input rides along as client data.
char* prompt_of(EditLine* editor);

}  // namespace

// One libedit session: the editor and the history of the run's lines.
class TypedInput::Editor {
 public:
  Editor(const Libedit& library, TypedInput& input) : library_(library) {
    editor_ = library_.el_init("zelvor", stdin, stderr, stderr);
    history_ = library_.history_init();
    if (editor_ == nullptr || history_ == nullptr) return;
    HistEvent event;
    library_.history(history_, &event, H_SETSIZE, history_size);
    library_.el_set(editor_, EL_EDITOR, "emacs");
    library_.el_set(editor_, EL_HIST, library_.history, history_);
    library_.el_set(editor_, EL_CLIENTDATA, &input);
    library_.el_set(editor_, EL_PROMPT, prompt_of);
    console_at_signal(restore_edited_terminal);
  }
  ~Editor() {
    if (editor_ != nullptr) library_.el_end(editor_);
    if (history_ != nullptr) library_.history_end(history_);
  }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  bool usable() const { return editor_ != nullptr && history_ != nullptr; }

  bool next_line(std::string& line) {
    for (;;) {
      int count = 0;
      if (tcgetattr(STDIN_FILENO, &edited_terminal.saved) == 0) edited_terminal.armed.store(true);
      const char* text = library_.el_gets(editor_, &count);
      edited_terminal.armed.store(false);
      if (text == nullptr && count < 0 && errno == EINTR) continue;
      if (text == nullptr || count <= 0) return false;
      line.assign(text, static_cast<size_t>(count));
      if (line.find_first_not_of(" \t\r\n") != std::string::npos) {
        std::string entry = line;
        if (!entry.empty() && entry.back() == '\n') entry.pop_back();
        HistEvent event;
        library_.history(history_, &event, H_ENTER, entry.c_str());
      }
      return true;
    }
  }

 private:
  static constexpr int history_size = 500;
  const Libedit& library_;
  EditLine* editor_ = nullptr;
  History* history_ = nullptr;
};

namespace {

char* prompt_of(EditLine* editor) {
  const Libedit* library = libedit();
  void* data = nullptr;
  library->el_get(editor, EL_CLIENTDATA, &data);
  return const_cast<char*>(static_cast<TypedInput*>(data)->prompt());
}

}  // namespace

#else

class TypedInput::Editor {
 public:
  bool next_line(std::string&) { return false; }
};

#endif

TypedInput::TypedInput(Console& console) : console_(console) {
#if ZELVOR_HAVE_LIBEDIT
  // Editing writes the line where diagnostics go: both must be the one terminal.
  if (console.plain_terminal() || !console.on_terminal(STDERR_FILENO)) return;
  if (const Libedit* library = libedit()) {
    auto editor = std::make_unique<Editor>(*library, *this);
    if (editor->usable()) editor_ = std::move(editor);
  }
#endif
}

TypedInput::~TypedInput() = default;

const char* TypedInput::prompt() const { return inside_command_ ? continuation_prompt : first_prompt; }

int TypedInput::read(char* buffer, int max_size) {
  if (pending_at_ >= pending_.size()) {
    pending_.clear();
    pending_at_ = 0;
    // What the program wrote before stands above the prompt.
    std::fflush(stdout);
    if (!next_line(pending_)) return 0;
  }
  const size_t count = std::min(pending_.size() - pending_at_, static_cast<size_t>(max_size));
  std::memcpy(buffer, pending_.data() + pending_at_, count);
  pending_at_ += count;
  return static_cast<int>(count);
}

bool TypedInput::next_line(std::string& line) {
  if (editor_) return editor_->next_line(line);
  return read_plain_line(line);
}

// The prompt, then what the terminal hands over: one line, as it reads in canonical mode.
bool TypedInput::read_plain_line(std::string& line) {
  const int fd = console_.status().prompt_descriptor();
  if (fd >= 0) terminal_write(fd, prompt(), std::strlen(prompt()));
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fatal_plain("read() in flex scanner failed\n");
    line.assign(chunk, static_cast<size_t>(got));
    return got > 0;
  }
}
