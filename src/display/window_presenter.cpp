// An SDL2 window that shows video memory while a mode is open and reads its keys;
// one window serves the whole run.
#include "display/window_presenter.h"

#if ZELVOR_HAVE_SDL2

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <dlfcn.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/key_codes.h"
#include "display/video_modes.h"

namespace {

// About 60 pictures a second at most: more is wasted on a person. Where a
// refresh is slow (a display server without a GPU, a busy machine) the pause
// after it grows so that showing the picture takes at most about 1/40 of the
// time spent drawing it.
constexpr double shortest_refresh_interval = 0.016;
constexpr double drawing_time_per_refresh_time = 40.0;

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// SDL2 is opened only when a window is due: a run that shows none (a batch
// job, a terminal over ssh) neither loads its libraries nor pays for them.
#define ZELVOR_SDL_FUNCTIONS(X)                                                                          \
  X(SDL_UpperBlit) X(SDL_CreateRGBSurfaceWithFormatFrom) X(SDL_CreateWindow) X(SDL_DestroyWindow)        \
  X(SDL_FlushEvents) X(SDL_FreeSurface) X(SDL_GetCurrentVideoDriver) X(SDL_GetWindowSurface)             \
  X(SDL_InitSubSystem) X(SDL_PollEvent) X(SDL_PumpEvents) X(SDL_Quit) X(SDL_QuitSubSystem)               \
  X(SDL_SetHintWithPriority) X(SDL_SetMainReady) X(SDL_StartTextInput) X(SDL_StopTextInput)              \
  X(SDL_UpdateWindowSurfaceRects) X(SDL_PeepEvents) X(SDL_HasEvent) X(SDL_LogSetOutputFunction)            \
  X(SDL_AddEventWatch) X(SDL_DelEventWatch) X(SDL_SetWindowTitle) X(SDL_GetMouseState)

struct Sdl {
#define ZELVOR_SDL_POINTER(name) decltype(&::name) name = nullptr;
  ZELVOR_SDL_FUNCTIONS(ZELVOR_SDL_POINTER)
#undef ZELVOR_SDL_POINTER
};

// The library's functions, or null when it cannot be opened; opened once for
// the process and kept (a library is the process's, not a run's).
const Sdl* load_sdl() {
  static const Sdl* loaded = []() -> const Sdl* {
    // Global, so that the libraries it brings in (libwayland) can be found for their hooks.
    void* library = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) return nullptr;
    static Sdl functions;
    bool complete = true;
#define ZELVOR_SDL_LOOKUP(name)                                                         \
  functions.name = reinterpret_cast<decltype(functions.name)>(::dlsym(library, #name)); \
  complete = complete && functions.name != nullptr;
    ZELVOR_SDL_FUNCTIONS(ZELVOR_SDL_LOOKUP)
#undef ZELVOR_SDL_LOOKUP
    return complete ? &functions : nullptr;
  }();
  return loaded;
}

// Only called once load_sdl has succeeded: a presenter exists only then.
const Sdl& sdl() { return *load_sdl(); }

struct WindowDeleter {
  void operator()(SDL_Window* window) const { sdl().SDL_DestroyWindow(window); }
};
struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { sdl().SDL_FreeSurface(surface); }
};

// How SDL reads each kind of pixel straight out of video memory.
Uint32 sdl_format_of(PixelKind kind) {
  switch (kind) {
    case PIXEL_15: return SDL_PIXELFORMAT_RGB555;
    case PIXEL_16:
    case PIXEL_16_DITHERED: return SDL_PIXELFORMAT_RGB565;
    case PIXEL_24: return SDL_PIXELFORMAT_BGR24;  // bytes blue, green, red
    default: return SDL_PIXELFORMAT_UNKNOWN;
  }
}

int key_of_keydown(const SDL_Keysym& keysym) {
  switch (keysym.sym) {
    case SDLK_ESCAPE: return KEY_ESCAPE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return (keysym.mod & KMOD_SHIFT) ? 256 + 0x0F : 9;
    case SDLK_UP: return KEY_UP;
    case SDLK_DOWN: return KEY_DOWN;
    case SDLK_LEFT: return KEY_LEFT;
    case SDLK_RIGHT: return KEY_RIGHT;
    case SDLK_HOME: return KEY_HOME;
    case SDLK_END: return KEY_END;
    case SDLK_PAGEUP: return KEY_PAGE_UP;
    case SDLK_PAGEDOWN: return KEY_PAGE_DOWN;
    case SDLK_INSERT: return KEY_INSERT;
    case SDLK_DELETE: return KEY_DELETE;
    case SDLK_F11: return KEY_F11;
    case SDLK_F12: return KEY_F12;
    default: break;
  }
  if (keysym.sym >= SDLK_F1 && keysym.sym <= SDLK_F10) return KEY_F1 + (keysym.sym - SDLK_F1);
  // Control with a letter gives its control code (no text event comes for it);
  // every other key with a character arrives as a text event.
  if ((keysym.mod & KMOD_CTRL) && keysym.sym >= SDLK_a && keysym.sym <= SDLK_z) return keysym.sym - SDLK_a + 1;
  return 0;
}

// Characters of UTF-8 text: their code when it fits in a byte, '?' otherwise,
// so that any key still counts in a wait.
void append_text_keys(const char* text, std::deque<int>& keys) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    int length = *p < 0x80 ? 1 : (*p >> 5) == 0x6 ? 2 : (*p >> 4) == 0xE ? 3 : (*p >> 3) == 0x1E ? 4 : 0;
    if (length == 0) {  // a stray continuation byte
      ++p;
      continue;
    }
    uint32_t code = length == 1 ? *p : *p & (0x7F >> length);
    int k = 1;
    for (; k < length && (p[k] & 0xC0) == 0x80; ++k) code = code << 6 | (p[k] & 0x3F);
    keys.push_back(k == length && code < 256 ? static_cast<int>(code) : '?');
    p += k;
  }
}

