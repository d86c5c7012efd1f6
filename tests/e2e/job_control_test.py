#!/usr/bin/env python3
"""Job control: zelvor stopped and continued as a shell does it, on a pseudo-terminal.

A small shell (a forked child, session leader of the terminal) runs zelvor as
a foreground job in a process group of its own, takes the terminal back with
its own settings whenever the job stops, and on "fg" hands it over again and
continues the job. Whatever the moment of the stop, while the job is stopped
the terminal must hold the shell's settings, and once it is continued in front
raw mode must be back wherever it was in force (a render polling for keys, a
key wait): Escape and the waiting key then work without Enter.

  job_control_test.py ZELVOR [ROW-PREFIX...]
"""
import fcntl
import os
import random
import select
import signal
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_test import Failure, check, run_cases  # noqa: E402

# Renders for seconds at 8 threads; Escape stops it.
LONG = ('cpm { maxiter(20000); xrange(-0.75, -0.74); yrange(0.1, 0.11); screen(0, 0, 512, 384); '
        'save_tga("long.tga"); };\n')
SMALL = 'cpm { screen(0, 0, 64, 48); save_tga("pic.tga"); };\n'
STOP_ROUNDS = 1000


class JobShell:
    """zelvor as the foreground job of a shell on a fresh pseudo-terminal."""

    def __init__(self, zelvor, folder, script):
        with open(os.path.join(folder, "t.scr"), "w") as handle:
            handle.write(script)
        self.master, slave = os.openpty()
        self.terminal = slave  # the test reads the settings through it
        commands_read, self.commands = os.pipe()
        self.reports, reports_write = os.pipe()
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["ZELVOR_THREADS"] = "8"
        self.shell = os.fork()
        if self.shell == 0:
            try:
                os.close(self.commands)
                os.close(self.reports)
                self._shell(zelvor, folder, slave, commands_read, reports_write, env)
            finally:
                os._exit(0)
        os.close(commands_read)
        os.close(reports_write)
        self.cooked = termios.tcgetattr(slave)
        self.status = None
        self.job = int(self._report("started"))

    @staticmethod
    def _shell(zelvor, folder, slave, commands, reports, env):
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # a shell sets the foreground from anywhere
        shell_settings = termios.tcgetattr(slave)
        job = os.fork()
        if job == 0:
            os.setpgid(0, 0)
            os.tcsetpgrp(slave, os.getpgrp())
            signal.signal(signal.SIGTTOU, signal.SIG_DFL)
            os.chdir(folder)
            os.dup2(slave, 0)
            os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
            os.execve(zelvor, [zelvor, "t.scr"], env)
        try:
            os.setpgid(job, job)
        except PermissionError:
            pass  # the job has exec'd already, its own setpgid done: as shells do, both set it
        os.write(reports, f"started {job}\n".encode())
        while True:
            _, status = os.waitpid(job, os.WUNTRACED)
            if os.WIFSTOPPED(status):
                # The job stopped: the terminal is the shell's again, with its own settings.
                os.tcsetpgrp(slave, os.getpgrp())
                termios.tcsetattr(slave, termios.TCSANOW, shell_settings)
                os.write(reports, b"stopped\n")
                command = os.read(commands, 16)
                if command != b"fg":
                    os.kill(job, signal.SIGKILL)
                    continue
                os.tcsetpgrp(slave, job)
                os.kill(-job, signal.SIGCONT)
                os.write(reports, b"continued\n")
            else:
                code = os.waitstatus_to_exitcode(status)
                os.write(reports, f"exited {code}\n".encode())
                return

    def _report(self, expected, timeout=30):
        deadline = time.monotonic() + timeout
        line = b""
        while not line.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            check(remaining > 0, f"the shell did not report {expected!r}")
            ready, _, _ = select.select([self.reports, self.master], [], [], remaining)
            if self.master in ready:
                try:
                    os.read(self.master, 65536)  # what the job shows on the terminal
                except OSError:
                    pass
            if self.reports in ready:
                data = os.read(self.reports, 1)
                check(data != b"", f"the shell ended before reporting {expected!r}")
                line += data
        words = line.decode().split()
        if words[0] == "exited":
            self.status = int(words[1])
        check(words[0] == expected, f"expected {expected!r} from the shell, got {line!r}")
        return words[1] if len(words) > 1 else None

    def raw(self):
        return not termios.tcgetattr(self.terminal)[3] & termios.ICANON

    def settings(self):
        return termios.tcgetattr(self.terminal)

    def wait_raw(self, what, timeout=10):
        deadline = time.monotonic() + timeout
        while not self.raw():
            check(time.monotonic() < deadline, f"raw mode did not come back {what}")
            time.sleep(0.001)

    def stop(self, how):
        if how == "tstp":
            os.write(self.master, b"\x1a")  # Ctrl-Z: the terminal sends SIGTSTP to the job
        else:
            os.kill(self.job, signal.SIGSTOP)
        self._report("stopped")

    def fg(self):
        os.write(self.commands, b"fg")
        self._report("continued")

    def type(self, data):
        os.write(self.master, data)

    def finish(self):
        self._report("exited")
        return self.status

    def close(self):
        try:
            os.kill(self.job, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            os.write(self.commands, b"kill")
        except OSError:
            pass
        os.waitpid(self.shell, 0)
        for fd in (self.master, self.terminal, self.commands, self.reports):
            os.close(fd)


def expect_shell_settings(shell, what):
    """While stopped the terminal holds what the shell set: line editing, echo, flow control."""
    mode = shell.settings()
    check(mode[3] & termios.ICANON and mode[3] & termios.ECHO and mode[0] & termios.IXON == shell.cooked[0] & termios.IXON,
          f"the terminal is left raw while stopped {what}")


def stop_and_continue_row(how, phase):
    def row(zelvor, folder):
        shell = JobShell(zelvor, folder, LONG if phase == "rendering" else SMALL)
        try:
            shell.wait_raw("at the start")
            if phase == "waiting":
                deadline = time.monotonic() + 30
                while not os.path.exists(os.path.join(folder, "pic.tga")):
                    check(time.monotonic() < deadline, "the picture was never written")
                    time.sleep(0.01)
                time.sleep(0.1)
            shell.stop(how)
            expect_shell_settings(shell, f"by {how} while {phase}")
            shell.fg()
            shell.wait_raw(f"after fg while {phase}")
            # The key that ends it is read at once, without Enter.
            shell.type(b"\x1b" if phase == "rendering" else b" ")
            check(shell.finish() == 0, f"status {shell.status}")
            if phase == "rendering":
                check(not os.path.exists(os.path.join(folder, "long.tga")), "Escape did not stop the picture")
            check(not shell.raw(), "the terminal is left raw at the end")
        finally:
            shell.close()
    return row


def row_many_stops(zelvor, folder):
    """Stops at random moments of a render on 8 threads, each after 0 to 2 ms in front."""
    shell = JobShell(zelvor, folder, LONG)
    try:
        shell.wait_raw("at the start")
        for round in range(STOP_ROUNDS):
            time.sleep(random.random() * 0.002)
            shell.stop("tstp" if round % 2 == 0 else "stop")
            expect_shell_settings(shell, f"in round {round}")
            shell.fg()
            shell.wait_raw(f"after fg in round {round}")
        shell.type(b"\x1b")
        check(shell.finish() == 0, f"status {shell.status}")
        check(not shell.raw(), "the terminal is left raw at the end")
    finally:
        shell.close()
    return f"{STOP_ROUNDS} stops, none left the terminal raw"


def row_ctrl_s_then_escape(zelvor, folder):
    """Ctrl-S is a key like any other, not a pause of the terminal: Escape after it still stops."""
    shell = JobShell(zelvor, folder, LONG)
    try:
        shell.wait_raw("at the start")
        check(not shell.settings()[0] & termios.IXON, "raw mode keeps flow control")
        shell.type(b"\x13")
        time.sleep(0.1)
        shell.type(b"\x1b")
        check(shell.finish() == 0, f"status {shell.status}")
        check(not os.path.exists(os.path.join(folder, "long.tga")), "Escape did not stop the picture")
    finally:
        shell.close()


ROWS = [
    ("stop: Ctrl-Z while rendering, then fg", stop_and_continue_row("tstp", "rendering")),
    ("stop: Ctrl-Z while waiting, then fg", stop_and_continue_row("tstp", "waiting")),
    ("stop: SIGSTOP while rendering, then fg", stop_and_continue_row("stop", "rendering")),
    ("stop: SIGSTOP while waiting, then fg", stop_and_continue_row("stop", "waiting")),
    ("stop: many stops at random moments", row_many_stops),
    ("keys: Ctrl-S then Escape", row_ctrl_s_then_escape),
]


def main():
    if not os.path.exists("/dev/ptmx"):
        print("SKIP: no pseudo-terminals")
        return 77
    return run_cases(ROWS, "zelvor-jobs-")


if __name__ == "__main__":
    sys.exit(main())
