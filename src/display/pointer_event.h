// What the pointer did on a shown picture: a button pressed or released, the wheel turned.
#pragma once

struct PointerEvent {
  enum class Kind { press, release, wheel, close };
  Kind kind = Kind::press;
  int button = 0;  // 1 left, 2 middle, 3 right (press and release)
  int x = 0;       // where, in the picture's pixels
  int y = 0;
  int wheel = 0;   // notches turned away from the person (negative: towards)
};
