// Console: terminal key decoding, window key mapping, and key_waiting/read_key over fake sources.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display/console.h"
#include "display/presenter.h"
#include "display/terminal_keys.h"
#include "display/video_modes.h"

#if ZELVOR_HAVE_SDL2
#include <SDL.h>

#include "display/window_presenter.h"
#endif

namespace {

// Runs decode_terminal_bytes on the text and returns the keys as a vector so EXPECT_EQ can compare
// and print them. When used is given it receives the decoder's return value, the number of bytes
// consumed; in non-final mode this stops before a cut-off escape sequence, so "a\x1b" reports 1.
std::vector<int> decode(const std::string& text, bool final = true, size_t* used = nullptr) {
  std::deque<int> keys;
  // The final flag tells the decoder whether more bytes may still follow, which decides how a
  // trailing incomplete sequence is treated.
  size_t n = decode_terminal_bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size(), keys, final);
  if (used != nullptr) *used = n;
  return {keys.begin(), keys.end()};
}

// Plain bytes pass through as their own codes, except newline, which becomes 13, and DEL, which
// becomes 8. Known escape sequences become 256 plus a scan code, for example up is 256 + 0x48.
// Unknown sequences produce nothing, and an Escape followed by a byte that starts no sequence
// gives 27 and then that byte.
TEST(TerminalKeys, BytesBecomeKeyCodes) {
  struct Case {
    const char* bytes;
    std::vector<int> keys;
  } cases[] = {
      {"\x1b", {27}},
      {"q", {113}},
      {"Q", {81}},
      {"ab", {'a', 'b'}},
      {"\n", {13}},                   // Enter as the PC keyboard gives it
      {"\x7f", {8}},                  // Backspace
      {"\x1b[A", {256 + 0x48}},
      {"\x1b[B", {256 + 0x50}},
      {"\x1b[C", {256 + 0x4D}},
      {"\x1b[D", {256 + 0x4B}},
      {"\x1bOA", {KEY_UP}},           // application cursor mode
      {"\x1b[1;5C", {KEY_RIGHT}},     // with a modifier parameter
      {"\x1b[H", {KEY_HOME}},
      {"\x1b[4~", {KEY_END}},
      {"\x1b[5~", {KEY_PAGE_UP}},
      {"\x1b[3~", {KEY_DELETE}},
      {"\x1bOP", {KEY_F1}},
      {"\x1b[[E", {KEY_F1 + 4}},      // Linux console F5
      {"\x1b[15~", {KEY_F1 + 4}},
      {"\x1b[21~", {256 + 0x44}},     // F10
      {"\x1b[24~", {KEY_F12}},
      {"\x1b[99~", {}},               // a key we do not know gives nothing
      {"\x1bx", {27, 'x'}},           // Escape, then an ordinary key
      {"\x1b\x1b[A", {27, KEY_UP}},
      {"x\x1b[Dy", {'x', KEY_LEFT, 'y'}},
  };
  // PrintToString makes the Escape and other control bytes readable in a failure message.
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
}

// Without final, decoding stops at an incomplete sequence and counts only the bytes before it as
// used, so the caller can keep the rest. With final, the same tail is given out as 27 followed by
// each remaining byte. For example, "\x1b[1;5" gives used 0 and no keys, or 27, '[', '1', ';', '5'
// when final.
TEST(TerminalKeys, ASequenceCutOffIsKeptForTheNextReadUnlessFinal) {
  struct Case {
    const char* bytes;
    size_t used;
    std::vector<int> keys;          // not final
    std::vector<int> final_keys;    // final: the cut-off part is a lone Escape and its bytes
  } cases[] = {
      {"\x1b", 0, {}, {27}},
      {"a\x1b", 1, {'a'}, {'a', 27}},
      {"\x1b[", 0, {}, {27, '['}},
      {"\x1b[1;5", 0, {}, {27, '[', '1', ';', '5'}},
      {"\x1bO", 0, {}, {27, 'O'}},
      {"\x1b[A", 3, {KEY_UP}, {KEY_UP}},
  };
  for (const auto& c : cases) {
    size_t used = 0;
    EXPECT_EQ(decode(c.bytes, false, &used), c.keys) << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(used, c.used) << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(decode(c.bytes, true), c.final_keys) << testing::PrintToString(std::string(c.bytes));
  }
}

