#!/usr/bin/env python3
"""What zelvor shows on a terminal besides its output: with -v, each block's
line and progress bar on standard error, and a prompt while a key is awaited.

A small screen model replays what reached the terminal, so the checks are on
what a person would see: the additions appear while they matter and leave
nothing behind. Runs whose streams are files or pipes must keep their bytes.

  terminal_test.py ZELVOR [NAME...]     run all cases, or those named
"""
import os
import re
import subprocess
import sys

from pty_test import SMALL_2D, Failure, Session, check, named_cases, run_cases

# A picture of a few seconds here (its orbits stay long), and the block's line it gives.
SLOW_2D = 'cpm { maxiter(2500); xrange(-0.8, -0.7); yrange(0.05, 0.15); save_tga("%s"); };\n'
# The block's line names its picture first, so that the elapsed lines can be told apart.
BLOCK_LINE = "slow.tga: cpm 2d  x -0.8..-0.7  y 0.05..0.15  screen 0,0 1024x768  maxiter 2500"
BAR = re.compile(r"\[[#-]{30}\] +(\d+)%  (\d+:\d\d|--:--) left  Esc stops$")
ELAPSED = re.compile(r"Elapsed: \d+\.\d{6} seconds$")
PICTURE_PROMPT = "Picture done: press a key"
ERASE = b"\r\x1b[K"
ALTERNATE_ON, ALTERNATE_OFF = b"\x1b[?1049h", b"\x1b[?1049l"
# The preview of a finished picture stays out of the way of the checks on the
# rows, except in the case made for it.
NO_PREVIEW = {"ZELVOR_PREVIEW": "0"}


class Screen:
    """Rows of text and the cursor after replaying terminal output: printable
    characters, carriage return, line feed, and the two sequences the program
    writes, ESC [ K (clear to the end of the row) and ESC [ A (one row up).

    The alternate screen (ESC [ ? 1049 h to ESC [ ? 1049 l, where a finished
    picture is previewed) leaves the rows alone; what was written there is kept
    whole in `alternate`."""

    def __init__(self, data):
        self.rows, self.row, self.column = [[]], 0, 0
        self.alternate = []
        i = 0
        while i < len(data):
            if data.startswith(ALTERNATE_ON, i):
                end = data.find(ALTERNATE_OFF, i)
                self.alternate.append(data[i + len(ALTERNATE_ON):end if end >= 0 else len(data)])
                i = end + len(ALTERNATE_OFF) if end >= 0 else len(data)
                continue
            if data.startswith(b"\x1b[K", i):
                del self.rows[self.row][self.column:]
                i += 3
                continue
            if data.startswith(b"\x1b[A", i):
                self.row = max(self.row - 1, 0)
                i += 3
                continue
            byte = data[i]
            check(byte != 0x1b, f"unexpected escape sequence {data[i:i + 8]!r}")
            if byte == 0x0d:
                self.column = 0
            elif byte == 0x0a:
                self.row += 1
                if self.row == len(self.rows):
                    self.rows.append([])
            else:
                cells = self.rows[self.row]
                cells.extend(" " * (self.column + 1 - len(cells)))
                cells[self.column] = chr(byte)
                self.column += 1
            i += 1

    def lines(self):
        """The rows as text, without trailing blanks or trailing empty rows (the
        banner's empty line is gone too while nothing stands below it)."""
        text = ["".join(cells).rstrip() for cells in self.rows]
        while text and not text[-1]:
            text.pop()
        return text

    def current(self):
        return "".join(self.rows[self.row]).rstrip()


def screen(session):
    return Screen(session.terminal)


def screen_before(session, marker):
    """The screen just before `marker` was first written; the cursor must be at the start of a blank row."""
    data = session.terminal
    where = data.find(marker)
    check(where >= 0, f"{marker!r} never written; {session.describe()}")
    shown = Screen(data[:where])
    check(shown.column == 0 and shown.current() == "",
          f"{marker!r} written onto a row holding {shown.current()!r}; {session.describe()}")
    return shown


def run_script(workdir, text):
    with open(os.path.join(workdir, "run.scr"), "w") as handle:
        handle.write(text)


# --- cases -----------------------------------------------------------------

