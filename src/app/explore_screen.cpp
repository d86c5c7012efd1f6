// ConsoleScreen: draws through a context that stops at the next input, waits for keys and the pointer together.
#include "app/explore_screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "display/console.h"
#include "display/presenter.h"
#include "display/terminal_preview.h"
#include "render/render_command.h"
#include "render/renderers.h"

namespace {

// The window's pointer is looked at once every so many polls: a poll after
// every pixel must cost next to nothing, and this is still thousands of
// looks a second.
constexpr int polls_per_pointer_look = 256;

// Plots into the screen's display; any input stops the picture.
class ScreenContext : public DisplayContext {
 public:
  ScreenContext(const Fractal& fractal, RenderTarget& target, ConsoleScreen& screen)
      : DisplayContext(fractal, target), screen_(screen) {}
  bool abort_requested(int) override { return screen_.input_waiting(); }

 private:
  ConsoleScreen& screen_;
};

bool is_relief(Renderer renderer) { return renderer == Renderer::relief_3d || renderer == Renderer::relief_3ds; }

}  // namespace

ConsoleScreen::ConsoleScreen(Console& console, Presenter* window, int threads)
    : console_(console), window_(window), display_(&console), target_{display_, console, threads, 0, nullptr, true, &orbit_ends_} {}

ConsoleScreen::~ConsoleScreen() {
  if (display_.open_mode != 0) display_.close();
}

void ConsoleScreen::collect_pointer() {
  if (window_ != nullptr) window_->collect_pointer(pointer_);
}

bool ConsoleScreen::decisive_pointer() const {
  return std::any_of(pointer_.begin(), pointer_.end(),
                     [](const PointerEvent& event) { return event.kind != PointerEvent::Kind::press; });
}

bool ConsoleScreen::input_waiting() {
  if (console_.key_waiting()) return true;
  if (++polls_ >= polls_per_pointer_look) {
    polls_ = 0;
    collect_pointer();
  }
  return decisive_pointer();
}

bool ConsoleScreen::draw(const Fractal& view) {
  // A flat picture or a boundary scan covers every pixel of its rectangle, so
  // the last picture stays until it is drawn over; a relief draws on black.
  if (display_.open_mode == 0 || is_relief(view.renderer)) {
    if (display_.open_mode != 0) display_.close();
    display_.open(render_mode_name);
  }
  shown_ = {view.screen_x, view.screen_y, view.screen_width, view.screen_height};
  collect_pointer();
  if (console_.key_waiting() || decisive_pointer()) return false;
  ScreenContext context(view, target_, *this);
  BlockStatus status(console_.status(), window_ == nullptr, status_, "a key stops");
  const bool complete = run_renderer(view, context) != 0;
  console_.status().finish();
  if (complete) draw_stamp(view, context);
  console_.presenter_refresh(true);
  return complete;
}

void ConsoleScreen::write_status_line(int fd) {
  winsize size{};
  std::string line = status_;
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col)
    line.resize(size.ws_col - 1u);
  console_.status().write_prompt(fd, line.c_str());
}

bool ConsoleScreen::next_input(ExplorerInput& input, bool drawn) {
  collect_pointer();
  if (pointer_.empty()) {
    std::optional<TerminalPreview> preview;
    int status_fd = -1;
    if (window_ == nullptr && !console_.key_waiting()) {
      if (drawn) preview.emplace(display_, console_, shown_.x, shown_.y, shown_.width, shown_.height);
      status_fd = console_.status().prompt_descriptor();
      if (status_fd >= 0) write_status_line(status_fd);
    }
    const bool any = console_.wait_for_input([this] {
      collect_pointer();
      return !pointer_.empty();
    });
    if (status_fd >= 0) console_.status().erase_prompt(status_fd);
    if (!any) return false;
  }
  if (!pointer_.empty()) {
    input.is_key = false;
    input.pointer = pointer_.front();
    pointer_.pop_front();
    return true;
  }
  input.is_key = true;
  input.key = console_.read_key();
  return true;
}

void ConsoleScreen::show_status(const std::string& text) {
  status_ = text;
  if (window_ != nullptr) window_->set_title("zelvor-explore: " + text);
}
