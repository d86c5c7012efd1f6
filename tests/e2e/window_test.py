#!/usr/bin/env python3
"""The SDL2 window, for real, under a virtual X server started for the test.

The window appears with the picture (its pixels are compared with the TGA file
the same run writes), keys pressed on it end the wait or abort the picture,
its close button ends the run, it goes away with the display, and SDL's
dummy driver stays headless so that nothing ever waits for a key nobody can
press. Key presses go through the XTEST extension with xdotool; without
xdotool only the cases that need no key run.

  window_test.py ZELVOR [NAME...]
Exits 77 after "SKIP: reason" when the binary has no SDL2 or Xvfb is missing.
"""
import ctypes
import ctypes.util
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from case_runner import Failure, Skip, check, run_named_cases  # noqa: E402,F401

STEP_TIMEOUT = 30.0
WAIT_PROOF = 0.6

PALETTE = "spread_colours(0, 59, 0, 0, 90, 255, 230, 40);"
PICTURE = 'cpm { maxiter(60); %s save_tga("%%s"); };\n' % PALETTE
# A window near the seahorse valley, where orbits are long and seldom cycle:
# seconds of drawing even on all cores.
SLOW_PICTURE = 'cpm { maxiter(2500); xrange(-0.8, -0.7); yrange(0.05, 0.15); %s save_tga("%%s"); };\n' % PALETTE


def die_with_the_test():
    """Runs in a child before exec: it gets SIGKILL should the test itself die,
    so that no Xvfb or waiting zelvor is left behind."""
    ctypes.CDLL(None, use_errno=True).prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL


def wait_until(what, condition, timeout=STEP_TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        check(time.monotonic() < deadline, f"timed out waiting for {what}")
        time.sleep(0.02)


# --- a little of Xlib, through ctypes -----------------------------------------

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("window_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33
IS_VIEWABLE = 2
Z_PIXMAP = 2


class X11:
    def __init__(self, display_name):
        path = ctypes.util.find_library("X11")
        if path is None:
            raise Skip("libX11 not found")
        x = ctypes.CDLL(path)
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(XEvent)]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # Windows come and go while the tree is walked: a request about one that
        # is gone must not end the test (Xlib's default handler exits).
        self.ignore_errors = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler(ctypes.cast(self.ignore_errors, ctypes.c_void_p))
        self.x = x
        self.display = x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise Failure(f"cannot open X display {display_name}")

    def close(self):
        self.x.XCloseDisplay(self.display)

    def windows_named(self, name):
        """Viewable windows with this title, anywhere in the tree."""
        found, todo = [], [self.x.XDefaultRootWindow(self.display)]
        while todo:
            window = todo.pop()
            title = ctypes.c_char_p()
            if self.x.XFetchName(self.display, window, ctypes.byref(title)) and title.value is not None:
                if title.value.decode(errors="replace") == name and self.attributes(window).map_state == IS_VIEWABLE:
                    found.append(window)
            if title:
                self.x.XFree(title)
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
            if self.x.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(count)):
                todo.extend(children[i] for i in range(count.value))
                if children:
                    self.x.XFree(children)
        return found

    def attributes(self, window):
        attributes = XWindowAttributes()
        self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attributes))
        return attributes

    def pixels(self, window, width, height):
        """The window's contents as rows of (r, g, b), for a 24-bit TrueColor screen."""
        image = self.x.XGetImage(self.display, window, 0, 0, width, height, 0xFFFFFFFF, Z_PIXMAP)
        check(bool(image), "XGetImage failed")
        image = image.contents
        check(image.bits_per_pixel == 32 and image.red_mask == 0xFF0000, "unexpected screen format")
        data = ctypes.string_at(image.data, image.bytes_per_line * image.height)
        stride = image.bytes_per_line
        return lambda x, y: (data[y * stride + 4 * x + 2], data[y * stride + 4 * x + 1], data[y * stride + 4 * x])

    def press_close_button(self, window):
        """What a window manager sends when the close button is pressed."""
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = self.x.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = self.x.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        self.x.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.x.XSync(self.display, 0)


# --- the virtual display and the program ---------------------------------------