class WindowPresenter : public Presenter {
 public:
  ~WindowPresenter() override {
    if (watching_pointer_) sdl().SDL_DelEventWatch(record_pointer, this);
    close();
    if (window_) sdl().SDL_StopTextInput();
    window_.reset();
    sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
    sdl().SDL_Quit();
  }

  // The pointer's events are caught as SDL queues them, so that those a
  // closing mode flushes from the queue are kept too.
  void collect_pointer(std::deque<PointerEvent>& events) override {
    if (!watching_pointer_) {
      watching_pointer_ = true;
      sdl().SDL_AddEventWatch(record_pointer, this);
    }
    events.insert(events.end(), pointer_events_.begin(), pointer_events_.end());
    pointer_events_.clear();
  }

  void set_title(const std::string& title) override {
    title_ = title;
    if (window_) sdl().SDL_SetWindowTitle(window_.get(), title_.c_str());
  }

  // The window opens with the first picture and stays for the run; a mode of
  // another size gets a window of that size.
  void open(const Display& display, int width, int height) override {
    close();
    if (window_ && (window_width_ != width || window_height_ != height)) {
      sdl().SDL_StopTextInput();
      window_.reset();
    }
    if (!window_) {
      window_.reset(sdl().SDL_CreateWindow("Zelvor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, 0));
      if (!window_) return;  // no window this time: the picture is drawn all the same
      window_width_ = width;
      window_height_ = height;
      if (!title_.empty()) sdl().SDL_SetWindowTitle(window_.get(), title_.c_str());
      sdl().SDL_StartTextInput();
    }
    display_ = &display;
    bytes_per_line_ = display.bytes_per_line;
    const int bytes_per_pixel = display.pixel_kind == PIXEL_24 ? 3 : 2;
    const Uint32 format = sdl_format_of(display.pixel_kind);
    width_ = std::min(width, bytes_per_line_ / bytes_per_pixel);
    rows_ = bytes_per_line_ == 0 ? 0 : std::min<int>(height, video_memory_size / bytes_per_line_);
    row_bytes_ = static_cast<size_t>(width_) * bytes_per_pixel;
    if (format != SDL_PIXELFORMAT_UNKNOWN && width_ > 0 && rows_ > 0)
      // SDL only reads the pixels of a surface made over them.
      source_.reset(sdl().SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(display.memory.data()), width_, rows_,
                                                       bytes_per_pixel * 8, bytes_per_line_, format));
    shown_.assign(static_cast<size_t>(rows_) * bytes_per_line_, 0);
    redraw_all_ = true;
    next_refresh_ = 0.0;
    refresh(true);
  }

  void refresh(bool force) override {
    if (!window_ || !source_) return;
    const double started = seconds_now();
    if (!force && started < next_refresh_) return;
    update_window();
    // A forced refresh (the first, the one before a key wait) is no measure of
    // the refreshes while a picture is drawn.
    const double took = force ? 0.0 : seconds_now() - started;
    next_refresh_ = started + std::max(shortest_refresh_interval, took * drawing_time_per_refresh_time);
  }

  // The mode closed: the window keeps showing the last picture, and its keys
  // still count for the waits between pictures.
  void close() override {
    if (!source_) return;
    source_.reset();
    // Keys pressed for this picture are not kept for what comes next; a
    // press of the close button is.
    sdl().SDL_PumpEvents();
    SDL_Event event;
    while (sdl().SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) > 0)
      if (ends_the_run(event)) close_requested_ = true;
    if (sdl().SDL_HasEvent(SDL_QUIT)) close_requested_ = true;
    sdl().SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  bool visible() const override { return window_ != nullptr; }

  bool close_requested() const override { return close_requested_; }

  void collect_keys(std::deque<int>& keys) override {
    if (!window_) return;
    SDL_Event event;
    while (sdl().SDL_PollEvent(&event)) {
      if (event.type == SDL_WINDOWEVENT &&
          (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
           event.window.event == SDL_WINDOWEVENT_RESTORED))
        redraw_all_ = true;
      if (ends_the_run(event)) close_requested_ = true;
      keys_of_window_event(event, keys);
    }
  }

 private:
  // An SDL event watch: runs on the thread that pumps events, as each is queued.
  static int record_pointer(void* self, SDL_Event* event) {
    auto& events = static_cast<WindowPresenter*>(self)->pointer_events_;
    PointerEvent pointer;
    switch (event->type) {
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        pointer.kind = event->type == SDL_MOUSEBUTTONDOWN ? PointerEvent::Kind::press : PointerEvent::Kind::release;
        pointer.button = event->button.button;
        pointer.x = event->button.x;
        pointer.y = event->button.y;
        break;
      case SDL_MOUSEWHEEL:
        if (event->wheel.y == 0) return 1;
        pointer.kind = PointerEvent::Kind::wheel;
        pointer.wheel = event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y;
#if SDL_VERSION_ATLEAST(2, 26, 0)
        pointer.x = event->wheel.mouseX;
        pointer.y = event->wheel.mouseY;
#else
        sdl().SDL_GetMouseState(&pointer.x, &pointer.y);
#endif
        break;
      case SDL_WINDOWEVENT:
        if (event->window.event != SDL_WINDOWEVENT_CLOSE) return 1;
        pointer.kind = PointerEvent::Kind::close;
        break;
      default:
        return 1;
    }
    events.push_back(pointer);
    return 1;
  }

  bool watching_pointer_ = false;
  std::deque<PointerEvent> pointer_events_;  // caught since the last collect_pointer
  std::string title_;

  // Sends the rows of video memory that differ from what the window shows.
  void update_window() {
    // Only the rows that changed since the last refresh are converted and
    // sent; a flat picture grows a few rows at a time.
    int first = rows_;
    int last = -1;
    for (int y = 0; y < rows_; ++y) {
      const uint8_t* live = display_->memory.data() + static_cast<size_t>(y) * bytes_per_line_;
      uint8_t* seen = shown_.data() + static_cast<size_t>(y) * bytes_per_line_;
      if (redraw_all_ || std::memcmp(live, seen, row_bytes_) != 0) {
        std::memcpy(seen, live, row_bytes_);
        first = std::min(first, y);
        last = y;
      }
    }
    redraw_all_ = false;
    if (last < 0) return;
    SDL_Surface* target = sdl().SDL_GetWindowSurface(window_.get());
    if (target == nullptr) return;
    SDL_Rect band{0, first, width_, last - first + 1};
    SDL_Rect target_band = band;
    sdl().SDL_UpperBlit(source_.get(), &band, target, &target_band);
    sdl().SDL_UpdateWindowSurfaceRects(window_.get(), &band, 1);
  }

  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  std::unique_ptr<SDL_Surface, SurfaceDeleter> source_;  // video memory seen as an SDL surface
  std::vector<uint8_t> shown_;                           // video memory as last sent to the window
  int window_width_ = 0;
  int window_height_ = 0;
  const Display* display_ = nullptr;  // whose memory is shown while a mode is open
  uint16_t bytes_per_line_ = 0;
  int width_ = 0;
  int rows_ = 0;
  size_t row_bytes_ = 0;
  bool redraw_all_ = true;
  double next_refresh_ = 0.0;
  bool close_requested_ = false;
};

bool names_display_server(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Standard error carries Zelvor's own lines only: the libraries' notes on
// what they tried (SDL's log, libwayland's "XDG_RUNTIME_DIR is invalid") are
// dropped at their source, through the hooks each library offers for its
// messages. Redirecting the descriptor around the calls instead would also
// catch what other threads write meanwhile, and miss what the library writes
// later from its own threads.
void drop_sdl_message(void*, int, SDL_LogPriority, const char*) {}
void drop_wayland_message(const char*, va_list) {}

void silence_libraries() {
  sdl().SDL_LogSetOutputFunction(drop_sdl_message, nullptr);
  // libwayland comes in with SDL; where it is not loaded yet, SDL tries
  // Wayland only when WAYLAND_DISPLAY names a server (below).
  using WaylandLogHandler = void (*)(const char*, va_list);
  if (void* setter = ::dlsym(RTLD_DEFAULT, "wl_log_set_handler_client"))
    reinterpret_cast<void (*)(WaylandLogHandler)>(setter)(drop_wayland_message);
}

// The drivers of the display servers the environment names, in SDL's order;
// SDL_VIDEODRIVER set by the person still wins.
void prefer_named_servers() {
  const bool x11 = names_display_server("DISPLAY");
  const bool wayland = names_display_server("WAYLAND_DISPLAY");
  const char* drivers = x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland";
  sdl().SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers, SDL_HINT_DEFAULT);
}

}  // namespace

