#!/usr/bin/env python3
"""The terminal preview: with standard output on a terminal and no window, a
finished picture is drawn on the terminal (alternate screen) while its key wait
lasts and taken away after the key; ZELVOR_PREVIEW=0 and output that is no
terminal show nothing of it.

  preview_test.py ZELVOR
"""
import fcntl
import os
import resource
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

SCRIPT = 'cpm { maxiter(60); spread_colours(0, 59, 0, 0, 80, 255, 200, 0); screen(0, 0, 160, 120); };\n'
TRUECOLOR = b"\x1b[38;2;"
BLOCKS = tuple(chr(c).encode() for c in range(0x2580, 0x25A0))
ALTERNATE_ON, ALTERNATE_OFF = b"\x1b[?1049h", b"\x1b[?1049l"


def run_on_terminal(zelvor, workdir, extra_env, rows=40, columns=100, address_space=None):
    """Runs the script with a pseudo-terminal as controlling terminal and standard
    output; reads until the picture waits, presses a key, and returns all output."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "ZELVOR_PREVIEW")}
    env.update(extra_env)

    def own_the_terminal():
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        if address_space is not None:
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))

    proc = subprocess.Popen([zelvor, "p.scr"], cwd=workdir, env=env, pass_fds=(slave,), preexec_fn=own_the_terminal,
                            stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE)
    os.close(slave)
    output = bytearray()

    def pump(seconds):
        ready, _, _ = select.select([master], [], [], seconds)
        if ready:
            try:
                output.extend(os.read(master, 65536))
            except OSError:
                return False
        return True

    # The small picture is finished within a fraction of a second: by the time
    # the preview is there, or two seconds have passed, it waits for its key.
    waiting = time.time() + 2
    while ALTERNATE_ON not in output and proc.poll() is None and time.time() < waiting:
        pump(0.1)
    pump(0.3)
    os.write(master, b"x")  # ends the wait after the picture
    deadline = time.time() + 30
    while proc.poll() is None and time.time() < deadline:
        pump(0.2)
    while pump(0.1) and select.select([master], [], [], 0)[0]:
        pass
    os.close(master)
    if proc.poll() is None:
        proc.kill()
        raise SystemExit("FAIL: zelvor did not end after the key")
    return bytes(output), proc.returncode


def main():
    zelvor = os.path.abspath(sys.argv[1])
    with open(zelvor, "rb") as handle:
        if b"libchafa.so" not in handle.read():
            print("SKIP: built without libchafa")
            return 77
    if subprocess.run(["sh", "-c", "ldconfig -p | grep -q libchafa.so.0"]).returncode != 0:
        print("SKIP: libchafa is not installed")
        return 77
    failures = []
    with tempfile.TemporaryDirectory(prefix="zelvor-preview-") as workdir:
        with open(os.path.join(workdir, "p.scr"), "w") as handle:
            handle.write(SCRIPT)
        shown, status = run_on_terminal(zelvor, workdir, {"COLORTERM": "truecolor", "TERM": "xterm-256color"})
        if status != 0:
            failures.append(f"truecolor run ended with {status}")
        if TRUECOLOR not in shown or not any(block in shown for block in BLOCKS):
            failures.append("no truecolor block symbols on the terminal")
        if not (ALTERNATE_ON in shown and shown.rfind(ALTERNATE_OFF) > shown.find(ALTERNATE_ON)):
            failures.append("the preview was not taken away after the key")
        if shown.find(b"Elapsed") < shown.rfind(ALTERNATE_OFF):
            failures.append("the elapsed line came before the preview was taken away")

        off, status = run_on_terminal(zelvor, workdir, {"COLORTERM": "truecolor", "ZELVOR_PREVIEW": "0"})
        if ALTERNATE_ON in off or TRUECOLOR in off:
            failures.append("ZELVOR_PREVIEW=0 still showed a preview")
        if b"Elapsed" not in off:
            failures.append("ZELVOR_PREVIEW=0 run printed no elapsed line")

        # Whatever size the terminal reports, the library gets bounded work: no
        # crash, and the run fits in a fixed address space (not under the
        # sanitizers, which reserve far more than any such limit).
        sanitized = b"__asan_init" in open(zelvor, "rb").read()
        for rows, columns, shows in ((20000, 20000, False), (1, 1, False), (3, 2, True), (3000, 3000, True)):
            shown, status = run_on_terminal(zelvor, workdir, {"COLORTERM": "truecolor", "TERM": "xterm-256color"},
                                            rows, columns, None if sanitized else 512 << 20)
            if status != 0:
                failures.append(f"{columns}x{rows} terminal: the run ended with {status}")
            elif (ALTERNATE_ON in shown) != shows:
                failures.append(f"{columns}x{rows} terminal: preview {'missing' if shows else 'shown'}")

        batch = subprocess.run([zelvor, "p.scr"], cwd=workdir, capture_output=True, start_new_session=True,
                               env=dict(os.environ, COLORTERM="truecolor"), timeout=60)
        if ALTERNATE_ON in batch.stdout or TRUECOLOR in batch.stdout:
            failures.append("a preview went to standard output that is no terminal")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("ok: preview shown and taken away; nothing with ZELVOR_PREVIEW=0 or without a terminal")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
