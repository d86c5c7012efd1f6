#!/usr/bin/env python3
"""A terminal nobody reads: the progress rows, prompts and preview never hold the run.

The test fills the pseudo-terminal's buffer first, as hours of output nobody
read would, and reads nothing until the run is over; it only types the key
each finished picture waits for. Standard output (the elapsed lines) goes to
a file: a program's standard output on a terminal that is not read blocks, as
any program's does.

  unread_terminal_test.py ZELVOR [ROW-PREFIX...]
"""
import fcntl
import os
import select
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_test import check, run_cases  # noqa: E402

PICTURES = 20
# Each picture draws its progress rows for a good part of a second.
SCRIPT = "".join(f'cpm {{ maxiter(3000); xrange(-0.8, -0.7); yrange(0.05, 0.15); screen(0, 0, 160, 120); '
                 f'save_tga("p{n:02d}.tga"); }};\n' for n in range(PICTURES))
ON_TIME = 15  # seconds from one key to the next picture; each takes well under one


def fill(fd):
    """Writes into the terminal until it takes no more; returns how much it took."""
    flags = fcntl.fcntl(fd, fcntl.F_GETFL)
    fcntl.fcntl(fd, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    taken = 0
    try:
        while True:
            taken += os.write(fd, b"x" * 512)
    except BlockingIOError:
        pass
    fcntl.fcntl(fd, fcntl.F_SETFL, flags)
    return taken


def start(zelvor, folder, args, stdout_on_terminal, env_extra, room=0):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 100, 0, 0))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "ZELVOR_PREVIEW")}
    env.update(env_extra)
    out = open(os.path.join(folder, "out"), "wb")

    def own_the_terminal():
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

    check(fill(slave) > 0, "the terminal took nothing")
    while room > 0:  # room for a few lines, not for a picture
        ready, _, _ = select.select([master], [], [], 1)
        check(ready, "the filled terminal gives nothing back")
        room -= len(os.read(master, min(room, 512)))
    proc = subprocess.Popen([zelvor] + args, cwd=folder, env=env, pass_fds=(slave,), preexec_fn=own_the_terminal,
                            stdin=subprocess.DEVNULL, stdout=slave if stdout_on_terminal else out,
                            stderr=out if stdout_on_terminal else slave)
    out.close()
    return proc, master, slave


def stop(proc, master, slave):
    """Ends a run still going and lets go of its terminal."""
    if proc.poll() is None:
        proc.kill()
        proc.wait()
    os.close(master)
    os.close(slave)


def drain(master, proc, timeout=60):
    """Reads the terminal until the run is over."""
    deadline = time.monotonic() + timeout
    while proc.poll() is None and time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                os.read(master, 65536)
            except OSError:
                pass
    check(proc.poll() is not None, "the run did not end once the terminal was read")
    return proc.returncode


def row_progress_and_prompts(zelvor, folder):
    """-v on a terminal that is not read: every picture is drawn and written on time."""
    with open(os.path.join(folder, "t.scr"), "w") as handle:
        handle.write(SCRIPT)
    proc, master, slave = start(zelvor, folder, ["-v", "t.scr"], False, {"ZELVOR_PREVIEW": "0"})
    try:
        for n in range(PICTURES):
            name = os.path.join(folder, f"p{n:02d}.tga")
            deadline = time.monotonic() + ON_TIME
            while not os.path.exists(name):
                check(proc.poll() is None, f"the run ended before picture {n}")
                check(time.monotonic() < deadline, f"picture {n} was not written within {ON_TIME} s: the run stands "
                      "still on the terminal")
                time.sleep(0.02)
            time.sleep(0.05)
            os.write(master, b" ")  # the key the finished picture waits for
        check(drain(master, proc) == 0, f"status {proc.returncode}")
    finally:
        stop(proc, master, slave)
    with open(os.path.join(folder, "out"), "rb") as handle:
        elapsed = handle.read().count(b"Elapsed:")
    check(elapsed == PICTURES, f"{elapsed} elapsed lines")


def row_preview(zelvor, folder):
    """The preview on a terminal that is not read is given up, and the key wait goes on."""
    with open(zelvor, "rb") as handle:
        if b"libchafa.so" not in handle.read():
            return "skipped: built without libchafa"
    if subprocess.run(["sh", "-c", "ldconfig -p | grep -q libchafa.so.0"]).returncode != 0:
        return "skipped: libchafa is not installed"
    with open(os.path.join(folder, "t.scr"), "w") as handle:
        handle.write('cpm { screen(0, 0, 160, 120); save_tga("p.tga"); };\n')
    # Room for the banner, not for the picture.
    proc, master, slave = start(zelvor, folder, ["t.scr"], True, {"TERM": "xterm-256color"}, room=1024)
    try:
        deadline = time.monotonic() + ON_TIME
        while not os.path.exists(os.path.join(folder, "p.tga")):
            check(time.monotonic() < deadline, "the picture was not written")
            time.sleep(0.02)
        # The preview waits a second at most for the terminal, then the run waits for its key.
        deadline = time.monotonic() + ON_TIME
        while termios.tcgetattr(slave)[3] & termios.ICANON or time.monotonic() < deadline - ON_TIME + 1.5:
            check(time.monotonic() < deadline, "the run does not wait for its key: it stands still on the preview")
            time.sleep(0.02)
        os.write(master, b" ")
        check(drain(master, proc) == 0, f"status {proc.returncode}")
    finally:
        stop(proc, master, slave)


ROWS = [
    ("unread terminal: -v, 20 pictures", row_progress_and_prompts),
    ("unread terminal: the preview", row_preview),
]


def main():
    if not os.path.exists("/dev/ptmx"):
        print("SKIP: no pseudo-terminals")
        return 77
    return run_cases(ROWS, "zelvor-unread-")


if __name__ == "__main__":
    sys.exit(main())
