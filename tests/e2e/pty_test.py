#!/usr/bin/env python3
"""Presses keys for real: zelvor runs with a pseudo-terminal as its controlling
terminal, and the test types on the other end of it.

Covers the abort keys of the renderers, the key waits (picture, WAITKEY, the
summary after warnings), command mode typed line by line, and that the
terminal settings come back as they were on every way out (normal end, fatal
error, SIGTERM and Ctrl-C in the middle of a picture).

  pty_test.py ZELVOR [NAME...]     run all cases, or those named
"""
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

# Every wait is bounded: a fault shows up as a failure, never as a hang.
STEP_TIMEOUT = 30.0
# How long a process must stay alive to count as waiting for a key.
WAIT_PROOF = 0.6

# Slow enough that a key typed just after the picture starts arrives long
# before it ends (about 3 s for the flat picture, 2.5 s for the boundary scan here).
SLOW_2D = 'cpm { maxiter(2500); xrange(-0.8, -0.7); yrange(0.05, 0.15); save_tga("%s"); };\n'
SMALL_2D = 'cpm { screen(0, 0, 8, 8); save_tga("%s"); };\n'
SLOW_BSM = 'cpm { show(bsm); xrange(-0.76, -0.74); yrange(0.09, 0.11); maxiter(65000); save_tga("%s"); };\n'


