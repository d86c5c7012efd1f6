#!/usr/bin/env python3
"""zelvor-explore in a real SDL2 window under a virtual X server, driven by
xdotool: a wheel notch and a dragged rectangle give the windows computed here
from the pointer positions, Backspace returns to the view before, s prints a
block that zelvor renders to the bytes of the explorer's w, k appends
keyframes that zelvor-zoom takes, and q and the close button end it. It
prints how long a redraw and a cut-short draw took (measured, not judged).

  explore_window_test.py ZELVOR [NAME...]
zelvor-explore is taken from beside ZELVOR. Exits 77 after "SKIP: reason"
without SDL2, Xvfb or xdotool.
"""
import filecmp
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from case_runner import Failure, check  # noqa: E402
from window_test import die_with_the_test, run_window_cases, wait_until  # noqa: E402

STEP_TIMEOUT = 60.0
START = 'cpm { maxiter(60); spread_colours(0, 59, 0, 0, 90, 255, 230, 40); };\n'
# Seconds of drawing on every core, to be cut short by a key.
SLOW = 'cpm { maxiter(60000); xrange(-0.7455, -0.7445); yrange(0.1125, 0.11325); };\n'
NUMBER = r"(-?[0-9]+(?:\.[0-9]+)?)"


def window_of_block(text):
    """The window of the last block in `text`, read as the scanner reads its numbers."""
    x = re.findall(r"xrange\(%s, %s\)" % (NUMBER, NUMBER), text)
    y = re.findall(r"yrange\(%s, %s\)" % (NUMBER, NUMBER), text)
    check(x and y, f"no block in {text!r}")
    return tuple(float(v) for v in x[-1] + y[-1])


def wheel_zoom(window, i, j, notches, width=1024, height=768):
    """The explorer's wheel zoom, in the same double arithmetic: each end e becomes p + (e - p) f."""
    x0, x1, y0, y1 = window
    factor = 1.0
    for _ in range(abs(notches)):
        factor *= 0.8
    if notches < 0:
        factor = 1 / factor
    px = x0 + i * ((x1 - x0) / width)
    py = y0 + j * ((y1 - y0) / height)
    return (px + (x0 - px) * factor, px + (x1 - px) * factor, py + (y0 - py) * factor, py + (y1 - py) * factor)


def rectangle_zoom(window, a, b, width=1024, height=768):
    """The zoom to the dragged pixels, widened to the screen's shape about their middle."""
    x0, x1, y0, y1 = window
    left, right = min(a[0], b[0]), max(a[0], b[0]) + 1
    top, bottom = min(a[1], b[1]), max(a[1], b[1]) + 1
    factor = max((right - left) / width, (bottom - top) / height)
    px = x0 + (left + right) / 2.0 * ((x1 - x0) / width)
    py = y0 + (top + bottom) / 2.0 * ((y1 - y0) / height)
    half_x, half_y = (x1 - x0) / 2, (y1 - y0) / 2
    return (px - half_x * factor, px + half_x * factor, py - half_y * factor, py + half_y * factor)


