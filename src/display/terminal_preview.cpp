// The terminal preview: video memory read back and drawn with libchafa on the alternate screen.
#include "display/terminal_preview.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/console.h"
#include "display/pixel_formats.h"
#include "display/presenter.h"
#include "display/video_modes.h"

#ifdef ZELVOR_HAVE_CHAFA
#include <chafa.h>
#endif

extern char** environ;

namespace {

// Everything goes straight to the descriptor: the picture must not mix with
// what stdio holds back, and it is big.
void write_all(const char* data, size_t size) {
  while (size > 0) {
    ssize_t wrote = ::write(STDOUT_FILENO, data, size);
    if (wrote <= 0) return;  // a terminal that cannot take it shows less; nothing else depends on it
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
}

void write_text(const std::string& text) { write_all(text.data(), text.size()); }

const char leave_alternate_screen[] = "\x1b[0m\x1b[2J\x1b[?1049l";

// True while the alternate screen may be showing a picture. A signal that ends
// the program leaves it too; the flag is cleared only once it has been left.
std::atomic<bool> alternate_screen{false};

// Runs inside a signal handler: write is async-signal-safe.
void leave_alternate_screen_on_signal() {
  if (!alternate_screen.load()) return;
  write_all(leave_alternate_screen, sizeof leave_alternate_screen - 1);
  alternate_screen.store(false);
}

bool preview_wanted() {
  const char* setting = std::getenv("ZELVOR_PREVIEW");
  if (setting != nullptr && std::strcmp(setting, "0") == 0) return false;
  return ::isatty(STDOUT_FILENO) && !presenter_visible() && open_mode != 0;
}

#ifdef ZELVOR_HAVE_CHAFA

// The picture as text and escape sequences for this terminal, `columns` x `rows` cells at most.
std::string render_for_terminal(const std::vector<uint8_t>& rgb, int width, int height, int columns, int rows) {
  ChafaTermDb* db = chafa_term_db_get_default();
  ChafaTermInfo* info = chafa_term_db_detect(db, environ);
  ChafaCanvasConfig* config = chafa_canvas_config_new();

  const char* colorterm = std::getenv("COLORTERM");
  const bool truecolor = colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 ||
                                                  std::strcmp(colorterm, "24bit") == 0);
  ChafaPixelMode pixels = CHAFA_PIXEL_MODE_SYMBOLS;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
    pixels = CHAFA_PIXEL_MODE_KITTY;
  else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS))
    pixels = CHAFA_PIXEL_MODE_SIXELS;
  chafa_canvas_config_set_pixel_mode(config, pixels);
  chafa_canvas_config_set_canvas_mode(config, truecolor ? CHAFA_CANVAS_MODE_TRUECOLOR : CHAFA_CANVAS_MODE_INDEXED_256);

  // Terminal cells are about twice as high as wide.
  gint cell_columns = columns, cell_rows = rows;
  chafa_calc_canvas_geometry(width, height, &cell_columns, &cell_rows, 0.5f, TRUE, FALSE);
  chafa_canvas_config_set_geometry(config, cell_columns, cell_rows);

  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
  chafa_canvas_config_set_symbol_map(config, symbols);

  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, rgb.data(), width, height, width * 3);
  GString* printed = chafa_canvas_print(canvas, info);
  std::string text(printed->str, printed->len);

  g_string_free(printed, TRUE);
  chafa_canvas_unref(canvas);
  chafa_symbol_map_unref(symbols);
  chafa_canvas_config_unref(config);
  chafa_term_info_unref(info);
  return text;
}

#endif

}  // namespace

TerminalPreview::TerminalPreview(int x, int y, int width, int height) {
#ifdef ZELVOR_HAVE_CHAFA
  if (width <= 0 || height <= 0 || !preview_wanted()) return;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2 || size.ws_row < 3) return;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  size_t k = 0;
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column, k += 3)
      display_get_pixel(static_cast<uint16_t>(x + column), static_cast<uint16_t>(y + row), rgb[k], rgb[k + 1],
                        rgb[k + 2]);
  // One row stays free for the prompt below the picture.
  const std::string picture = render_for_terminal(rgb, width, height, size.ws_col, size.ws_row - 1);
  // The alternate screen keeps what the terminal showed before, untouched.
  console_at_signal(leave_alternate_screen_on_signal);
  alternate_screen.store(true);
  write_text("\x1b[?1049h\x1b[H\x1b[2J");
  write_text(picture);
  write_text("\x1b[0m\r\n");
  shown_ = true;
#else
  (void)x, (void)y, (void)width, (void)height;
#endif
}

TerminalPreview::~TerminalPreview() {
  if (!shown_) return;
  write_all(leave_alternate_screen, sizeof leave_alternate_screen - 1);
  alternate_screen.store(false);
}
