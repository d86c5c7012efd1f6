#!/usr/bin/env python3
"""A new user's afternoon at the desk, row by row: what each row does now on a
terminal (a pseudo-terminal) or in a window (Xvfb), and that the same script
run without a terminal keeps today's bytes (standard output, standard error,
status and files).

  desk_test.py ZELVOR [NAME...]     run all rows, or those named
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from pty_test import SMALL_2D, Failure, Session, check, named_cases, run_cases, run_environment
from terminal_test import Screen

BANNER = b"Zelvor v2.0\n\n"
ELAPSED = re.compile(rb"Elapsed: \d+\.\d{6} seconds")
SLOW_2D = 'cpm { maxiter(2500); xrange(-0.8, -0.7); yrange(0.05, 0.15); save_tga("%s"); };\n'
PROMPT, CONTINUATION = b"zelvor> ", b"   ...> "
NO_PREVIEW = {"ZELVOR_PREVIEW": "0", "TERM": "xterm"}


def elapsed(count):
    return b"Elapsed: X seconds\n" * count


def write(workdir, name, text):
    with open(os.path.join(workdir, name), "w" if isinstance(text, str) else "wb") as handle:
        handle.write(text)


def pictures(workdir):
    """The TGA files of a folder, by name."""
    found = {}
    for name in sorted(os.listdir(workdir)):
        if name.endswith(".tga"):
            with open(os.path.join(workdir, name), "rb") as handle:
                found[name] = handle.read()
    return found


def batch(zelvor, workdir, args, stdin=None, environment=None, before_exec=None):
    """A run without a terminal and without a window: (status, stdout with the
    times taken out, stderr, pictures)."""
    env = run_environment(environment)
    proc = subprocess.run([zelvor] + args, cwd=workdir, env=env, input=stdin,
                          stdin=None if stdin is not None else subprocess.DEVNULL, capture_output=True,
                          start_new_session=True, preexec_fn=before_exec, timeout=120)
    return proc.returncode, ELAPSED.sub(b"Elapsed: X seconds", proc.stdout), proc.stderr, pictures(workdir)


def expect_batch(got, status, stdout, stderr, names):
    check(got[:3] == (status, stdout, stderr),
          f"without a terminal: status {got[0]}, stdout {got[1]!r}, stderr {got[2]!r}; expected {status}, "
          f"{stdout!r}, {stderr!r}")
    check(sorted(got[3]) == sorted(names), f"without a terminal: files {sorted(got[3])}, expected {sorted(names)}")


def fresh(workdir):
    """An empty folder of its own below the case's."""
    folder = tempfile.mkdtemp(dir=workdir)
    os.chmod(folder, 0o755)
    return folder


def answer_wait(session, number):
    """Presses a key at the `number`th key wait, once its prompt stands last on the terminal."""
    session.wait_until(f"wait {number}", lambda: session.terminal.count(b"press a key") >= number
                       and session.terminal.endswith(b"press a key") and session.raw())
    session.type(b"k")


def answer_waits(session, count):
    """Presses a key at each of the first `count` key waits."""
    for number in range(1, count + 1):
        answer_wait(session, number)


def screen_lines(session):
    return Screen(session.terminal).lines()


def rows_after(lines, first):
    check(first in lines, f"{first!r} not on the screen: {lines}")
    return lines[lines.index(first):]


def has_window_support(zelvor):
    with open(zelvor, "rb") as handle:
        return b"SDL_CreateWindow" in handle.read() and shutil.which("Xvfb") is not None


def window_helpers():
    import window_test
    return window_test


# --- rows --------------------------------------------------------------------

def frames(count):
    return "".join(f'cpm {{ screen(0, 0, 32, 24); maxiter(30); xrange({-2.1 + k * 0.01:.2f}, 0.7); '
                   f'save_tga("f{k:02d}.tga"); }};\n' for k in range(count))