class Explorer:
    """zelvor-explore on the virtual display, standard output into a file."""

    def __init__(self, c, script, args=()):
        self.c = c
        with open(os.path.join(c.workdir, "start.scr"), "w") as handle:
            handle.write(script)
        self.start(args)
        self.window = wait_until("the window", self.find_window, STEP_TIMEOUT)

    def start(self, args):
        c = self.c
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        env.update(c.environment)
        env["DISPLAY"] = c.display
        self.out_path = os.path.join(c.workdir, "explore.out")
        self.out = open(self.out_path, "wb")
        self.err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([c.explore, *args, "start.scr"], cwd=c.workdir, env=env,
                                     stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err,
                                     start_new_session=True, preexec_fn=die_with_the_test)

    def find_window(self):
        check(self.proc.poll() is None, f"ended before showing a window; {self.describe()}")
        found = self.xdotool("search", "--onlyvisible", "--name", "^zelvor-explore: ", check_status=False)
        return found.split()[0] if found.strip() else None

    def xdotool(self, *args, check_status=True):
        proc = subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": self.c.display},
                              capture_output=True, text=True, timeout=STEP_TIMEOUT)
        check(proc.returncode == 0 or not check_status, f"xdotool {args}: {proc.stderr}")
        return proc.stdout

    def title(self):
        return self.xdotool("getwindowname", self.window, check_status=False).strip()

    def idle_title(self):
        """Waits until the view on show is completely drawn, and returns its title."""
        def drawn():
            title = self.title()
            return title if title and "(drawing)" not in title else None
        return wait_until("the view to be drawn", drawn, STEP_TIMEOUT)

    def key(self, name):
        self.xdotool("mousemove", "--window", self.window, "1000", "20", "key", name)

    def printed(self):
        with open(self.out_path) as handle:
            return handle.read()

    def block_after(self, key="s"):
        """Presses s (or Enter) and returns the block it printed."""
        before = self.printed().count("};")
        self.key(key)
        wait_until("the printed block", lambda: self.printed().count("};") > before, STEP_TIMEOUT)
        text = self.printed()
        return text[text.rindex("};", 0, len(text) - 3) + 3 if before else 0:]

    def finish(self):
        try:
            return self.proc.wait(timeout=STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure(f"did not end; {self.describe()}")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()
        self.err.close()

    def error_text(self):
        self.err.seek(0)
        return self.err.read()

    def describe(self):
        return f"status {self.proc.poll()}, stderr {self.error_text()!r}"


class Context:
    def __init__(self, zelvor, workdir, display, x11, environment):
        self.zelvor = zelvor
        self.explore = os.path.join(os.path.dirname(zelvor), "zelvor-explore")
        self.zoom = os.path.join(os.path.dirname(zelvor), "zelvor-zoom")
        self.workdir, self.display, self.x11, self.environment = workdir, display, x11, environment


def render_with_zelvor(c, block, folder):
    os.makedirs(folder)
    with open(os.path.join(folder, "view.scr"), "w") as handle:
        handle.write(block)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    proc = subprocess.run([c.zelvor, "view.scr"], cwd=folder, env=env, capture_output=True, stdin=subprocess.DEVNULL,
                          start_new_session=True, timeout=STEP_TIMEOUT)
    check(proc.returncode == 0 and proc.stderr == b"", proc)


# --- cases -----------------------------------------------------------------

def case_wheel_rectangle_back_print_save_and_quit(c):
    e = Explorer(c, START)
    try:
        e.idle_title()
        start = window_of_block(e.block_after())
        check(start == (-2.1, 0.7, -1.25, 1.25), start)
        # One notch away from the person, at pixel (300, 200) of the window.
        e.xdotool("mousemove", "--window", e.window, "300", "200", "click", "4")
        wait_until("the wheel zoom", lambda: "width 2.24 " in e.idle_title(), STEP_TIMEOUT)
        wheeled = window_of_block(e.block_after())
        check(wheeled == wheel_zoom(start, 300, 200, 1), f"wheel: {wheeled} against {wheel_zoom(start, 300, 200, 1)}")
        # A rectangle dragged from (100, 100) to (355, 291): wider than the screen's shape.
        e.xdotool("mousemove", "--window", e.window, "100", "100", "mousedown", "1",
                  "mousemove", "--window", e.window, "230", "200", "mousemove", "--window", e.window, "355", "291",
                  "mouseup", "1")
        expected = rectangle_zoom(wheeled, (100, 100), (355, 291))
        dragged = wait_until("the rectangle zoom", lambda: (lambda w: w if w != wheeled else None)(
            window_of_block(e.block_after("Return"))), STEP_TIMEOUT)
        check(dragged == expected, f"rectangle: {dragged} against {expected}")
        # Backspace: the view before the rectangle, to the bit.
        e.key("BackSpace")
        back = window_of_block(e.block_after())
        check(back == wheeled, f"back: {back} against {wheeled}")
        # w saves what zelvor makes of the printed block.
        block = e.block_after()
        e.key("w")
        wait_until("explore.tga", lambda: os.path.exists(os.path.join(c.workdir, "explore.tga")), STEP_TIMEOUT)
        wait_until("the save's notice", lambda: "saved explore.tga" in e.title(), STEP_TIMEOUT)
        render_with_zelvor(c, block, os.path.join(c.workdir, "zelvor"))
        check(filecmp.cmp(os.path.join(c.workdir, "explore.tga"), os.path.join(c.workdir, "zelvor", "explore.tga"),
                          shallow=False), "zelvor's picture of the printed block differs from the explorer's w")
        e.key("q")
        check(e.finish() == 0, e.describe())
    finally:
        e.close()


def case_keyframes_feed_the_zoom(c):
    e = Explorer(c, START, ("-k", "keys.scr"))
    try:
        e.idle_title()
        e.key("k")
        wait_until("the first keyframe", lambda: "keyframe 1 appended" in e.title(), STEP_TIMEOUT)
        e.xdotool("mousemove", "--window", e.window, "600", "300", "click", "4", "click", "4", "click", "4")
        wait_until("the zoom", lambda: "width 1.434 " in e.idle_title(), STEP_TIMEOUT)
        e.key("k")
        wait_until("the second keyframe", lambda: "keyframe 2 appended" in e.title(), STEP_TIMEOUT)
        e.key("q")
        check(e.finish() == 0, e.describe())
    finally:
        e.close()
    with open(os.path.join(c.workdir, "keys.scr")) as handle:
        keys = handle.read()
    check(keys.count("};") == 2 and "save_tga" not in keys, keys)
    proc = subprocess.run([c.zoom, "keys.scr", "4", "frames"], cwd=c.workdir, capture_output=True, timeout=60)
    check(proc.returncode == 0, proc)
    with open(os.path.join(c.workdir, "frames", "0004.scr")) as handle:
        check(window_of_block(handle.read()) == window_of_block(keys), "the last frame is not the last keyframe")


def case_the_close_button_ends_it_even_while_drawing(c):
    e = Explorer(c, SLOW)
    try:
        wait_until("the draw", lambda: "(drawing)" in e.title(), STEP_TIMEOUT)
        c.x11.press_close_button(int(e.window))
        check(e.finish() == 0, e.describe())
    finally:
        e.close()


def case_redraw_and_cut_short_times(c):
    """The figures of the closing note: a key to a whole new view of the default
    picture at MAXITER 1000, and a key during a long draw to the next view's start."""
    e = Explorer(c, "cpm { maxiter(1000); spread_colours(0, 999, 0, 0, 90, 255, 230, 40); };\n")
    try:
        e.idle_title()
        times = []
        for key in ("Right", "Left", "Right", "Left", "Right"):
            before = e.title()
            started = time.monotonic()
            e.key(key)
            wait_until("the new view", lambda: e.title() != before and "(drawing)" not in e.title(), STEP_TIMEOUT)
            times.append(time.monotonic() - started)
        print(f"     redraw after an arrow, default picture at maxiter 1000: best {min(times):.3f} s, "
              f"median {sorted(times)[len(times) // 2]:.3f} s (xdotool and title polling included)")
        e.key("bracketright")
        e.key("bracketright")
        e.key("bracketright")
        e.key("bracketright")
        e.key("bracketright")
        e.key("bracketright")
        wait_until("a long draw", lambda: "maxiter 64000" in e.title() and "(drawing)" in e.title(), STEP_TIMEOUT)
        time.sleep(0.3)
        started = time.monotonic()
        e.key("bracketleft")
        wait_until("the cut", lambda: "maxiter 32000" in e.title(), STEP_TIMEOUT)
        print(f"     a key during a long draw to the next view's draw: {time.monotonic() - started:.3f} s "
              "(xdotool and title polling included)")
        e.key("q")
        check(e.finish() == 0, e.describe())
    finally:
        e.close()


CASES = [value for name, value in sorted(globals().items()) if name.startswith("case_")]


def main():
    zelvor = os.path.abspath(sys.argv[1])
    explore = os.path.join(os.path.dirname(zelvor), "zelvor-explore")
    return run_window_cases(explore, ["Xvfb", "xdotool"], CASES, sys.argv[2:], "zelvor-explore-",
                            lambda workdir, *display: Context(zelvor, workdir, *display))


if __name__ == "__main__":
    sys.exit(main())
