// The frames of a zoom sequence between keyframe views: pure computation on Fractals.
#pragma once

#include <string>
#include <vector>

#include "scene/fractal.h"

// Which frame each keyframe lands on: keyframe k of n on frame
// round(k * (frames - 1) / (n - 1)), counting frames from 0.
std::vector<int> keyframe_positions(int keyframes, int frames);

// The frames, or the reason there are none (`error` set).
struct ZoomFrames {
  std::vector<Fractal> frames;
  std::string error;
};

// `frames` views from the first keyframe to the last (at least two keyframes,
// at least one frame each). A keyframe's own frame is that keyframe, every
// setting bit for bit. Between keyframes A and B, at t running evenly from 0
// to 1 over the frames between them, each axis of the window has the width
// w_A (w_B / w_A)^t, so that every frame zooms by the same factor, and the
// centre c_A + (c_B - c_A) (1 - (w_B/w_A)^t) / (1 - w_B/w_A), so that it moves
// across the screen at an even pace (straight on when the widths are equal).
// MAXITER runs from A's to B's in even steps, rounded, with A's palette scaled
// to it (set_maxiter_keeping_palette); every other setting is A's. The two
// windows of a segment must run the same way on each axis: a keyframe
// mirrored against its neighbour, or a window of width 0, is an error.
ZoomFrames plan_zoom(const std::vector<Fractal>& keyframes, int frames);
