// What shows the framebuffer to a person: an SDL2 window when one can be had, nothing otherwise.
#pragma once

// Called by the display when a mode opens: a window of that size may appear.
void presenter_open(int width, int height);
// Shows the framebuffer as it stands; at most about 60 times a second unless forced.
void presenter_refresh(bool force);
// The window, if any, goes away.
void presenter_close();
// True while a window a person can see is shown.
bool presenter_visible();