// A key source that hands out scripted keys, one batch per look.
class ScriptedSource : public KeySource {
 public:
  // The counters live outside the source because the source is handed to the console as a
  // unique_ptr; the test reads them through this reference.
  struct Log {
    int collects = 0;
    int begins = 0;
    int ends = 0;
  };
  // A source built with ready false reports that it cannot deliver keys now, and the console then
  // counts it as no keyboard.
  ScriptedSource(std::vector<std::vector<int>> batches, Log& log, bool ready = true)
      : batches_(std::move(batches)), log_(log), ready_(ready) {}
  // Every call is counted, even once the batches are used up. Each call appends exactly one batch,
  // and an empty batch is a look that finds nothing, so collects shows how often the console
  // looked.
  void collect(std::deque<int>& keys) override {
    ++log_.collects;
    if (next_ < batches_.size()) {
      keys.insert(keys.end(), batches_[next_].begin(), batches_[next_].end());
      ++next_;
    }
  }
  bool ready() const override { return ready_; }
  // begin and end are counted so tests can check that a stretch of polling opens and closes
  // exactly once.
  void begin() override { ++log_.begins; }
  void end() override { ++log_.ends; }

 private:
  std::vector<std::vector<int>> batches_;
  size_t next_ = 0;
  Log& log_;
  bool ready_;
};

// A presenter that keeps its state in a shared Log. It records the force flag of each refresh,
// hands out queued keys, and reports the close button when closed is set.
class FakePresenter : public Presenter {
 public:
  struct Log {
    std::vector<bool> refreshes;
    bool visible = false;
    std::vector<int> keys;
    bool closed = false;  // the close button was pressed
  };
  explicit FakePresenter(Log& log) : log_(log) {}
  void open(const Display&, int, int) override { log_.visible = true; }
  void refresh(bool force) override { log_.refreshes.push_back(force); }
  void close() override { log_.visible = false; }
  bool visible() const override { return log_.visible; }
  // The queue is cleared after copying, so each queued key reaches the console only once.
  void collect_keys(std::deque<int>& keys) override {
    keys.insert(keys.end(), log_.keys.begin(), log_.keys.end());
    log_.keys.clear();
  }
  bool close_requested() const override { return log_.closed; }

 private:
  Log& log_;
};

// The Display holds a pointer to the console and is passed to presenter_open.
class ConsoleTest : public testing::Test {
 protected:
  ScriptedSource::Log log;
  FakePresenter::Log shown;
  Console console;
  Display display{&console};
};

// With no source, or only a source that is not ready, key_waiting and read_key return 0 at once
// instead of blocking.
TEST_F(ConsoleTest, WithoutAKeyboardNothingWaitsAndWaitsReturnAtOnce) {
  EXPECT_FALSE(console.has_keyboard());
  EXPECT_EQ(console.key_waiting(), 0);
  EXPECT_EQ(console.read_key(), 0);
  // A source that cannot deliver keys now (no window shown) is no keyboard either.
  console.add_key_source(std::make_unique<ScriptedSource>(std::vector<std::vector<int>>{}, log, false));
  EXPECT_FALSE(console.has_keyboard());
  EXPECT_EQ(console.read_key(), 0);
}

// key_waiting only peeks, so calling it twice leaves 'a' in place; read_key takes keys in the
// order the batch gave them.
TEST_F(ConsoleTest, AWaitingKeyStaysUntilReadAndKeysComeInOrder) {
  console.add_key_source(std::make_unique<ScriptedSource>(std::vector<std::vector<int>>{{'a', KEY_UP}}, log));
  ASSERT_NE(console.key_waiting(), 0);
  EXPECT_NE(console.key_waiting(), 0);
  EXPECT_EQ(console.read_key(), 'a');
  EXPECT_NE(console.key_waiting(), 0);
  EXPECT_EQ(console.read_key(), KEY_UP);
}

// Code 0 means no key: read_key skips both zeros and has to look at least twice to reach 'z'.
TEST_F(ConsoleTest, KeysWithoutACodeAreDropped) {
  console.add_key_source(std::make_unique<ScriptedSource>(std::vector<std::vector<int>>{{0}, {0, 'z'}}, log));
  EXPECT_EQ(console.read_key(), 'z');
  EXPECT_GE(log.collects, 2);
}