class VirtualDisplay:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
            preexec_fn=die_with_the_test)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + STEP_TIMEOUT
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                self.stop()
                raise Failure("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Run:
    """zelvor on a script, with the virtual display and no terminal."""

    def __init__(self, zelvor, workdir, script, display, extra_env=None):
        with open(os.path.join(workdir, "run.scr"), "w") as handle:
            handle.write(script)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        env["DISPLAY"] = display
        env.update(extra_env or {})
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([zelvor, "run.scr"], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.out, stderr=self.err, start_new_session=True,
                                     preexec_fn=die_with_the_test)
        self.workdir = workdir

    def text(self, stream):
        stream.seek(0)
        return stream.read()

    def alive(self):
        return self.proc.poll() is None

    def file(self, name):
        return os.path.exists(os.path.join(self.workdir, name))

    def stays_alive(self):
        deadline = time.monotonic() + WAIT_PROOF
        while time.monotonic() < deadline:
            if not self.alive():
                return False
            time.sleep(0.02)
        return True

    def finish(self):
        try:
            return self.proc.wait(timeout=STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Failure(f"did not end; {self.describe()}")

    def close(self):
        if self.alive():
            self.proc.kill()
            self.proc.wait()
        self.out.close()
        self.err.close()

    def describe(self):
        return f"status {self.proc.poll()}, stdout {self.text(self.out)!r}, stderr {self.text(self.err)!r}"


class Context:
    def __init__(self, zelvor, workdir, display, x11, environment):
        self.zelvor, self.workdir, self.display, self.x11 = zelvor, workdir, display, x11
        self.environment = environment

    def run(self, script, extra_env=None):
        return Run(self.zelvor, self.workdir, script, self.display, {**self.environment, **(extra_env or {})})

    def window(self, run):
        """Waits for the one Zelvor window and returns it."""
        def shown():
            check(run.alive(), f"ended before showing a window; {run.describe()}")
            return self.x11.windows_named("Zelvor")
        windows = wait_until("the window", shown)
        check(len(windows) == 1, f"{len(windows)} windows titled Zelvor")
        return windows[0]

    def window_gone(self):
        return not self.x11.windows_named("Zelvor")

    def press(self, key):
        if not shutil.which("xdotool"):
            raise Skip("xdotool is not installed")
        subprocess.run(["xdotool", "mousemove", "640", "512", "key", key], env={**os.environ, "DISPLAY": self.display},
                       check=True, timeout=STEP_TIMEOUT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read_tga(path):
    with open(path, "rb") as handle:
        data = handle.read()
    width, height = data[12] | data[13] << 8, data[14] | data[15] << 8
    top_down = data[17] & 0x20

    def pixel(x, y):
        row = y if top_down else height - 1 - y
        at = 18 + 3 * (row * width + x)
        return data[at + 2], data[at + 1], data[at]
    return width, height, pixel


# --- cases -----------------------------------------------------------------

def case_the_window_shows_the_picture_and_a_key_ends_the_wait(c):
    run = c.run(PICTURE % "shown.tga")
    try:
        window = c.window(run)
        attributes = c.x11.attributes(window)
        check((attributes.width, attributes.height) == (1024, 768),
              f"window is {attributes.width}x{attributes.height}, expected 1024x768")
        wait_until("the picture", lambda: run.file("shown.tga"))
        check(run.stays_alive(), f"the picture did not wait for a key; {run.describe()}")
        # The TGA holds the 5:6:5 colours widened with zero low bits; the window
        # may fill the low bits in, so each channel may differ by up to 7.
        width, height, expected = read_tga(os.path.join(c.workdir, "shown.tga"))
        shown = c.x11.pixels(window, width, height)
        colours, worst = set(), (0, None)
        for y in range(0, height, 2):
            for x in range(0, width, 2):
                want, got = expected(x, y), shown(x, y)
                colours.add(want)
                difference = max(abs(a - b) for a, b in zip(want, got))
                if difference > worst[0]:
                    worst = (difference, (x, y, want, got))
        check(worst[0] <= 7, f"window differs from the picture at {worst[1]}")
        check(len(colours) > 20, f"the picture has only {len(colours)} colours: not a real comparison")
        check(min(shown(1007, 764)) >= 248, f"the stamp is not shown: {shown(1007, 764)}")
        c.press("x")
        check(run.finish() == 0, run.describe())
        check(c.window_gone(), "the window stayed after the display closed")
        check(run.text(run.out).count(b"Elapsed: ") == 1, run.describe())
    finally:
        run.close()


def case_escape_aborts_the_picture(c):
    run = c.run(SLOW_PICTURE % "slow.tga")
    try:
        c.window(run)
        c.press("Escape")
        check(run.finish() == 0, run.describe())
        check(not run.file("slow.tga"), "an aborted picture must not be saved")
        check(run.text(run.out).count(b"Elapsed: ") == 1, run.describe())
        check(c.window_gone(), "the window stayed after the display closed")
    finally:
        run.close()


def case_the_close_button_ends_the_run(c):
    # (when it is pressed, the files the run leaves): during the first picture,
    # which is not written; during the wait after it and at the waitkey() after
    # that, where it stays. Either way no later block is rendered, nothing waits
    # any more, the window goes and the status is that of an interrupted run.
    script = (SLOW_PICTURE % "first.tga") + "waitkey();\n" + (PICTURE % "second.tga")
    for when, files, elapsed in [("picture", [], 1), ("wait", ["first.tga"], 1), ("waitkey", ["first.tga"], 1)]:
        run = c.run(script)
        try:
            window = c.window(run)
            if when != "picture":
                wait_until("the picture", lambda: run.file("first.tga"))
                check(run.stays_alive(), f"the picture did not wait for a key; {run.describe()}")
            if when == "waitkey":
                c.press("x")
                wait_until("the elapsed line", lambda: b"Elapsed" in run.text(run.out))
                check(run.stays_alive(), f"waitkey() did not wait; {run.describe()}")
            c.x11.press_close_button(window)
            got = run.finish()
            check(got == 130, f"{when}: status {got}, expected 130; {run.describe()}")
            left = sorted(name for name in os.listdir(c.workdir) if name.endswith(".tga"))
            check(left == files, f"{when}: files {left}, expected {files}")
            check(run.text(run.out).count(b"Elapsed: ") == elapsed, f"{when}: {run.describe()}")
            check(run.text(run.err) == b"", f"{when}: {run.describe()}")
            check(c.window_gone(), f"{when}: the window stayed after the run ended")
        finally:
            run.close()
            for name in os.listdir(c.workdir):
                if name.endswith(".tga"):
                    os.remove(os.path.join(c.workdir, name))


def case_other_keys_do_not_abort(c):
    # Arrows and letters during the picture are consumed; the picture completes
    # and waits for a new key. The next block has no display, but the run's
    # window is still there to take a key, so its wait waits too.
    script = (SLOW_PICTURE % "first.tga") + 'cpm { screen(0, 0, 4, 4); no_display(); save_tga("second.tga"); };\n'
    run = c.run(script)
    try:
        c.window(run)
        for key in ("Up", "F1", "Q", "q"):
            c.press(key)
        wait_until("the picture", lambda: run.file("first.tga"))
        check(run.stays_alive(), f"the picture did not wait for a new key; {run.describe()}")
        c.press("space")
        wait_until("the second block", lambda: run.file("second.tga"))
        check(run.stays_alive(), f"the second block did not wait for a key; {run.describe()}")
        c.press("space")
        check(run.finish() == 0, run.describe())
        check(run.text(run.out).count(b"Elapsed: ") == 2, run.describe())
    finally:
        run.close()


def case_one_window_serves_the_run_and_one_key_ends_one_wait(c):
    # Two pictures with waitkey() between them: the same window throughout,
    # black at the second picture's start, and each key press (through the
    # keyboard and sent straight to the window) ends exactly one wait.
    if not shutil.which("xdotool"):
        raise Skip("xdotool is not installed")
    script = (PICTURE % "one.tga") + "waitkey();\n" + (SLOW_PICTURE % "two.tga")
    run = c.run(script)

    def elapsed_lines():
        return run.text(run.out).count(b"Elapsed: ")

    def send_to_window(window, key, last=False):
        sent = subprocess.run(["xdotool", "key", "--window", str(window), key],
                              env={**os.environ, "DISPLAY": c.display}, timeout=STEP_TIMEOUT,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The last key ends the run, and the window may be gone before xdotool
        # sends the key's release to it: only the run's end tells then.
        check(last or sent.returncode == 0, f"could not send {key} to the window; {run.describe()}")
    try:
        window = c.window(run)
        wait_until("the first picture", lambda: run.file("one.tga"))
        check(run.stays_alive() and elapsed_lines() == 0, f"the first picture did not wait; {run.describe()}")
        c.press("x")
        wait_until("the first elapsed line", lambda: elapsed_lines() == 1)
        check(run.stays_alive(), f"waitkey() did not wait; {run.describe()}")
        check(c.x11.windows_named("Zelvor") == [window], "the window did not stay between the pictures")
        send_to_window(window, "y")
        wait_until("the second picture", lambda: run.file("two.tga"))
        check(elapsed_lines() == 1, f"one key ended more than one wait; {run.describe()}")
        check(run.stays_alive(), f"the second picture did not wait; {run.describe()}")
        check(c.x11.windows_named("Zelvor") == [window], "the second picture opened another window")
        send_to_window(window, "z", last=True)
        check(run.finish() == 0, run.describe())
        check(elapsed_lines() == 2, run.describe())
        check(c.window_gone(), "the window stayed after the run ended")
    finally:
        run.close()


def case_dummy_video_driver_stays_headless(c):
    # SDL's dummy driver shows nobody anything: no window, and the wait after
    # the picture must not block.
    run = c.run(PICTURE % "dummy.tga", extra_env={"SDL_VIDEODRIVER": "dummy"})
    try:
        check(run.finish() == 0, run.describe())
        check(run.file("dummy.tga"), "the picture was not drawn")
        check(c.window_gone(), "a window appeared")
    finally:
        run.close()


CASES = [value for name, value in sorted(globals().items()) if name.startswith("case_")]


def sanitizer_environment(folder):
    """The environment a window test's zelvor runs in: SDL keeps D-Bus's global
    state for the life of the process on purpose, and a sanitizer build must not
    count that as a leak of ours (a suppression list written into `folder`);
    without the list of suppressions used, standard error stays Zelvor's alone."""
    suppressions = os.path.join(folder, "lsan.supp")
    with open(suppressions, "w") as handle:
        handle.write("leak:libdbus-1.so\n")
    return {"LSAN_OPTIONS": ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"),
                                                   f"suppressions={suppressions}", "print_suppressions=0"]))}


def run_window_cases(binary, tools, cases, wanted, prefix, make_context):
    """Runs window cases on one virtual display held open for the whole run
    (Xvfb resets when its last client leaves, and drops a client that connects
    during the reset): each case gets make_context(workdir, display name, X11
    connection, environment). Skipped (77) without SDL2 in `binary` or without
    one of `tools`."""
    with open(binary, "rb") as handle:
        if b"SDL_CreateWindow" not in handle.read():
            print(f"SKIP: {os.path.basename(binary)} was built without SDL2")
            return 77
    for tool in tools:
        if not shutil.which(tool):
            print(f"SKIP: {tool} is not installed")
            return 77
    display = VirtualDisplay()
    scratch = tempfile.TemporaryDirectory(prefix=prefix)
    environment = sanitizer_environment(scratch.name)
    try:
        x11 = X11(display.name)
        status = run_named_cases(cases, wanted, prefix,
                                 lambda case, workdir: case(make_context(workdir, display.name, x11, environment)))
        x11.close()
    except Skip as reason:
        print(f"SKIP: {reason}")
        return 77
    finally:
        display.stop()
        scratch.cleanup()
    return status


def main():
    zelvor = os.path.abspath(sys.argv[1])
    return run_window_cases(zelvor, ["Xvfb"], CASES, sys.argv[2:], "zelvor-window-",
                            lambda workdir, *display: Context(zelvor, workdir, *display))


if __name__ == "__main__":
    sys.exit(main())