def case_sixty_frames_with_b_under_a_terminal_and_a_window_do_not_wait(zelvor, workdir):
    # "rendering 60 frames from a terminal: every frame waits for a key" and "a run
    # with DISPLAY set ... waited on frame 1": -b takes neither keys nor window.
    here, there = fresh(workdir), fresh(workdir)
    for folder in (here, there):
        write(folder, "run.scr", frames(60))
    display = x11 = None
    environment = dict(NO_PREVIEW)
    if has_window_support(zelvor):
        helpers = window_helpers()
        display = helpers.VirtualDisplay()
        x11 = helpers.X11(display.name)
        environment["DISPLAY"] = display.name
    try:
        s = Session(zelvor, here, ["-b", "run.scr"], stdin_is_terminal=True, output_on_terminal=True,
                    environment=environment)
        try:
            went_raw = window_seen = False
            deadline = time.monotonic() + 120
            while s.alive() and time.monotonic() < deadline:
                s.pump(0.01)
                went_raw = went_raw or s.raw()
                window_seen = window_seen or bool(x11 and x11.windows_named("Zelvor"))
            status = s.finish()
            check(status == 0, f"-b: status {status}; {s.describe()}")
            check(not went_raw, "-b: the terminal was taken for keys")
            check(not window_seen, "-b: a window appeared")
            check(b"press a key" not in s.terminal and b"\x1b" not in s.terminal,
                  f"-b: prompts or escape sequences on the terminal: {s.terminal[-300:]!r}")
            check(s.terminal.count(b"Elapsed: ") == 60, f"-b: {s.terminal.count(b'Elapsed: ')} elapsed lines")
        finally:
            s.close()
    finally:
        if x11:
            x11.close()
        if display:
            display.stop()
    got = batch(zelvor, there, ["run.scr"])
    expect_batch(got, 0, BANNER + elapsed(60), b"", got[3])
    check(len(got[3]) == 60 and pictures(here) == got[3], "-b wrote other files than a batch run")
    return "terminal and window" if display else "skipped the window: no SDL2 or Xvfb; terminal only"


def case_the_close_button_ends_the_run(zelvor, workdir):
    # "the window's close button ends one wait ... the demo took 4 clicks".
    if not has_window_support(zelvor):
        return "skipped: no SDL2 or Xvfb"
    helpers = window_helpers()
    script = (SMALL_2D % "first.tga") + "waitkey();\n" + (SMALL_2D % "second.tga")
    display = helpers.VirtualDisplay()
    x11 = helpers.X11(display.name)
    try:
        here = fresh(workdir)
        context = helpers.Context(zelvor, here, display.name, x11, {})
        run = context.run(script)
        try:
            window = context.window(run)
            helpers.wait_until("the first picture", lambda: run.file("first.tga"))
            check(run.stays_alive(), f"the picture did not wait; {run.describe()}")
            x11.press_close_button(window)
            status = run.finish()
            check(status == 130, f"status {status}, expected 130; {run.describe()}")
            check(sorted(pictures(here)) == ["first.tga"], f"files {sorted(pictures(here))}")
            check(run.text(run.err) == b"" and run.text(run.out).count(b"Elapsed: ") == 1, run.describe())
            check(context.window_gone(), "the window stayed")
        finally:
            run.close()
    except helpers.Failure as failure:
        raise Failure(str(failure))
    finally:
        x11.close()
        display.stop()
    there = fresh(workdir)
    write(there, "run.scr", script)
    expect_batch(batch(zelvor, there, ["run.scr"]), 0, BANNER + elapsed(2), b"", ["first.tga", "second.tga"])


TYPOS = [
    ("cpm { spread_colors(0, 49, 0, 0, 0, 255, 255, 255); };",
     ["        ^~~~~~~~~~~~~", "  did you mean spread_colours?"]),
    ("cpm { maxiter(100) spread_colours(0, 99, 0, 0, 0, 255, 255, 255); };",
     ["                     ^~~~~~~~~~~~~~", "  a ';' is missing before this"]),
    ("cpm { colour(1); };",
     ["        ^~~~~~", "  colour is no modifier; a block takes method, xrange, yrange, zrange, maxiter, screen, "
      "show, set_lightpos, spread_colours, save_tga, no_display"]),
    ("cpm { xrange(1e-3, 1); };", ["               ^~", "  numbers take no exponent: write 0.001, not 1e-3"]),
    ("cpm { maxiter(100; };", ["                   ^", "  a ')' is missing before this"]),
]


def case_typos_point_at_the_token_with_a_hint(zelvor, workdir):
    # "typos: stdin:1: Error: parse error, nothing more".
    for line, marks in TYPOS:
        here, there = fresh(workdir), fresh(workdir)
        for folder in (here, there):
            write(folder, "run.scr", line + "\n")
        s = Session(zelvor, here, ["run.scr"], output_on_terminal=True, environment=NO_PREVIEW)
        try:
            status = s.finish()
            check(status == 1, f"{line}: status {status}")
            shown = rows_after(screen_lines(s), "run.scr:1: Error: parse error")
            want = ["run.scr:1: Error: parse error", "  " + line] + marks + ["", "Found 1 errors and 0 warnings.."]
            check(shown == want, f"{line}: the screen shows {shown}")
        finally:
            s.close()
        expect_batch(batch(zelvor, there, ["run.scr"]), 1, BANNER,
                     b"run.scr:1: Error: parse error\n\nFound 1 errors and 0 warnings..\n", [])