def run_environment(environment=None):
    """The inherited variables without a display server, with `environment`
    added (a None value removes the variable)."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    for name, value in (environment or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Session:
    """One run of zelvor on a fresh pseudo-terminal; stdout and stderr are pipes,
    or with `output_on_terminal` the terminal itself, as in a person's shell, or
    the two open files of `output_files`. `environment` adds to or, with None
    values, removes from the inherited variables; `before_exec` runs in the
    child once it owns the terminal."""

    def __init__(self, zelvor, workdir, args, stdin_is_terminal=False, output_on_terminal=False, output_files=None,
                 columns=0, environment=None, before_exec=None):
        self.master, self.slave = os.openpty()
        if columns:
            fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        self.before = termios.tcgetattr(self.slave)
        env = run_environment(environment)
        slave = self.slave

        def own_the_terminal():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            if before_exec:
                before_exec()

        self.proc = subprocess.Popen(
            [zelvor] + args, cwd=workdir, env=env, pass_fds=(slave,), preexec_fn=own_the_terminal,
            stdin=slave if stdin_is_terminal else subprocess.DEVNULL,
            stdout=slave if output_on_terminal else output_files[0] if output_files else subprocess.PIPE,
            stderr=slave if output_on_terminal else output_files[1] if output_files else subprocess.PIPE)
        self.out = {self.master: bytearray()}
        for stream in (self.proc.stdout, self.proc.stderr):
            if stream is not None:
                self.out[stream.fileno()] = bytearray()
        self.open_fds = set(self.out)
        self.workdir = workdir

    @property
    def stdout(self):
        return bytes(self.out[self.proc.stdout.fileno()]) if self.proc.stdout else b""

    @property
    def stderr(self):
        return bytes(self.out[self.proc.stderr.fileno()]) if self.proc.stderr else b""

    @property
    def terminal(self):
        """Everything written to the terminal so far."""
        return bytes(self.out[self.master])

    def pump(self, seconds):
        """Gathers whatever the process writes for up to `seconds`."""
        ready, _, _ = select.select(list(self.open_fds), [], [], seconds)
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError:  # the terminal's other end reports EIO once nobody holds it
                data = b""
            if data:
                self.out[fd] += data
            elif fd != self.master:
                self.open_fds.discard(fd)

    def wait_until(self, what, condition, timeout=STEP_TIMEOUT):
        deadline = time.monotonic() + timeout
        while not condition():
            check(time.monotonic() < deadline, f"timed out waiting for {what}; {self.describe()}")
            self.pump(0.02)

    def raw(self):
        """True while zelvor has the terminal in its key-reading mode."""
        return not termios.tcgetattr(self.slave)[3] & termios.ICANON

    def alive(self):
        return self.proc.poll() is None

    def type(self, data):
        os.write(self.master, data)

    def file(self, name):
        return os.path.exists(os.path.join(self.workdir, name))

    def proves_waiting(self):
        """The process stays alive and keeps the terminal raw: it waits for a key."""
        deadline = time.monotonic() + WAIT_PROOF
        while time.monotonic() < deadline:
            self.pump(0.02)
            if not self.alive():
                return False
        return self.raw()

    def finish(self, timeout=STEP_TIMEOUT):
        """Waits for the end; returns the exit status (negative: killed by that signal)."""
        deadline = time.monotonic() + timeout
        while self.alive():
            if time.monotonic() > deadline:
                self.proc.kill()
                self.proc.wait()
                raise Failure(f"did not end; {self.describe()}")
            self.pump(0.02)
        deadline = time.monotonic() + STEP_TIMEOUT
        while self.open_fds - {self.master} and time.monotonic() < deadline:  # drain the pipes
            self.pump(0.02)
        written = -1
        while written != len(self.terminal) and time.monotonic() < deadline:  # and the terminal
            written = len(self.terminal)
            self.pump(0.05)
        return self.proc.returncode

    def settings_restored(self):
        return termios.tcgetattr(self.slave) == self.before

    def close(self):
        if self.alive():
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdout, self.proc.stderr):
            if stream is not None:
                stream.close()
        os.close(self.master)
        os.close(self.slave)

    def describe(self):
        return (f"status {self.proc.poll()}, stdout {self.stdout!r}, stderr {self.stderr!r}, "
                f"terminal {'raw' if self.raw() else 'canonical'}, showing {self.terminal[-300:]!r}")


def start(zelvor, workdir, script_text, **kwargs):
    with open(os.path.join(workdir, "run.scr"), "w") as handle:
        handle.write(script_text)
    session = Session(zelvor, workdir, ["run.scr"], **kwargs)
    return session


def picture_started(session):
    session.wait_until("the banner", lambda: session.stdout.startswith(b"Zelvor v2.0\n\n"))
    session.wait_until("the picture to poll the keyboard", session.raw)


def expect_clean_end(session, status=0):
    got = session.finish()
    check(got == status, f"exit status {got}, expected {status}; {session.describe()}")
    check(session.settings_restored(), "terminal settings differ from those before the run")


# --- cases -----------------------------------------------------------------

def case_escape_aborts_2d(zelvor, workdir):
    s = start(zelvor, workdir, SLOW_2D % "slow.tga")
    try:
        picture_started(s)
        s.type(b"\x1b")
        expect_clean_end(s)  # no key needed after an aborted picture
        check(s.stdout.count(b"Elapsed: ") == 1, f"one elapsed line expected; {s.describe()}")
        check(sorted(os.listdir(workdir)) == ["run.scr"], f"no file expected, found {os.listdir(workdir)}")
    finally:
        s.close()


def case_other_keys_are_consumed_and_the_picture_waits(zelvor, workdir):
    # An arrow (an escape sequence) and a letter during the picture are read and
    # dropped: the picture completes and then waits for a new key.
    s = start(zelvor, workdir, SLOW_2D % "slow.tga")
    try:
        picture_started(s)
        s.type(b"\x1b[A")
        time.sleep(0.1)
        s.type(b"x")
        s.wait_until("the picture to complete", lambda: s.file("slow.tga"))
        check(s.proves_waiting(), f"the completed picture did not wait for a key; {s.describe()}")
        check(b"Elapsed" not in s.stdout, "elapsed line before the key")
        s.type(b" ")
        expect_clean_end(s)
        check(s.stdout.count(b"Elapsed: ") == 1, f"one elapsed line expected; {s.describe()}")
    finally:
        s.close()


def case_waits_end_on_any_key(zelvor, workdir):
    # Each wait takes exactly one key, whatever it is: a picture with F1, WAITKEY
    # with an arrow, the summary after warnings with Enter.
    script = (SMALL_2D % "small.tga") + "waitkey();\ncpm { screen(0, 0, 4, 4); maxiter(0); };\n"
    s = start(zelvor, workdir, script)
    try:
        s.wait_until("the first picture", lambda: s.file("small.tga"))
        check(s.proves_waiting(), f"the picture did not wait; {s.describe()}")
        s.type(b"\x1bOP")
        s.wait_until("the elapsed line", lambda: s.stdout.count(b"Elapsed") == 1)
        check(s.proves_waiting(), f"WAITKEY did not wait; {s.describe()}")
        s.type(b"\x1b[B")
        s.wait_until("the second picture's wait", lambda: b"Warning" in s.stderr)
        check(s.proves_waiting(), f"the second picture did not wait; {s.describe()}")
        s.type(b"k")
        s.wait_until("the summary", lambda: b"Found 0 errors and 1 warnings.." in s.stderr)
        check(s.proves_waiting(), f"the summary after warnings did not wait; {s.describe()}")
        s.type(b"\n")
        expect_clean_end(s)
    finally:
        s.close()


def case_fatal_error_restores_the_terminal(zelvor, workdir):
    # The first picture takes the terminal raw and back; the second block's TGA
    # cannot be written and the run ends through the fatal error.
    script = (SMALL_2D % "ok.tga") + (SMALL_2D % "no/such/dir.tga")
    s = start(zelvor, workdir, script)
    try:
        s.wait_until("the first picture", lambda: s.file("ok.tga"))
        check(s.proves_waiting(), f"the picture did not wait; {s.describe()}")
        s.type(b"k")
        expect_clean_end(s, status=1)
        check(b"Error" in s.stderr, f"a fatal error expected; {s.describe()}")
    finally:
        s.close()


def case_signals_during_a_picture_restore_the_terminal(zelvor, workdir):
    # (how the signal is sent, when): Ctrl-C typed on the terminal and SIGTERM,
    # in the middle of a picture and during the wait after one.
    cases = [("ctrl-c", "picture"), ("sigterm", "picture"), ("ctrl-c", "wait"), ("sigterm", "wait"),
             ("sighup", "picture")]
    for how, when in cases:
        s = start(zelvor, workdir, SLOW_2D % "slow.tga" if when == "picture" else SMALL_2D % "small.tga")
        try:
            if when == "picture":
                picture_started(s)
            else:
                s.wait_until("the picture", lambda: s.file("small.tga"))
                check(s.proves_waiting(), f"the picture did not wait; {s.describe()}")
            number = {"ctrl-c": signal.SIGINT, "sigterm": signal.SIGTERM, "sighup": signal.SIGHUP}[how]
            if how == "ctrl-c":
                s.type(b"\x03")
            else:
                s.proc.send_signal(number)
            got = s.finish()
            check(got == -number, f"{how} during the {when}: status {got}, expected {-number}")
            check(s.settings_restored(), f"{how} during the {when}: terminal settings not restored")
        finally:
            s.close()


def case_command_mode_reads_lines_and_keys_from_one_terminal(zelvor, workdir):
    # The script is typed on the terminal; key waits read single keys from it in
    # between, and the typed lines are read whole again afterwards.
    s = Session(zelvor, workdir, [], stdin_is_terminal=True)
    try:
        s.wait_until("command mode", lambda: b"Command mode entered\n" in s.stdout)
        check(not s.raw(), "the terminal must stay canonical while the script is typed")
        s.type(b'cpm { screen(0, 0, 8, 8);\n')
        time.sleep(0.2)
        check(not s.file("typed.tga") and not s.raw(), "the block ran before its closing brace")
        s.type(b'save_tga("typed.tga"); };\n')
        s.wait_until("the typed picture", lambda: s.file("typed.tga"))
        check(s.proves_waiting(), f"the typed picture did not wait; {s.describe()}")
        s.type(b"q")
        s.wait_until("the elapsed line", lambda: b"Elapsed" in s.stdout)
        s.wait_until("canonical mode again", lambda: not s.raw())
        s.type(b"waitkey();\n")
        s.wait_until("WAITKEY", s.raw)
        check(s.proves_waiting(), f"WAITKEY did not wait; {s.describe()}")
        s.type(b"w")
        s.wait_until("canonical mode again", lambda: not s.raw())
        s.type(b'cpm { screen(0, 0, 4, 4); no_display(); save_tga("hidden.tga"); };\n')
        s.wait_until("the second picture", lambda: s.file("hidden.tga"))
        check(s.proves_waiting(), f"the picture without display did not wait; {s.describe()}")
        s.type(b"z")
        s.wait_until("the second elapsed line", lambda: s.stdout.count(b"Elapsed") == 2)
        s.wait_until("canonical mode again", lambda: not s.raw())
        s.type(b"\x04")  # end of input
        expect_clean_end(s)
        check(s.stderr == b"", f"nothing on stderr expected; {s.describe()}")
    finally:
        s.close()


def case_q_aborts_bsm_and_other_keys_do_not(zelvor, workdir):
    s = start(zelvor, workdir, SLOW_BSM % "bsm.tga")
    try:
        picture_started(s)
        if s.file("bsm.tga"):  # a boundary scan that completes at once leaves no time to press keys
            s.type(b" ")
            expect_clean_end(s)
            return "skipped: the boundary scan completed at once"
        s.type(b"\x1b")
        time.sleep(0.1)
        s.type(b"Q")
        time.sleep(0.1)
        check(s.alive() and not s.file("bsm.tga"), f"Escape or Q stopped the boundary scan; {s.describe()}")
        s.type(b"q")
        expect_clean_end(s)
        check(s.stdout.count(b"Elapsed: ") == 1, f"one elapsed line expected; {s.describe()}")
        check(not s.file("bsm.tga"), "an aborted picture must not be saved")
    finally:
        s.close()


def named_cases(names):
    """The (name, function) pairs of a module's case_ functions, by name."""
    return [(name[len("case_"):], value) for name, value in sorted(names.items()) if name.startswith("case_")]


