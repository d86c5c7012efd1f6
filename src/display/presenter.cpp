// What shows the framebuffer to a person. This build shows nothing (headless).
#include "display/presenter.h"

void presenter_open(int, int) {}
void presenter_refresh(bool) {}
void presenter_close() {}
bool presenter_visible() { return false; }