def line_editing(zelvor):
    """True when the build edits typed lines with libedit (it looks its functions up by name)."""
    with open(zelvor, "rb") as handle:
        return b"el_gets" in handle.read()


def typed(zelvor, workdir):
    """Command mode on a terminal a person types on, waiting at the first prompt."""
    s = Session(zelvor, workdir, [], stdin_is_terminal=True, output_on_terminal=True, environment=NO_PREVIEW)
    s.editing = line_editing(zelvor)
    wait_prompt(s, 1)
    return s


def wait_prompt(s, count, prompt=PROMPT):
    """Waits for the `count`th prompt, standing last, with the line editor reading."""
    # The line editor takes the terminal once its prompt stands; typed before, a line would be echoed twice.
    s.wait_until(f"prompt {count}", lambda: s.terminal.count(PROMPT) + s.terminal.count(CONTINUATION) >= count
                 and s.terminal.endswith(prompt) and (s.raw() or not s.editing))


def case_a_typo_in_command_mode_costs_one_command(zelvor, workdir):
    # "a typo in command mode on a terminal: everything typed is lost and the program ends".
    lines = [b"cpm { spread_colors(0, 9, 0, 0, 0, 9, 9, 9); };\n",
             b'cpm { screen(0, 0, 4, 4); save_tga("ok.tga"); };\n']
    here, there = fresh(workdir), fresh(workdir)
    s = typed(zelvor, here)
    try:
        s.type(lines[0])
        wait_prompt(s, 2)
        check(b"did you mean spread_colours?" in s.terminal, f"no hint; {s.describe()}")
        s.type(lines[1])
        answer_waits(s, 1)
        wait_prompt(s, 3)
        s.type(b"\x04")
        status = s.finish()
        check(status == 1, f"status {status}; {s.describe()}")
        check(sorted(pictures(here)) == ["ok.tga"], "the command after the typo was not carried out")
        check(screen_lines(s)[-1] == "Found 1 errors and 0 warnings..", f"the screen shows {screen_lines(s)}")
    finally:
        s.close()
    expect_batch(batch(zelvor, there, [], stdin=b"".join(lines)), 1, BANNER + b"Command mode entered\n",
                 b"stdin:1: Error: parse error\n\nFound 1 errors and 0 warnings..\n", [])


def case_command_mode_prompts_edits_and_remembers(zelvor, workdir):
    # "command mode on a terminal: no prompt; arrow keys become ^[[D and a parse error".
    editing = line_editing(zelvor)
    here, there = fresh(workdir), fresh(workdir)
    s = typed(zelvor, here)
    try:
        # A block over two lines: the second gets the continuation prompt.
        s.type(b"cpm {\n")
        wait_prompt(s, 2, CONTINUATION)
        s.type(b'screen(0, 0, 4, 4); save_tga("two.tga"); };\n')
        answer_waits(s, 1)
        wait_prompt(s, 3)
        if editing:
            # The ';' forgotten after save_tga(...) put in with the cursor keys, then the line again from history.
            s.type(b'cpm { screen(0, 0, 4, 4); save_tga("one.tga") };\x1b[D\x1b[D\x1b[D;\n')
            answer_wait(s, 2)
            wait_prompt(s, 4)
            os.remove(os.path.join(here, "one.tga"))
            s.type(b"\x1b[A\n")
            answer_wait(s, 3)
            wait_prompt(s, 5)
        s.type(b"\x04")
        status = s.finish()
        check(status == 0, f"status {status}; {s.describe()}")
        want = ["one.tga", "two.tga"] if editing else ["two.tga"]
        check(sorted(pictures(here)) == want, f"files {sorted(pictures(here))}, expected {want}")
        check(b"Error" not in s.terminal, f"an error; {s.describe()}")
    finally:
        s.close()
    piped = b'cpm {\nscreen(0, 0, 4, 4); save_tga("two.tga"); };\n'
    expect_batch(batch(zelvor, there, [], stdin=piped), 0, BANNER + b"Command mode entered\n" + elapsed(1), b"",
                 ["two.tga"])
    return None if editing else "skipped the editing: built without libedit"