def case_verbose_shows_the_block_and_its_progress(zelvor, workdir):
    # (terminal width, what the block's line shows): the default of 80 columns
    # when the terminal does not tell, and a narrow one that cuts both rows
    # short instead of letting them wrap, which would defeat erasing them.
    for columns, shown_line in [(0, BLOCK_LINE), (40, BLOCK_LINE[:39])]:
        run_script(workdir, SLOW_2D % "slow.tga")
        s = Session(zelvor, workdir, ["-v", "run.scr"], output_on_terminal=True, columns=columns,
                    environment=NO_PREVIEW)
        try:
            percentages = set()

            def bar_midway():
                rows = screen(s).lines()
                if len(rows) < 2 or rows[-2] != shown_line:
                    return False
                if columns:
                    return (re.match(r"\[[#-]{30}\] +\d+%", rows[-1]) is not None
                            and all(len(row) < columns for row in rows))
                found = BAR.match(rows[-1])
                if found:
                    percentages.add(int(found.group(1)))
                return any(0 < p < 100 for p in percentages) and len(percentages) >= 2

            s.wait_until(f"the block's line and a moving bar ({columns} columns)", bar_midway)
            s.wait_until("the picture's wait", lambda: s.file("slow.tga") and s.raw())
            s.wait_until("the prompt", lambda: screen(s).current() == PICTURE_PROMPT)
            check(screen(s).lines()[:-1] == ["Zelvor v2.0", ""],
                  f"the status must be gone while the picture waits; {screen(s).lines()}")
            s.type(b" ")
            got = s.finish()
            check(got == 0, f"exit status {got}; {s.describe()}")
            check(screen_before(s, b"Elapsed").lines() == ["Zelvor v2.0"], "leftovers before the elapsed line")
            rows = screen(s).lines()
            check(rows[:2] == ["Zelvor v2.0", ""] and len(rows) == 3 and ELAPSED.match(rows[2]),
                  f"the screen after the run shows {rows}")
        finally:
            s.close()


def case_fatal_error_after_a_verbose_picture_leaves_a_clean_screen(zelvor, workdir):
    # The file cannot be written (a folder has its name): the run ends through
    # the error while the block is still open.
    os.mkdir(os.path.join(workdir, "taken.tga"))
    run_script(workdir, SMALL_2D % "taken.tga")
    s = Session(zelvor, workdir, ["-v", "run.scr"], output_on_terminal=True, environment=NO_PREVIEW)
    try:
        got = s.finish()
        check(got == 1, f"exit status {got}; {s.describe()}")
        screen_before(s, b"run.scr:1: Error")
        # On a terminal the reason follows the error.
        check(screen(s).lines() == ["Zelvor v2.0", "", "run.scr:1: Error: Could not open taken.tga for output",
                                    "  Is a directory"],
              f"the screen after the run shows {screen(s).lines()}")
    finally:
        s.close()


def case_the_prompt_stands_on_the_preview(zelvor, workdir):
    # Where a finished picture is previewed on the terminal, the prompt is
    # written below it on the alternate screen and erased there after the key;
    # the rows of the main screen hold what they would without either.
    run_script(workdir, SMALL_2D % "small.tga")
    s = Session(zelvor, workdir, ["-v", "run.scr"], output_on_terminal=True, columns=100,
                environment={"ZELVOR_PREVIEW": None, "COLORTERM": "truecolor", "TERM": "xterm-256color"})
    try:
        s.wait_until("the prompt", lambda: PICTURE_PROMPT.encode() in s.terminal)
        check(s.proves_waiting(), f"the picture did not wait; {s.describe()}")
        s.type(b"k")
        got = s.finish()
        check(got == 0, f"exit status {got}; {s.describe()}")
        shown = Screen(s.terminal)
        rows = shown.lines()
        check(len(rows) == 3 and rows[:2] == ["Zelvor v2.0", ""] and ELAPSED.match(rows[2]),
              f"the screen after the run shows {rows}")
        if not shown.alternate:
            check(PICTURE_PROMPT not in "".join(rows), "the prompt stayed")
            return "no preview in this build: the prompt stood on the main screen"
        preview = shown.alternate[0]
        prompt_at = preview.find(PICTURE_PROMPT.encode())
        check(prompt_at >= 0, f"no prompt on the preview: {preview[-200:]!r}")
        check(preview.find(ERASE, prompt_at) >= 0, f"the prompt was not erased: {preview[prompt_at:]!r}")
    finally:
        s.close()


