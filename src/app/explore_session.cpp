// run_explorer: draw, wait for input, act; a draw cut short by input is taken up again once the input is handled.
#include "app/explore_session.h"

void run_explorer(Explorer& explorer, ExplorerScreen& screen, ExplorerOutputs& outputs) {
  bool drawn = false;
  for (;;) {
    if (!drawn) {
      screen.show_status(explorer.status() + "  (drawing)");
      drawn = screen.draw(explorer.view());
    }
    screen.show_status(explorer.status());
    ExplorerInput input;
    if (!screen.next_input(input, drawn)) return;
    const ExplorerRequest request = input.is_key ? explorer.key(input.key) : explorer.pointer(input.pointer);
    switch (request) {
      case ExplorerRequest::none:
        break;
      case ExplorerRequest::draw:
        drawn = false;
        break;
      case ExplorerRequest::stop:
        // Not drawn again until the view changes.
        drawn = true;
        break;
      case ExplorerRequest::print_block:
        explorer.set_notice(outputs.print_block(explorer.view()));
        break;
      case ExplorerRequest::append_keyframe:
        explorer.set_notice(outputs.append_keyframe(explorer.view()));
        break;
      case ExplorerRequest::save_picture:
        explorer.set_notice(outputs.save_picture(explorer.view()));
        break;
      case ExplorerRequest::quit:
        return;
    }
  }
}