// This bounds how often the sources are consulted rather than how often key_waiting is called.
// Looks are throttled by elapsed time, so 100,000 quick polls give at least one look and far fewer
// than 1000.
TEST_F(ConsoleTest, PollingLooksAtTheSourcesOnlyEveryFewMilliseconds) {
  console.add_key_source(std::make_unique<ScriptedSource>(std::vector<std::vector<int>>{}, log));
  for (int i = 0; i < 100000; ++i) console.key_waiting();
  // 100,000 polls take well under a second; a look every 4 ms gives a few hundred at most.
  EXPECT_GE(log.collects, 1);
  EXPECT_LT(log.collects, 1000);
}

// The first two looks find empty batches and the third finds Escape, so the wait makes 3 looks
// inside one begin/end pair.
TEST_F(ConsoleTest, ReadKeyWaitsForAKeyWithinOneStretch) {
  console.add_key_source(std::make_unique<ScriptedSource>(std::vector<std::vector<int>>{{}, {}, {KEY_ESCAPE}}, log));
  EXPECT_EQ(console.read_key(), KEY_ESCAPE);
  EXPECT_EQ(log.collects, 3);
  EXPECT_EQ(log.begins, 1);
  EXPECT_EQ(log.ends, 1);  // the terminal is canonical again after the wait
}

// A second idle ends nothing, because the stretch is already closed.
TEST_F(ConsoleTest, PollingStretchEndsOnIdle) {
  console.add_key_source(std::make_unique<ScriptedSource>(std::vector<std::vector<int>>{}, log));
  console.key_waiting();
  EXPECT_EQ(log.begins, 1);
  console.idle();
  console.idle();
  EXPECT_EQ(log.ends, 1);
}

// The presenter's key source takes part only while the window is open, so has_keyboard follows
// presenter_open and presenter_close.
TEST_F(ConsoleTest, AWaitShowsThePictureAndTakesKeysFromTheWindow) {
  console.use_presenter(std::make_unique<FakePresenter>(shown));
  console.add_key_source(console.presenter_keys());
  EXPECT_FALSE(console.has_keyboard());  // no window before the display opens
  EXPECT_EQ(console.read_key(), 0);

  console.presenter_open(display, 1024, 768);
  ASSERT_TRUE(console.has_keyboard());
  shown.keys = {'x'};
  EXPECT_EQ(console.read_key(), 'x');
  ASSERT_FALSE(shown.refreshes.empty());
  EXPECT_TRUE(shown.refreshes.front()) << "a key wait shows the whole picture first";

  // Polling during a picture refreshes without forcing.
  shown.refreshes.clear();
  shown.keys = {KEY_ESCAPE};
  // This spins until the time throttle allows a look at the presenter.
  while (!console.key_waiting()) {
  }
  EXPECT_EQ(shown.refreshes, std::vector<bool>{false});
  EXPECT_EQ(console.read_key(), KEY_ESCAPE);

  console.presenter_close();
  EXPECT_FALSE(console.has_keyboard());
  EXPECT_EQ(console.read_key(), 0);
}

// Once the close button is seen, it outlasts the window: reopening it or clearing closed does not
// bring back keys.
TEST_F(ConsoleTest, ClosingTheWindowEndsPollsAndWaitsForTheRestOfTheRun) {
  console.use_presenter(std::make_unique<FakePresenter>(shown));
  console.add_key_source(console.presenter_keys());
  console.presenter_open(display, 1024, 768);
  ASSERT_FALSE(console.quit_requested());

  // Pressed during a picture, with a key pending behind it: the poll reports it
  // as soon as it looks, and the pending key no longer counts.
  shown.keys = {'x'};
  shown.closed = true;
  while (!console.key_waiting()) {
  }
  EXPECT_TRUE(console.quit_requested());
  // key_waiting stays nonzero after the quit, so polling code stops, while read_key and the prompt
  // version return 0 without waiting.
  EXPECT_NE(console.key_waiting(), 0);
  EXPECT_FALSE(console.has_keyboard());
  EXPECT_EQ(console.read_key(), 0);
  EXPECT_EQ(console.read_key_with_prompt("never shown"), 0);

  // The window still shows, but nothing waits on it any more.
  console.presenter_close();
  console.presenter_open(display, 1024, 768);
  shown.closed = false;
  EXPECT_TRUE(console.quit_requested());
  EXPECT_EQ(console.read_key(), 0);
}