def case_an_escape_byte_shows_and_takes_no_letter(zelvor, workdir):
    # "an Escape byte eats a letter of the next message (tdin:1:)".
    script = b"\x1bcpm { };\n"
    here, there = fresh(workdir), fresh(workdir)
    for folder in (here, there):
        write(folder, "run.scr", script)
    s = Session(zelvor, here, ["run.scr"], output_on_terminal=True, environment=NO_PREVIEW)
    try:
        check(s.finish() == 1, s.describe())
        check(b"\x1b" not in s.terminal, f"an Escape reached the terminal: {s.terminal!r}")
        check(screen_lines(s)[2:4] == ["^[run.scr:1: Error: parse error", "  ?cpm { };"],
              f"the screen shows {screen_lines(s)}")
    finally:
        s.close()
    expect_batch(batch(zelvor, there, ["run.scr"]), 1, BANNER + b"\x1b",
                 b"run.scr:1: Error: parse error\n\nFound 1 errors and 0 warnings..\n", [])


def case_help_and_version(zelvor, workdir):
    # "--help, --version: Could not open file '-help', exit 1".
    for args, start in ((["--help"], b"Usage: zelvor [-v] [-t] [-b] [scriptfile]\n"), (["--version"], b"zelvor 2.0\n")):
        got = batch(zelvor, fresh(workdir), args)
        check(got[0] == 0 and got[1].startswith(start) and got[2] == b"", f"{args}: {got[:3]}")
    expect_batch(batch(zelvor, fresh(workdir), ["--helpme"]), 1, BANNER, b"Could not open file '-helpme'\n", [])


def case_escape_says_which_file_was_not_written(zelvor, workdir):
    # "Escape during a picture: Elapsed: 3.06 seconds, exit 0, nothing says it stopped".
    here, there = fresh(workdir), fresh(workdir)
    for folder in (here, there):
        write(folder, "run.scr", SLOW_2D % "slow.tga")
    s = Session(zelvor, here, ["run.scr"], output_on_terminal=True, environment=NO_PREVIEW)
    try:
        s.wait_until("the picture", s.raw)
        s.type(b"\x1b")
        check(s.finish() == 0, s.describe())
        lines = screen_lines(s)
        check(lines[2] == "stopped: slow.tga not written" and ELAPSED.fullmatch(lines[3].encode()) and len(lines) == 4,
              f"the screen shows {lines}")
        check(pictures(here) == {}, "the stopped picture was written")
    finally:
        s.close()
    expect_batch(batch(zelvor, there, ["run.scr"]), 0, BANNER + elapsed(1), b"", ["slow.tga"])


def case_plain_terminals_get_no_escape_sequences(zelvor, workdir):
    # "TERM=dumb: progress bar, ESC[K, alternate screen and colour escapes all sent".
    script = (SMALL_2D % "small.tga") + "waitkey();\n"
    plain = [{"TERM": "dumb"}, {"TERM": None}, {"TERM": "xterm-256color", "NO_COLOR": "1"}]
    for environment in plain:
        here = fresh(workdir)
        write(here, "run.scr", script)
        s = Session(zelvor, here, ["-v", "run.scr"], output_on_terminal=True,
                    environment={"ZELVOR_PREVIEW": None, "COLORTERM": "truecolor", **environment})
        try:
            answer_waits(s, 2)
            check(s.finish() == 0, f"{environment}: {s.describe()}")
            check(b"\x1b" not in s.terminal, f"{environment}: escape sequences sent: {s.terminal!r}")
            text = s.terminal.replace(b"\r\n", b"\n")
            check(b"small.tga: cpm 2d  x -2.1..0.7  y -1.25..1.25  screen 0,0 8x8  maxiter 50  (Esc stops)\n" in text
                  and b"Picture done: press a key\n" in text and b"waitkey: press a key\n" in text,
                  f"{environment}: the terminal shows {text!r}")
        finally:
            s.close()
    there = fresh(workdir)
    write(there, "run.scr", script)
    expect_batch(batch(zelvor, there, ["-v", "run.scr"], environment={"TERM": "dumb"}), 0, BANNER + elapsed(1),
                 b"", ["small.tga"])


def case_pictures_that_wrap_are_noted(zelvor, workdir):
    # "screen(0,0,1920,1080): a garbled, wrapped picture, no word".
    rows = [("cpm { screen(0, 0, 1920, 1080); maxiter(5); };",
             "note: columns 0 to 1919 do not fit the 1024 columns of video memory: the picture's rows wrap into "
             "each other"),
            ("cpm { screen(0, 1000, 16, 1032); maxiter(5); };",
             "note: rows 1000 to 1031 do not fit the 1024 rows of video memory: the picture wraps from bottom to "
             "top")]
    for script, note in rows:
        here, there = fresh(workdir), fresh(workdir)
        for folder in (here, there):
            write(folder, "run.scr", script + "\n")
        s = Session(zelvor, here, ["run.scr"], output_on_terminal=True, environment=NO_PREVIEW)
        try:
            answer_waits(s, 1)
            check(s.finish() == 0, s.describe())
            lines = screen_lines(s)
            check(lines[2] == note and len(lines) == 4, f"{script}: the screen shows {lines}")
        finally:
            s.close()
        expect_batch(batch(zelvor, there, ["run.scr"]), 0, BANNER + elapsed(1), b"", [])


