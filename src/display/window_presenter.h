// An SDL2 window that shows video memory while a mode is open and reads its keys.
#pragma once

#include <deque>
#include <memory>

#include "display/presenter.h"

// A window presenter when SDL2 is built in and a display server a person can
// see answers (X11 or Wayland); nullptr otherwise, and the program stays headless.
std::unique_ptr<Presenter> connect_window_presenter();

#if ZELVOR_HAVE_SDL2
union SDL_Event;
// Appends the keys an SDL event stands for: a key without a character as
// 256 + PC scan code, text as character codes.
void keys_of_window_event(const SDL_Event& event, std::deque<int>& keys);
// True for the events that end the run: the window's close button, and the
// quit SDL sends after it.
bool ends_the_run(const SDL_Event& event);
#endif