CASES = named_cases(globals())


def run_cases(cases, prefix):
    """Runs each case, a (name, function of the binary and a fresh work folder)
    pair, or those whose names begin with a name given after the binary on the
    command line. A case fails by raising Failure; a note it returns is shown,
    and one that begins with "skipped" counts it as skipped. Returns the exit
    status."""
    zelvor = os.path.abspath(sys.argv[1])
    wanted = sys.argv[2:]
    passed = failed = skipped = 0
    for name, case in cases:
        if wanted and not any(name.startswith(w) for w in wanted):
            continue
        started = time.monotonic()
        # Some cases leave folders without write permission behind: clean up regardless.
        with tempfile.TemporaryDirectory(prefix=prefix, ignore_cleanup_errors=True) as workdir:
            try:
                note = case(zelvor, workdir)
            except Failure as failure:
                failed += 1
                print(f"FAIL {name}: {failure}")
                continue
        skip = bool(note) and note.startswith("skipped")
        if skip:
            skipped += 1
        else:
            passed += 1
        print(f"{'skip' if skip else 'ok  '} {name}" + (f" ({note})" if note else "")
              + f" [{time.monotonic() - started:.1f} s]")
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


def main():
    return run_cases(CASES, "zelvor-pty-")

if __name__ == "__main__":
    sys.exit(main())
