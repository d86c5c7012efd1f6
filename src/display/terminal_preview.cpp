// The terminal preview: video memory read back and drawn with libchafa on the alternate screen.
#include "display/terminal_preview.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/console.h"
#include "display/pixel_formats.h"
#include "display/terminal_status.h"
#include "display/video_modes.h"

#ifdef ZELVOR_HAVE_CHAFA
#include <chafa.h>
#endif

extern char** environ;

namespace {

// In a signal handler: everything straight to the descriptor.
void write_all(const char* data, size_t size) { terminal_write(STDOUT_FILENO, data, size); }

// How long a preview may wait for a terminal that does not take it, and its
// end for one that does not take that: a preview is for a person reading
// the terminal, and one nobody reads must not hold the run.
constexpr double picture_patience = 1.0;
constexpr double leave_patience = 1.0;

const char leave_alternate_screen[] = "\x1b[0m\x1b[2J\x1b[?1049l";

// True while the alternate screen may be showing a picture. A signal that ends
// the program leaves it too; the flag is cleared only once it has been left.
// Static because the signal handlers must reach it.
std::atomic<bool> alternate_screen{false};

// Runs inside a signal handler: write is async-signal-safe.
void leave_alternate_screen_on_signal() {
  if (!alternate_screen.load()) return;
  write_all(leave_alternate_screen, sizeof leave_alternate_screen - 1);
  alternate_screen.store(false);
}

bool preview_wanted(const Display& display, const Console& console) {
  const char* setting = std::getenv("ZELVOR_PREVIEW");
  if (setting != nullptr && std::strcmp(setting, "0") == 0) return false;
  return ::isatty(STDOUT_FILENO) && !console.presenter_visible() && !console.plain_terminal() &&
         display.open_mode != 0;
}

#ifdef ZELVOR_HAVE_CHAFA

// libchafa is opened only when a preview is due: the library it brings in
// (GLib) sets itself up as it loads and ends the process when memory is short,
// which must not happen to a run that shows no preview.
#define ZELVOR_CHAFA_FUNCTIONS(X)                                                                      \
  X(chafa_term_db_get_default) X(chafa_term_db_detect) X(chafa_term_info_have_seq)                     \
  X(chafa_term_info_unref) X(chafa_canvas_config_new) X(chafa_canvas_config_set_pixel_mode)            \
  X(chafa_canvas_config_set_canvas_mode) X(chafa_canvas_config_set_geometry)                           \
  X(chafa_canvas_config_set_symbol_map) X(chafa_canvas_config_unref) X(chafa_calc_canvas_geometry)     \
  X(chafa_symbol_map_new) X(chafa_symbol_map_add_by_tags) X(chafa_symbol_map_unref) X(chafa_canvas_new) \
  X(chafa_canvas_draw_all_pixels) X(chafa_canvas_print) X(chafa_canvas_unref) X(g_string_free)           \
  X(g_log_set_default_handler) X(g_log_set_writer_func)

struct Chafa {
#define ZELVOR_CHAFA_POINTER(name) decltype(&::name) name = nullptr;
  ZELVOR_CHAFA_FUNCTIONS(ZELVOR_CHAFA_POINTER)
#undef ZELVOR_CHAFA_POINTER
};

// Standard error carries Zelvor's own lines only: GLib's messages (from
// libchafa or GLib itself) are dropped through GLib's own hooks, both the
// classic and the structured one, set once as the library is loaded.
void drop_glib_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
GLogWriterOutput drop_glib_record(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

// The library's functions, or null when it cannot be opened; opened once, kept for the run.
const Chafa* chafa() {
  static const Chafa* loaded = [] () -> const Chafa* {
    void* library = ::dlopen("libchafa.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Chafa functions;
    bool complete = true;
#define ZELVOR_CHAFA_LOOKUP(name)                                                     \
  functions.name = reinterpret_cast<decltype(functions.name)>(::dlsym(library, #name)); \
  complete = complete && functions.name != nullptr;
    ZELVOR_CHAFA_FUNCTIONS(ZELVOR_CHAFA_LOOKUP)
#undef ZELVOR_CHAFA_LOOKUP
    if (!complete) return nullptr;
    functions.g_log_set_default_handler(drop_glib_message, nullptr);
    functions.g_log_set_writer_func(drop_glib_record, nullptr, nullptr);
    return &functions;
  }();
  return loaded;
}

// The picture as text and escape sequences for this terminal, `columns` x `rows` cells at most.
std::string render_for_terminal(const Chafa& c, const std::vector<uint8_t>& rgb, int width, int height, int columns,
                                int rows) {
  ChafaTermDb* db = c.chafa_term_db_get_default();
  ChafaTermInfo* info = c.chafa_term_db_detect(db, environ);
  ChafaCanvasConfig* config = c.chafa_canvas_config_new();

  const char* colorterm = std::getenv("COLORTERM");
  const bool truecolor = colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 ||
                                                  std::strcmp(colorterm, "24bit") == 0);
  ChafaPixelMode pixels = CHAFA_PIXEL_MODE_SYMBOLS;
  if (c.chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
    pixels = CHAFA_PIXEL_MODE_KITTY;
  else if (c.chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS))
    pixels = CHAFA_PIXEL_MODE_SIXELS;
  c.chafa_canvas_config_set_pixel_mode(config, pixels);
  c.chafa_canvas_config_set_canvas_mode(config,
                                        truecolor ? CHAFA_CANVAS_MODE_TRUECOLOR : CHAFA_CANVAS_MODE_INDEXED_256);

  // Terminal cells are about twice as high as wide.
  gint cell_columns = columns, cell_rows = rows;
  c.chafa_calc_canvas_geometry(width, height, &cell_columns, &cell_rows, 0.5f, TRUE, FALSE);
  c.chafa_canvas_config_set_geometry(config, cell_columns, cell_rows);

  ChafaSymbolMap* symbols = c.chafa_symbol_map_new();
  c.chafa_symbol_map_add_by_tags(symbols,
                                 static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
  c.chafa_canvas_config_set_symbol_map(config, symbols);

  ChafaCanvas* canvas = c.chafa_canvas_new(config);
  c.chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, rgb.data(), width, height, width * 3);
  GString* printed = c.chafa_canvas_print(canvas, info);
  std::string text(printed->str, printed->len);

  c.g_string_free(printed, TRUE);
  c.chafa_canvas_unref(canvas);
  c.chafa_symbol_map_unref(symbols);
  c.chafa_canvas_config_unref(config);
  c.chafa_term_info_unref(info);
  return text;
}

#endif

}  // namespace

PreviewCells preview_cells(int width, int height, int terminal_columns, int terminal_rows) {
  // One row stays free for the prompt below the picture.
  const int rows = terminal_rows - 1;
  if (terminal_columns < 2 || rows < 2) return {};
  // No terminal a person reads is this large: the size is made up, and the
  // library is not handed work and memory in proportion to it.
  if (terminal_columns > preview_sane_cells || rows > preview_sane_cells) return {};
  // A picture larger than video memory holds only repeats itself.
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > preview_largest_picture) return {};
  // A cell never shows less than one pixel.
  return {std::min({terminal_columns, width, preview_most_columns}), std::min({rows, height, preview_most_rows})};
}

TerminalPreview::TerminalPreview(Display& display, const Console& console, int x, int y, int width, int height) {
#ifdef ZELVOR_HAVE_CHAFA
  if (width <= 0 || height <= 0 || !preview_wanted(display, console)) return;
  const Chafa* library = chafa();
  if (library == nullptr) return;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return;
  const PreviewCells cells = preview_cells(width, height, size.ws_col, size.ws_row);
  if (cells.columns == 0) return;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  size_t k = 0;
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column, k += 3)
      display.get_pixel(static_cast<uint16_t>(x + column), static_cast<uint16_t>(y + row), rgb[k], rgb[k + 1],
                        rgb[k + 2]);
  const std::string picture = "\x1b[?1049h\x1b[H\x1b[2J" +
                              render_for_terminal(*library, rgb, width, height, cells.columns, cells.rows) +
                              "\x1b[0m\r\n";
  // Straight to a descriptor of our own: the picture must not mix with what
  // stdio holds back, and it may give up on a terminal that is not read
  // without making standard output non-blocking for anyone else.
  out_ = ::open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (out_ < 0) return;
  // The alternate screen keeps what the terminal showed before, untouched.
  console_at_signal(leave_alternate_screen_on_signal);
  alternate_screen.store(true);
  shown_ = true;
  terminal_write_within(out_, picture.data(), picture.size(), picture_patience);
#else
  (void)display, (void)console, (void)x, (void)y, (void)width, (void)height;
#endif
}

TerminalPreview::~TerminalPreview() {
  if (shown_) {
    terminal_write_within(out_, leave_alternate_screen, sizeof leave_alternate_screen - 1, leave_patience);
    alternate_screen.store(false);
  }
  if (out_ >= 0) ::close(out_);
}
