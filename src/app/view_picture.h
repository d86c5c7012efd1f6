// A view's picture as zelvor saves it when the view is the first block of a run.
#pragma once

#include <string>

// Reads the first block of `script` and renders it as the first block of a
// fresh run would be: its own video memory and dither generator, the whole
// picture, the stamp, then the TGA file it names, written into the current
// folder. Nothing is shown and no key is awaited. Returns "" when the file was
// written, otherwise why not.
std::string save_first_block_picture(const std::string& script);
