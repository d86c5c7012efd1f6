// What shows the framebuffer to a person: the presenter in use and the key source over it.
#include "display/presenter.h"

#include "display/window_presenter.h"

namespace {

std::unique_ptr<Presenter> current;
bool window_enabled = false;
bool window_tried = false;  // a display server that did not answer is not asked again

class PresenterKeys : public KeySource {
 public:
  void collect(std::deque<int>& keys) override {
    if (current) current->collect_keys(keys);
  }
  bool ready() const override { return presenter_visible(); }
};

}  // namespace

void presenter_open(int width, int height) {
  if (!current && window_enabled && !window_tried) {
    window_tried = true;
    current = connect_window_presenter();
  }
  if (current) current->open(width, height);
}

void presenter_refresh(bool force) {
  if (current) current->refresh(force);
}

void presenter_close() {
  if (current) current->close();
}

bool presenter_visible() { return current && current->visible(); }

void presenter_enable_window() { window_enabled = true; }

void presenter_use(std::unique_ptr<Presenter> presenter) {
  if (current) current->close();
  current = std::move(presenter);
  window_tried = true;
}

void presenter_shutdown() { current.reset(); }

std::unique_ptr<KeySource> presenter_keys() { return std::make_unique<PresenterKeys>(); }