void keys_of_window_event(const SDL_Event& event, std::deque<int>& keys) {
  switch (event.type) {
    case SDL_KEYDOWN:
      if (int key = key_of_keydown(event.key.keysym)) keys.push_back(key);
      break;
    case SDL_TEXTINPUT:
      append_text_keys(event.text.text, keys);
      break;
    default:
      break;
  }
}

bool ends_the_run(const SDL_Event& event) {
  return event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
}

std::unique_ptr<Presenter> connect_window_presenter() {
  if (!names_display_server("DISPLAY") && !names_display_server("WAYLAND_DISPLAY")) return nullptr;
  if (load_sdl() == nullptr) return nullptr;
  // Signals stay with the console, which puts the terminal back before the program ends.
  sdl().SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
  // X11's shared-memory images send just the rows that changed; SDL's default
  // there, an OpenGL texture, uploads the whole picture every time (and with a
  // software OpenGL costs more than the picture). The environment may still choose.
  sdl().SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  silence_libraries();
  prefer_named_servers();
  sdl().SDL_SetMainReady();
  if (sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  // Only a display server shows a person the window; SDL's dummy, offscreen
  // and console drivers would make key waits block with nobody to press a key.
  const char* driver = sdl().SDL_GetCurrentVideoDriver();
  if (driver == nullptr || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
    sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
    sdl().SDL_Quit();
    return nullptr;
  }
  return std::make_unique<WindowPresenter>();
}

#else

std::unique_ptr<Presenter> connect_window_presenter() { return nullptr; }

#endif
