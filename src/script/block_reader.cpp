// read_blocks: a parse whose actions keep each block instead of rendering it.
#include "script/block_reader.h"

#include <new>

#include "base/allocation.h"

namespace {

// Collects a copy of each finished block into the caller's vector; waits and unaccepted characters
// do nothing, so reading never renders or waits.
class KeepingActions : public ScriptActions {
 public:
  explicit KeepingActions(std::vector<Fractal>& blocks) : blocks_(blocks) {}
  void block_finished(const Fractal& fractal, int32_t) override { blocks_.push_back(fractal); }
  void wait_for_key(int32_t) override {}
  void unaccepted_character(unsigned char) override {}

 private:
  std::vector<Fractal>& blocks_;
};

}  // namespace

ScriptBlocks read_blocks(ScriptInput& input, Diagnostics& diagnostics) {
  ScriptBlocks result;
  KeepingActions actions(result.blocks);
  try {
    const int status = parse_script(input, actions, diagnostics);
    // A parse that reached its end still counts as failed when any error was reported along the
    // way.
    result.ok = status == 0 && diagnostics.errors() == 0;
  } catch (FatalError& error) {
    error.place_at(1);
    diagnostics.fatal(error);
    result.ok = false;
  } catch (const std::bad_alloc&) {
    FatalError error = out_of_memory_error();
    error.place_at(1);
    diagnostics.fatal(error);
    result.ok = false;
  }
  return result;
}