def case_each_key_wait_prompts_on_the_terminal(zelvor, workdir):
    # Standard output and error are pipes: the prompts go to the controlling
    # terminal, one per wait, each gone once its key is pressed, and the pipes
    # carry exactly what they carry without a terminal.
    run_script(workdir, (SMALL_2D % "small.tga") + "waitkey();\ncpm { screen(0, 0, 4, 4); maxiter(0); };\n")
    s = Session(zelvor, workdir, ["-v", "run.scr"])
    try:
        waits = [PICTURE_PROMPT, "waitkey: press a key", PICTURE_PROMPT, "Warnings above: press a key"]
        for number, prompt in enumerate(waits):
            s.wait_until(f"wait {number + 1} ({prompt})",
                         lambda: s.terminal.count(b"press a key") == number + 1 and s.raw())
            check(screen(s).lines() == [prompt] and s.proves_waiting(),
                  f"wait {number + 1}: the terminal shows {screen(s).lines()}; {s.describe()}")
            s.type(b"k")
            shown_at = [m.start() for m in re.finditer(b"press a key", s.terminal)][number]
            s.wait_until(f"the prompt of wait {number + 1} to go", lambda: s.terminal.find(ERASE, shown_at) >= 0)
            erased = s.terminal.find(ERASE, shown_at) + len(ERASE)
            check(Screen(s.terminal[:erased]).lines() == [], f"wait {number + 1}: the prompt stays after the key")
        got = s.finish()
        check(got == 0, f"exit status {got}; {s.describe()}")
        check(screen(s).lines() == [], f"the terminal keeps {screen(s).lines()}")
        check(re.fullmatch(rb"Zelvor v2.0\n\n(Elapsed: \d+\.\d{6} seconds\n){2}", s.stdout), f"stdout {s.stdout!r}")
        check(s.stderr == b"run.scr:3: Warning: Illegal maxiter-value (ignored).\n\nFound 0 errors and 1 warnings..\n",
              f"stderr {s.stderr!r}")
    finally:
        s.close()


def case_batch_runs_keep_their_bytes(zelvor, workdir):
    # With -v, a picture, waitkey(); and a warnings summary, standard output
    # and error written to files: (controlling terminal or none). Without one
    # nothing waits; with one, each wait takes a key from it; either way the
    # files hold exactly today's bytes, the elapsed times aside.
    script = (SMALL_2D % "small.tga") + "waitkey();\ncpm { screen(0, 0, 4, 4); maxiter(0); };\n"
    expected_err = b"run.scr:3: Warning: Illegal maxiter-value (ignored).\n\nFound 0 errors and 1 warnings..\n"
    run_script(workdir, script)
    for terminal in (False, True):
        out_path, err_path = os.path.join(workdir, "out"), os.path.join(workdir, "err")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            if terminal:
                s = Session(zelvor, workdir, ["-v", "run.scr"], output_files=(out, err))
                try:
                    for number in range(4):
                        s.wait_until(f"wait {number + 1}", lambda: s.terminal.count(b"press a key") == number + 1)
                        s.type(b"k")
                    got = s.finish()
                finally:
                    s.close()
            else:
                got = subprocess.run([zelvor, "-v", "run.scr"], cwd=workdir, stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=err, start_new_session=True, timeout=60).returncode
        with open(out_path, "rb") as out, open(err_path, "rb") as err:
            stdout, stderr = out.read(), err.read()
        where = "with a terminal" if terminal else "without a terminal"
        check(got == 0, f"{where}: exit status {got}")
        check(re.fullmatch(rb"Zelvor v2.0\n\n(Elapsed: \d+\.\d{6} seconds\n){2}", stdout), f"{where}: stdout {stdout!r}")
        check(stderr == expected_err, f"{where}: stderr {stderr!r}")


CASES = named_cases(globals())


def main():
    return run_cases(CASES, "zelvor-terminal-")

if __name__ == "__main__":
    sys.exit(main())