// Batch mode turns off notes, keys and the window; the source is never even asked for keys.
TEST_F(ConsoleTest, BatchWorkDropsTheKeyboardAndTheWindow) {
  console.add_key_source(std::make_unique<ScriptedSource>(std::vector<std::vector<int>>{{'a'}}, log));
  console.enable_window();
  console.work_in_batch();
  EXPECT_TRUE(console.batch());
  EXPECT_FALSE(console.notes_wanted());
  EXPECT_FALSE(console.has_keyboard());
  EXPECT_EQ(console.key_waiting(), 0);
  EXPECT_EQ(console.read_key(), 0);
  console.presenter_open(display, 1024, 768);
  EXPECT_FALSE(console.presenter_visible());
  EXPECT_EQ(log.collects, 0);
}

#if ZELVOR_HAVE_SDL2

// The event is zero-initialised so that fields not set here hold no leftover values.
SDL_Event key_down(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  return event;
}

// snprintf cuts the text to the event's fixed buffer and always ends it with a terminator.
SDL_Event text(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  std::snprintf(event.text.text, sizeof event.text.text, "%s", utf8);
  return event;
}

SDL_Event window_event(Uint8 what) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = what;
  return event;
}

// A key that produces a character gives nothing on key-down; its character arrives in the text
// event instead. Text gives one key per character: a code point that fits in a byte is kept, as
// the expected 0xE9 shows, and a larger one becomes '?'. Ctrl-C gives 3, and window events give no
// key.
TEST(WindowKeys, EventsBecomeKeyCodes) {
  struct Case {
    const char* what;
    SDL_Event event;
    std::vector<int> keys;
  } cases[] = {
      {"Escape", key_down(SDLK_ESCAPE), {27}},
      {"Enter", key_down(SDLK_RETURN), {13}},
      {"up", key_down(SDLK_UP), {256 + 0x48}},
      {"down", key_down(SDLK_DOWN), {256 + 0x50}},
      {"left", key_down(SDLK_LEFT), {256 + 0x4B}},
      {"right", key_down(SDLK_RIGHT), {256 + 0x4D}},
      {"home", key_down(SDLK_HOME), {256 + 0x47}},
      {"end", key_down(SDLK_END), {256 + 0x4F}},
      {"F1", key_down(SDLK_F1), {256 + 0x3B}},
      {"F10", key_down(SDLK_F10), {256 + 0x44}},
      {"Ctrl-C", key_down(SDLK_c, KMOD_LCTRL), {3}},
      {"a key with a character waits for its text", key_down(SDLK_q), {}},
      {"shift alone", key_down(SDLK_LSHIFT, KMOD_LSHIFT), {}},
      {"text q", text("q"), {113}},
      {"text Q", text("Q"), {81}},
      {"text of two keys", text("ab"), {'a', 'b'}},
      {"Latin-1 letter", text("\xc3\xa9"), {0xE9}},
      {"letter outside one byte", text("\xce\xb1"), {'?'}},
      {"close button: no key, it ends the run", window_event(SDL_WINDOWEVENT_CLOSE), {}},
      {"exposure", window_event(SDL_WINDOWEVENT_EXPOSED), {}},
  };
  for (const auto& c : cases) {
    std::deque<int> keys;
    keys_of_window_event(c.event, keys);
    EXPECT_EQ(std::vector<int>(keys.begin(), keys.end()), c.keys) << c.what;
  }
}

// Only the close button and SDL_QUIT end the run; Escape, hiding the window and the text "q" do
// not.
TEST(WindowKeys, TheCloseButtonAndQuitEndTheRunAndNothingElseDoes) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  EXPECT_TRUE(ends_the_run(window_event(SDL_WINDOWEVENT_CLOSE)));
  EXPECT_TRUE(ends_the_run(quit));
  EXPECT_FALSE(ends_the_run(key_down(SDLK_ESCAPE)));
  EXPECT_FALSE(ends_the_run(window_event(SDL_WINDOWEVENT_HIDDEN)));
  EXPECT_FALSE(ends_the_run(text("q")));
}

#endif

}  // namespace