def case_library_messages_stay_off_standard_error(zelvor, workdir):
    # "DISPLAY=:99 with no server: SDL prints error: XDG_RUNTIME_DIR is invalid...".
    here = fresh(workdir)
    write(here, "run.scr", SMALL_2D % "small.tga")
    for servers in ({"DISPLAY": ":1999"}, {"WAYLAND_DISPLAY": "zelvor-no-server"},
                    {"DISPLAY": ":1999", "WAYLAND_DISPLAY": "zelvor-no-server"}):
        got = batch(zelvor, here, ["run.scr"], environment={"XDG_RUNTIME_DIR": None, **servers})
        expect_batch(got, 0, BANNER + elapsed(1), b"", ["small.tga"])


def case_each_block_names_its_picture(zelvor, workdir):
    # "six Elapsed: lines of demo.scr: no picture named".
    script = ((SMALL_2D % "a.tga") + 'lsm { screen(0, 0, 8, 8); save_tga("b.tga"); };\n'
              + "cpm2 { screen(0, 0, 8, 8); };\n")
    here, there = fresh(workdir), fresh(workdir)
    for folder in (here, there):
        write(folder, "run.scr", script)
    s = Session(zelvor, here, ["-v", "run.scr"], output_on_terminal=True, environment=NO_PREVIEW)
    try:
        answer_waits(s, 3)
        check(s.finish() == 0, s.describe())
        order = [s.terminal.find(marker) for marker in
                 (b"\ra.tga: cpm 2d  x", b"Elapsed", b"b.tga: lsm 2d  x", b"cpm2 2d  x")]
        check(-1 not in order and order == sorted(order), f"the rows do not name the pictures in turn: {s.terminal!r}")
    finally:
        s.close()
    expect_batch(batch(zelvor, there, ["-v", "run.scr"]), 0, BANNER + elapsed(3), b"", ["a.tga", "b.tga"])


def as_somebody_else():
    """Root passes every permission check: the run drops to nobody."""
    if os.geteuid() == 0:
        os.setgroups([])
        os.setresgid(65534, 65534, 65534)
        os.setresuid(65534, 65534, 65534)


def case_why_a_file_could_not_be_opened(zelvor, workdir):
    # "a read-only folder: Could not open s.tga for output".
    os.chmod(workdir, 0o755)
    here, there = fresh(workdir), fresh(workdir)
    for folder in (here, there):
        shutil.copy(zelvor, os.path.join(folder, "zelvor"))  # reachable for nobody
        write(folder, "run.scr", SMALL_2D % "s.tga")
        os.chmod(folder, 0o555)
    try:
        s = Session(os.path.join(here, "zelvor"), here, ["run.scr"], output_on_terminal=True,
                    environment=NO_PREVIEW, before_exec=as_somebody_else)
        try:
            check(s.finish() == 1, s.describe())
            check(screen_lines(s)[2:] == ["run.scr:1: Error: Could not open s.tga for output", "  Permission denied"],
                  f"the screen shows {screen_lines(s)}")
        finally:
            s.close()
        expect_batch(batch(os.path.join(there, "zelvor"), there, ["run.scr"], before_exec=as_somebody_else), 1, BANNER,
                     b"run.scr:1: Error: Could not open s.tga for output\n", [])
    finally:
        for folder in (here, there):
            os.chmod(folder, 0o755)


CASES = named_cases(globals())


def main():
    with tempfile.TemporaryDirectory(prefix="zelvor-desk-") as scratch:
        # SDL keeps D-Bus's global state for the life of the process on purpose;
        # a sanitizer build must not count that as a leak of ours, nor say so.
        suppressions = os.path.join(scratch, "lsan.supp")
        with open(suppressions, "w") as handle:
            handle.write("leak:libdbus-1.so\n")
        os.environ["LSAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"),
                                                             f"suppressions={suppressions}", "print_suppressions=0"]))
        return run_cases(CASES, "zelvor-desk-")


if __name__ == "__main__":
    sys.exit(main())
