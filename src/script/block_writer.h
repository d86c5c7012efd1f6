// A Fractal written back as a complete script block that reads in to the same settings.
#pragma once

#include <string>

#include "scene/fractal.h"

// The block, one modifier a line: method (as the block's name), window,
// MAXITER and the palette's spreads, screen rectangle, renderer with its angle
// and step, height range, light, no_display() when set, and save_tga with
// `tga_name` unless that is empty. Read by the parser, it gives a Fractal with
// the same bits in every setting the picture depends on, so zelvor renders
// exactly the same picture from it. `tga_name` must be a name the scanner
// accepts (letters, digits, '.' and '_').
std::string write_block(const Fractal& fractal, const std::string& tga_name);

// True when `name` can stand in save_tga("...") and names a file in the current folder.
bool is_plain_tga_name(const std::string& name);
