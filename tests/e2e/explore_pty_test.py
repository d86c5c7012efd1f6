#!/usr/bin/env python3
"""zelvor-explore without a window: the keys typed on a pseudo-terminal that
is its controlling terminal, the status line on that terminal, the blocks on
standard output. + zooms by 2 at the middle, the arrows pan by a quarter of
the screen, [ and ] halve and double MAXITER, Backspace goes back, s and Enter
print the view, w saves what zelvor makes of the printed block, q ends it
with the terminal as it was.

  explore_pty_test.py ZELVOR [NAME...]
zelvor-explore is taken from beside ZELVOR.
"""
import filecmp
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_test import Session, check, run_cases  # noqa: E402

STEP_TIMEOUT = 60.0
START = "lsm { maxiter(80); spread_colours(0, 79, 0, 0, 64, 255, 255, 255); screen(0, 0, 320, 240); };\n"
NUMBER = r"(-?[0-9]+(?:\.[0-9]+)?)"
RIGHT, UP, BACKSPACE = b"\x1b[C", b"\x1b[A", b"\x7f"


def blocks(text):
    return re.findall(r"[a-z0-9]+ \{\n.*?\n\};\n", text, re.S)


def window(block):
    x = re.search(r"xrange\(%s, %s\)" % (NUMBER, NUMBER), block)
    y = re.search(r"yrange\(%s, %s\)" % (NUMBER, NUMBER), block)
    return tuple(float(v) for v in x.groups() + y.groups())


def zoom_at_middle(w, factor):
    x0, x1, y0, y1 = w
    px, py = (x0 + x1) / 2, (y0 + y1) / 2
    return (px + (x0 - px) * factor, px + (x1 - px) * factor, py + (y0 - py) * factor, py + (y1 - py) * factor)


def pan(w, columns, rows, width=320, height=240):
    x0, x1, y0, y1 = w
    dx, dy = columns * ((x1 - x0) / width), rows * ((y1 - y0) / height)
    return (x0 + dx, x1 + dx, y0 + dy, y1 + dy)


class Explorer:
    def __init__(self, zelvor, workdir):
        with open(os.path.join(workdir, "start.scr"), "w") as handle:
            handle.write(START)
        explore = os.path.join(os.path.dirname(zelvor), "zelvor-explore")
        self.s = Session(explore, workdir, ["start.scr"])

    def idle(self):
        """Waits until the status line of a finished view stands on the terminal, raw."""
        def shown():
            text = self.s.terminal.decode(errors="replace")
            last = text.rsplit("centre ", 1)
            return len(last) == 2 and "(drawing)" not in last[1] and self.s.raw()
        self.s.wait_until("the status line", shown, STEP_TIMEOUT)

    def press(self, key):
        self.idle()
        self.s.type(key)

    def block_after(self, key=b"s"):
        count = len(blocks(self.s.stdout.decode()))
        self.press(key)
        self.s.wait_until("a printed block", lambda: len(blocks(self.s.stdout.decode())) > count, STEP_TIMEOUT)
        return blocks(self.s.stdout.decode())[-1]


def case_keys_move_the_view_and_blocks_render_like_w(zelvor, workdir):
    e = Explorer(zelvor, workdir)
    try:
        start = window(e.block_after())
        check(start == (-2.1, 0.7, -1.25, 1.25), start)
        e.press(b"+")
        zoomed = window(e.block_after())
        check(zoomed == zoom_at_middle(start, 0.5), f"+: {zoomed}")
        e.press(RIGHT)
        e.press(UP)
        moved = window(e.block_after(b"\r"))
        check(moved == pan(pan(zoomed, 80, 0), 0, -60), f"arrows: {moved}")
        e.press(b"]")
        doubled = e.block_after()
        check("maxiter(160);" in doubled and "spread_colours(0, 159, 0, 0, 64, 255, 255, 255);" in doubled, doubled)
        e.press(BACKSPACE)
        e.press(BACKSPACE)
        back = window(e.block_after())
        check(back == pan(zoomed, 80, 0), f"back twice: {back}")
        block = e.block_after()
        e.press(b"w")
        e.s.wait_until("the save's notice", lambda: b"saved explore.tga" in e.s.terminal, STEP_TIMEOUT)
        e.press(b"q")
        status = e.s.finish()
        check(status == 0, f"status {status}; {e.s.describe()}")
        check(e.s.settings_restored(), "the terminal's settings were not restored")
    finally:
        e.s.close()
    folder = os.path.join(workdir, "zelvor")
    os.makedirs(folder)
    with open(os.path.join(folder, "view.scr"), "w") as handle:
        handle.write(block)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    proc = subprocess.run([zelvor, "view.scr"], cwd=folder, env=env, capture_output=True, stdin=subprocess.DEVNULL,
                          start_new_session=True, timeout=STEP_TIMEOUT)
    check(proc.returncode == 0 and proc.stderr == b"", proc)
    check(filecmp.cmp(os.path.join(workdir, "explore.tga"), os.path.join(folder, "explore.tga"), shallow=False),
          "zelvor's picture of the printed block differs from the explorer's w")


def case_without_window_or_terminal_it_says_so(zelvor, workdir):
    explore = os.path.join(os.path.dirname(zelvor), "zelvor-explore")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    proc = subprocess.run([explore], cwd=workdir, env=env, capture_output=True, stdin=subprocess.DEVNULL,
                          start_new_session=True, timeout=STEP_TIMEOUT)
    check(proc.returncode == 1 and b"no window and no terminal" in proc.stderr, proc)
    for args, text in ((["-o", "../x.tga"], b"letters, digits"), (["-z"], b"unknown option -z"),
                       (["a.scr", "b.scr"], b"one script at most")):
        proc = subprocess.run([explore, *args], cwd=workdir, env=env, capture_output=True, stdin=subprocess.DEVNULL,
                              start_new_session=True, timeout=STEP_TIMEOUT)
        check(proc.returncode == 2 and text in proc.stderr and b"usage: zelvor-explore" in proc.stderr, proc)


CASES = [value for name, value in sorted(globals().items()) if name.startswith("case_")]


def main():
    return run_cases([(case.__name__[len("case_"):], case) for case in CASES], "zelvor-explore-pty-")


if __name__ == "__main__":
    sys.exit(main())
