#!/usr/bin/env python3
"""Fault table: zelvor run as a hostile machine would run it.

Each row deals one fault (a signal at some phase of a picture, too little
memory, a file size limit, a full disk, a broken standard output, an odd
target) and states what must come out: the exit status or the signal that
ended the run, the message, the target's bytes (the old file or the complete
picture, never anything in between), that no temporary is left beside it, and
for the signal rows that the terminal settings are as they were before.

A complete picture is byte for byte the one a run without the fault writes.

  fault_test.py ZELVOR [ROW-PREFIX...]     run every row, or those whose name starts so
"""
import ctypes
import errno
import fcntl
import os
import random
import resource
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_test import STEP_TIMEOUT, Failure, Session, check, run_cases  # noqa: E402

OLD = b"an earlier picture\n"
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}

# Pictures, each named by what the rows need from it.
SLOW = 'cpm { maxiter(800); xrange(-0.8, -0.7); yrange(0.05, 0.15); save_tga("pic.tga"); };\n'  # a second or so
BIG_FILE = 'cpm { maxiter(2); save_tga("pic.tga"); };\n'         # renders at once, 2.3 MB to write
SMALL = 'cpm { screen(0, 0, 64, 48); save_tga("pic.tga"); };\n'
TWO_SMALL = SMALL + 'cpm { screen(0, 0, 32, 32); maxiter(9); save_tga("second.tga"); };\n'
SLOW_THEN_TWO = ('cpm { maxiter(300); save_tga("first.tga"); };\n' + TWO_SMALL)

OUT_LOST = b"Could not write standard output\n"


def sanitized(zelvor):
    with open(zelvor, "rb") as handle:
        return b"__asan_init" in handle.read()


# --- running and checking ----------------------------------------------------

REFERENCE = {}


def reference(zelvor, script):
    """The files a run of `script` without any fault writes: {name: bytes}."""
    if script not in REFERENCE:
        with tempfile.TemporaryDirectory(prefix="zelvor-fault-ref-") as folder:
            proc = run(zelvor, folder, script)
            check(proc.returncode == 0, f"the reference run failed: {proc}")
            REFERENCE[script] = {name: read(os.path.join(folder, name))
                                 for name in os.listdir(folder) if name.endswith(".tga")}
    return REFERENCE[script]


def run(zelvor, folder, script, preexec=None, stdout=subprocess.PIPE, timeout=120):
    with open(os.path.join(folder, "t.scr"), "w") as handle:
        handle.write(script)
    return subprocess.run([zelvor, "t.scr"], cwd=folder, env=ENV, stdout=stdout,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, start_new_session=True,
                          preexec_fn=preexec, timeout=timeout)


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def listing(folder):
    """Every file and link below `folder`, as relative paths."""
    found = set()
    for parent, folders, files in os.walk(folder):
        for name in files + [f for f in folders if os.path.islink(os.path.join(parent, f))]:
            found.add(os.path.relpath(os.path.join(parent, name), folder))
    return found


def expect_files(folder, complete, old=(), others=("t.scr",)):
    """`complete`: {path: bytes} written in full; `old`: paths that still hold OLD;
    nothing else may be there (no temporary, no stray file)."""
    for path, data in complete.items():
        got = read(os.path.join(folder, path)) if os.path.exists(os.path.join(folder, path)) else None
        check(got == data, f"{path}: expected the complete picture ({len(data)} bytes), found "
              f"{'nothing' if got is None else 'the old file' if got == OLD else f'{len(got)} other bytes'}")
    for path in old:
        got = read(os.path.join(folder, path)) if os.path.exists(os.path.join(folder, path)) else None
        check(got == OLD, f"{path}: expected the old file, found "
              f"{'nothing' if got is None else f'{len(got)} other bytes'}")
    expected = set(complete) | set(old) | set(others)
    found = listing(folder)
    check(found == expected, f"left behind: {sorted(found - expected)}, missing: {sorted(expected - found)}")


def expect_exit(proc, status, stderr=b""):
    check(proc.returncode == status and proc.stderr == stderr,
          f"expected status {status} and stderr {stderr!r}, got {proc.returncode} and {proc.stderr!r}")


def put_old(folder, name="pic.tga"):
    with open(os.path.join(folder, name), "wb") as handle:
        handle.write(OLD)


# --- signals x phases ----------------------------------------------------------
#
# Each row: the signal, the phase it arrives in, and whether it ends the run.
#   rendering  the picture is being drawn and the keyboard polled; the old file stays
#   writing    the TGA temporary exists (the run is stopped there with SIGSTOP, the
#              signal sent, and the run continued); the old file stays, the temporary goes
#   waiting    the picture is written and the run waits for a key; the file is complete
#   exiting    the key was pressed and the run is ending; the signal is sent over and
#              over until it has ended: it ends by the signal or with status 0, never by
#              a crash, a hang or a sanitizer report, and the file is complete
# A signal that ends the run must end it by that signal (status -N here), with
# the terminal settings as they were. SIGPIPE and SIGXFSZ are ignored: the run
# goes on to the end. A signal ignored at start (nohup) stays ignored.

ENDING = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGABRT, signal.SIGUSR1,
          signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGIO,
          signal.SIGPWR, signal.SIGSYS, signal.SIGRTMIN, signal.SIGRTMAX]
# The sanitizer runtime handles these itself.
ENDING_UNSANITIZED = [signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE]
IGNORED = [signal.SIGPIPE, signal.SIGXFSZ]
EXIT_ROUNDS = 40
WRITE_ATTEMPTS = 10


def signal_rows(zelvor):
    rows = [(s, "rendering", "ends") for s in ENDING]
    if not sanitized(zelvor):
        rows += [(s, "rendering", "ends") for s in ENDING_UNSANITIZED]
    rows += [(s, "rendering", "ignored") for s in IGNORED]
    rows += [(signal.SIGHUP, "rendering", "ignored at start")]
    rows += [(s, "writing", "ends") for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1,
                                              signal.SIGALRM, signal.SIGXCPU)]
    rows += [(s, "writing", "ignored") for s in IGNORED]
    rows += [(s, "waiting", "ends") for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT,
                                              signal.SIGUSR2, signal.SIGALRM, signal.SIGPROF)]
    rows += [(s, "exiting", "ends") for s in (signal.SIGINT, signal.SIGTERM)]
    return rows


def process_state(pid):
    try:
        with open(f"/proc/{pid}/stat") as handle:
            return handle.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "gone"


class CreationWatch:
    """inotify on a folder: wakes the moment a file is created in it, so that a
    run can be stopped within the few milliseconds its TGA temporary exists."""

    IN_CREATE = 0x100

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        check(self.fd >= 0, "inotify_init1 failed")
        check(self.libc.inotify_add_watch(self.fd, folder.encode(), self.IN_CREATE) >= 0, "inotify_add_watch failed")

    def created(self, timeout):
        """Names created since the last call, waiting up to `timeout` for the first."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        names = []
        if ready:
            data = os.read(self.fd, 65536)
            while data:
                length = struct.unpack_from("iIII", data)[3]
                names.append(data[16:16 + length].rstrip(b"\0").decode())
                data = data[16 + length:]
        return names

    def close(self):
        os.close(self.fd)


def stop_while_writing(s, folder, watch):
    """Stops the run while the temporary of pic.tga exists; False when the write slipped by."""
    deadline = time.monotonic() + STEP_TIMEOUT
    while time.monotonic() < deadline and s.alive():
        if any(name.startswith("pic.tga.") for name in watch.created(0.05)):
            os.kill(s.proc.pid, signal.SIGSTOP)
            while process_state(s.proc.pid) not in ("T", "t", "gone", "Z"):
                time.sleep(0.001)
            if any(name.startswith("pic.tga.") for name in os.listdir(folder)):
                return True
            os.kill(s.proc.pid, signal.SIGCONT)
            return False
    raise Failure(f"no temporary appeared; {s.describe()}")


def signal_row(zelvor, folder, number, phase, outcome):
    name = signal.Signals(number).name
    script = {"rendering": SLOW, "writing": BIG_FILE}.get(phase, SMALL)
    complete = reference(zelvor, script)
    endings = {}
    for attempt in range(EXIT_ROUNDS if phase == "exiting" else WRITE_ATTEMPTS if phase == "writing" else 1):
        for entry in os.listdir(folder):
            os.unlink(os.path.join(folder, entry))
        put_old(folder)
        with open(os.path.join(folder, "t.scr"), "w") as handle:
            handle.write(script)
        previous = signal.signal(number, signal.SIG_IGN) if outcome == "ignored at start" else None
        watch = CreationWatch(folder) if phase == "writing" else None
        try:
            s = Session(zelvor, folder, ["t.scr"])
        finally:
            if previous is not None:
                signal.signal(number, previous)
        try:
            if phase == "rendering":
                s.wait_until("the picture to poll the keyboard", s.raw)
            elif phase == "writing":
                if not stop_while_writing(s, folder, watch):
                    s.wait_until("the picture", lambda: os.path.exists(os.path.join(folder, "pic.tga")) and
                                 read(os.path.join(folder, "pic.tga")) != OLD)
                    s.type(b" ")
                    s.finish()
                    continue  # the write was over before the run could be stopped: again
            elif phase in ("waiting", "exiting"):
                s.wait_until("the picture", lambda: read(os.path.join(folder, "pic.tga")) != OLD)
            if phase == "waiting":
                check(s.proves_waiting(), f"the picture did not wait for a key; {s.describe()}")
            if phase == "exiting":
                s.type(b" ")
                # The key ends the wait; printing the elapsed line and exiting take about
                # a millisecond. Starting at a random point of that, the signals reach
                # the run in every part of its ending, its exit handlers and destructors too.
                time.sleep(random.random() * 0.002)
                deadline = time.monotonic() + 10
                while s.alive() and time.monotonic() < deadline:
                    try:
                        os.kill(s.proc.pid, number)
                    except ProcessLookupError:
                        break
            else:
                os.kill(s.proc.pid, number)
            if phase == "writing":
                os.kill(s.proc.pid, signal.SIGCONT)
            if outcome == "ends" and phase != "exiting":
                got = s.finish()
                check(got == -number, f"{name} while {phase}: status {got}, expected {-number}; {s.describe()}")
            elif outcome == "ends":
                got = s.finish(timeout=10)
                check(got in (0, -number), f"{name} while exiting: status {got}; {s.describe()}")
                endings[got] = endings.get(got, 0) + 1
            else:
                s.wait_until("the picture or the end", lambda: not s.alive() or
                             read(os.path.join(folder, "pic.tga")) != OLD)
                check(s.alive(), f"{name} ({outcome}) while {phase} ended the run; {s.describe()}")
                s.type(b" ")
                got = s.finish()
                check(got == 0, f"{name} ({outcome}) while {phase}: status {got}, expected 0; {s.describe()}")
            check(s.stderr == b"", f"{name} while {phase}: stderr {s.stderr!r}")
            check(s.settings_restored(), f"{name} while {phase}: terminal settings not restored")
            if outcome == "ends" and phase in ("rendering", "writing"):
                expect_files(folder, {}, old=["pic.tga"])
            else:
                expect_files(folder, complete)
        finally:
            s.close()
            if watch:
                watch.close()
        if phase == "writing":
            return f"stopped in the write at attempt {attempt + 1}"
        if phase != "exiting":
            return None
    if phase == "exiting":
        return ", ".join(f"{count} ended {'with 0' if got == 0 else 'by the signal'}" for got, count in endings.items())
    if phase == "writing":
        raise Failure("every write was over before the run could be stopped")


class PreviewSession(Session):
    """A Session whose standard output is the terminal too, as in an interactive
    shell, so that a finished picture is previewed on the alternate screen."""

    def __init__(self, zelvor, workdir, args):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
        self.before = termios.tcgetattr(self.slave)
        env = {k: v for k, v in ENV.items() if k != "ZELVOR_PREVIEW"}
        env["TERM"] = "xterm-256color"
        slave = self.slave

        def own_the_terminal():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen([zelvor] + args, cwd=workdir, env=env, pass_fds=(slave,),
                                     preexec_fn=own_the_terminal, stdin=subprocess.DEVNULL, stdout=slave,
                                     stderr=subprocess.PIPE)
        self.out = {self.proc.stderr.fileno(): bytearray(), self.master: bytearray()}
        self.open_fds = set(self.out)
        self.workdir = workdir

    @property
    def stdout(self):
        return bytes(self.out[self.master])

    def close(self):
        if self.alive():
            self.proc.kill()
            self.proc.wait()
        self.proc.stderr.close()
        os.close(self.master)
        os.close(self.slave)


ENTER_ALTERNATE, LEAVE_ALTERNATE = b"\x1b[?1049h", b"\x1b[?1049l"


def preview_row(number):
    def row(zelvor, folder):
        put_old(folder)
        with open(os.path.join(folder, "t.scr"), "w") as handle:
            handle.write(SMALL)
        s = PreviewSession(zelvor, folder, ["t.scr"])
        try:
            s.wait_until("the picture", lambda: read(os.path.join(folder, "pic.tga")) != OLD)
            check(s.proves_waiting(), f"the picture did not wait for a key; {s.describe()}")
            if ENTER_ALTERNATE not in s.stdout:
                s.type(b" ")
                s.finish()
                return "skipped: this build shows no terminal preview"
            os.kill(s.proc.pid, number)
            got = s.finish()
            check(got == -number, f"status {got}, expected {-number}; {s.describe()}")
            check(s.stdout.rfind(LEAVE_ALTERNATE) > s.stdout.rfind(ENTER_ALTERNATE),
                  "the terminal was left on the alternate screen")
            check(s.settings_restored(), "terminal settings not restored")
            expect_files(folder, reference(zelvor, SMALL))
        finally:
            s.close()
    row.__doc__ = "A signal while a finished picture is previewed on the terminal's alternate screen."
    return row


# --- memory, file size, full disk ----------------------------------------------

def limited_address_space(kib):
    def preexec():
        resource.setrlimit(resource.RLIMIT_AS, (kib * 1024, kib * 1024))
    return preexec


def row_address_space_sweep(zelvor, folder):
    """RLIMIT_AS from a little more than the run needs down to where the program
    cannot even be loaded, a page at a time: each run either succeeds or ends with
    the fatal "Out of memory" and status 1, keeping the old file."""
    if sanitized(zelvor):
        return "skipped: the sanitizer runtime needs far more address space than any limit here"
    complete = reference(zelvor, SMALL)

    def attempt(kib):
        for entry in os.listdir(folder):
            os.unlink(os.path.join(folder, entry))
        put_old(folder)
        return run(zelvor, folder, SMALL, preexec=limited_address_space(kib), timeout=60)

    def succeeds(kib):
        proc = attempt(kib)
        return proc.returncode == 0 and read(os.path.join(folder, "pic.tga")) == complete["pic.tga"]

    low, high = 1024, 1 << 20  # KiB
    check(succeeds(high), "no run succeeds even with 1 GiB of address space")
    while high - low > 4:
        middle = (low + high) // 2
        if succeeds(middle):
            high = middle
        else:
            low = middle
    outcomes = {"success": 0, "out of memory": 0}
    # The run's video memory (2 MiB) is taken after the program has started, so
    # the limits at which it starts but runs out reach that far below.
    for kib in range(high + 64, high - 8 * 450, -8):
        proc = attempt(kib)
        # Below some limit the dynamic loader cannot set the program up: it never ran. The
        # loader ends with status 127 (zelvor never does), or glibc dies in its own start
        # before main has printed anything.
        if proc.returncode == 127 or (proc.returncode < 0 and proc.stdout == b"" and proc.stderr == b""):
            break
        if proc.returncode == 0:
            check(proc.stderr == b"", f"{kib} KiB: status 0 with stderr {proc.stderr!r}")
            expect_files(folder, complete)
            outcomes["success"] += 1
        else:
            check(proc.returncode == 1 and proc.stderr.endswith(b"Error: Out of memory\n") and
                  proc.stderr.count(b"\n") == 1,
                  f"{kib} KiB: expected status 1 and the out-of-memory message, got {proc.returncode} "
                  f"and {proc.stderr!r}")
            expect_files(folder, {}, old=["pic.tga"])
            outcomes["out of memory"] += 1
    else:
        raise Failure("the loader still started the program 3.6 MB below the limit a run needs")
    check(outcomes["out of memory"] > 0, f"no limit ended in the out-of-memory message: {outcomes}")
    return f"from {high + 64} KiB down: {outcomes['success']} succeeded, {outcomes['out of memory']} out of memory"


def row_file_size_limit(zelvor, folder):
    """RLIMIT_FSIZE below the picture's size, SIGXFSZ left at its default: the write
    fails and says so; the old file stays and the script stops there."""
    put_old(folder)

    def preexec():
        resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))
    proc = run(zelvor, folder, BIG_FILE + SMALL.replace("pic.tga", "never.tga"), preexec=preexec)
    expect_exit(proc, 1, b"t.scr:1: Error: Could not write pic.tga\n")
    check(b"Elapsed" not in proc.stdout, f"no elapsed line expected: {proc.stdout!r}")
    expect_files(folder, {}, old=["pic.tga"])


TMPFS_ROWS = {
    # name: (mount options, fill, expected stderr)
    "full": ("size=512k", "bytes", b"t.scr:1: Error: Could not write pic.tga\n"),
    "no inodes": ("size=8m,nr_inodes=16", "inodes", b"t.scr:1: Error: Could not open pic.tga for output\n"),
}


def tmpfs_inside(zelvor, which):
    """Runs in a private mount namespace (see row_full_filesystem); prints the outcome."""
    options, fill, stderr = TMPFS_ROWS[which]
    folder = tempfile.mkdtemp(prefix="zelvor-fault-tmpfs-")
    try:
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", folder], capture_output=True)
        if mounted.returncode != 0:
            print(f"SKIP: cannot mount a tmpfs: {mounted.stderr.decode().strip()}")
            return 77
        put_old(folder)
        with open(os.path.join(folder, "t.scr"), "w") as handle:
            handle.write(BIG_FILE)
        others = {"t.scr"}
        if fill == "inodes":
            for n in range(1000):
                try:
                    open(os.path.join(folder, f"filler{n}"), "wb").close()
                    others.add(f"filler{n}")
                except OSError as error:
                    check(error.errno == errno.ENOSPC, f"filling the inodes: {error}")
                    break
        proc = run(zelvor, folder, BIG_FILE)
        expect_exit(proc, 1, stderr)
        expect_files(folder, {}, old=["pic.tga"], others=others)
        print("ok")
        return 0
    except Failure as failure:
        print(f"FAIL {failure}")
        return 1
    finally:
        subprocess.run(["umount", folder], capture_output=True)
        os.rmdir(folder)


def tmpfs_row(which):
    def row(zelvor, folder):
        if not shutil.which("unshare"):
            return "skipped: no unshare"
        proc = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable,
                               os.path.abspath(__file__), zelvor, "--tmpfs", which],
                              capture_output=True, timeout=120)
        text = proc.stdout.decode().strip()
        if proc.returncode == 77 or (proc.returncode != 0 and not text.startswith("FAIL")):
            return "skipped: " + (text or proc.stderr.decode().strip())[:120]
        check(proc.returncode == 0, text)
    row.__doc__ = f"A tmpfs with {which}: " + ("the write fails, the old file stays." if which == "full" else
                                               "no temporary can be made; the old file is not overwritten "
                                               "in place on a full disk, it stays.")
    return row


# --- durable replacement -----------------------------------------------------------
#
# A picture reaches the disk before its name points at it, and the rename lasts:
# the temporary is written, synced, closed and renamed over the target, and the
# folder is synced. A sync that fails is a failed write: the old file stays.

TRACED = ("openat", "write", "fsync", "fdatasync", "close", "rename", "renameat", "renameat2")


def sync_events(log, folder_name="."):
    """The temporary's life as the trace shows it: write, fsync, close, rename,
    folder fsync (consecutive writes as one)."""
    import re
    call = re.compile(r'^(?:\d+ +)?(\w+)\((.*)\) += (-?\d+)')
    temporary = temporary_fd = folder_fd = None
    events = []
    for line in log.splitlines():
        match = call.match(line)
        if not match:
            continue
        name, arguments, result = match.group(1), match.group(2), int(match.group(3))
        if name == "openat" and '"pic.tga.' in arguments and result >= 0:
            temporary, temporary_fd = arguments.split('"')[1], result
        elif name == "openat" and f'"{folder_name}"' in arguments and "O_DIRECTORY" in arguments and temporary:
            folder_fd = result
        elif name in ("write", "fsync", "fdatasync", "close") and temporary_fd is not None and \
                arguments.split(",")[0] == str(temporary_fd):
            event = name
            if not events or events[-1] != event:
                events.append(event)
            if name == "close":
                temporary_fd = None
        elif name.startswith("rename") and temporary and temporary in arguments and '"pic.tga"' in arguments:
            events.append("rename")
        elif name in ("fsync", "fdatasync") and folder_fd is not None and arguments == str(folder_fd):
            events.append("folder " + name)
            folder_fd = None
    return events


def row_sync_order(zelvor, folder):
    """Write, fsync, close, rename, folder fsync: the order that keeps either picture."""
    strace = shutil.which("strace")
    if strace is None:
        return "skipped: strace is not installed"
    complete = reference(zelvor, SMALL)
    put_old(folder)
    with open(os.path.join(folder, "t.scr"), "w") as handle:
        handle.write(SMALL)
    log = os.path.join(os.path.dirname(folder), os.path.basename(folder) + ".trace")
    try:
        proc = subprocess.run([strace, "-f", "-qq", "-o", log, "-e", "trace=" + ",".join(TRACED), zelvor, "t.scr"],
                              cwd=folder, env=ENV, capture_output=True, stdin=subprocess.DEVNULL,
                              start_new_session=True, timeout=120)
        if proc.returncode != 0 and b"ptrace" in proc.stderr:
            return "skipped: tracing is not allowed here"
        expect_exit(proc, 0)
        with open(log) as handle:
            events = sync_events(handle.read())
    finally:
        if os.path.exists(log):
            os.unlink(log)
    check(events == ["write", "fsync", "close", "rename", "folder fsync"], f"system calls in this order: {events}")
    expect_files(folder, complete)


SYNC_FAILS = r"""
#include <errno.h>
/* Every sync fails as a disk with an I/O error would make it. */
int fsync(int fd) { (void)fd; errno = EIO; return -1; }
int fdatasync(int fd) { (void)fd; errno = EIO; return -1; }
"""


def row_sync_fails(zelvor, folder):
    """A sync that fails: "Could not write", status 1, the old file kept, no temporary."""
    compiler = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if compiler is None:
        return "skipped: no C compiler to build the failing sync"
    if sanitized(zelvor):
        return "skipped: the sanitizer runtime must be loaded first"
    library = os.path.join(os.path.dirname(folder), os.path.basename(folder) + "-syncfail.so")
    source = library[:-3] + ".c"
    with open(source, "w") as handle:
        handle.write(SYNC_FAILS)
    try:
        built = subprocess.run([compiler, "-shared", "-fPIC", "-o", library, source], capture_output=True)
        check(built.returncode == 0, f"building the failing sync: {built.stderr.decode()}")
        put_old(folder)
        with open(os.path.join(folder, "t.scr"), "w") as handle:
            handle.write(SMALL)
        proc = subprocess.run([zelvor, "t.scr"], cwd=folder, env=dict(ENV, LD_PRELOAD=library),
                              capture_output=True, stdin=subprocess.DEVNULL, start_new_session=True, timeout=120)
        expect_exit(proc, 1, b"t.scr:1: Error: Could not write pic.tga\n")
        expect_files(folder, {}, old=["pic.tga"])
    finally:
        for path in (library, source):
            if os.path.exists(path):
                os.unlink(path)


# --- standard output -------------------------------------------------------------
#
# A write error on standard output is reported once, at the end, as a plain line
# on standard error, and the run ends with status 1; every picture is still
# rendered and written. SIGPIPE does not end the run.

def stdout_row(how):
    def row(zelvor, folder):
        # The reader that goes must be gone before the first elapsed line: a slow first picture.
        script = SLOW_THEN_TWO if how == "reader gone" else TWO_SMALL
        complete = reference(zelvor, script)
        if how == "/dev/full":
            with open("/dev/full", "wb") as full:
                proc = run(zelvor, folder, script, stdout=full)
        elif how == "closed":
            proc = run(zelvor, folder, script, stdout=None, preexec=lambda: os.close(1))
        elif how == "closed, script on stdin":
            with open(os.path.join(folder, "t.scr"), "w") as handle:
                handle.write(script)
            with open(os.path.join(folder, "t.scr"), "rb") as script_input:
                proc = subprocess.run([zelvor], cwd=folder, env=ENV, stdin=script_input, stderr=subprocess.PIPE,
                                      start_new_session=True, preexec_fn=lambda: os.close(1), timeout=120)
        elif how == "pipe closed":
            reader, writer = os.pipe()
            os.close(reader)
            try:
                proc = run(zelvor, folder, script, stdout=writer)
            finally:
                os.close(writer)
        else:  # reader gone: a reader that takes one byte and goes (| head -c 1)
            with open(os.path.join(folder, "t.scr"), "w") as handle:
                handle.write(script)
            child = subprocess.Popen([zelvor, "t.scr"], cwd=folder, env=ENV, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, start_new_session=True)
            check(child.stdout.read(1) == b"Z", "the banner expected first")
            child.stdout.close()
            stderr = child.stderr.read()
            child.wait(timeout=120)
            proc = subprocess.CompletedProcess(child.args, child.returncode, None, stderr)
        expect_exit(proc, 1, OUT_LOST)
        expect_files(folder, complete)
    row.__doc__ = f"Standard output {how}: every picture written, the loss reported once, status 1."
    return row


def row_closed_stderr_with_a_fatal_error(zelvor, folder):
    """Standard error closed and a fatal error: status 1; the diagnostics are lost,
    but none lands in a picture (the complete picture is byte for byte right)."""
    script = SMALL + 'cpm { screen(0, 0, 2, 2); save_tga("adir.tga"); };\n'
    complete = reference(zelvor, SMALL)
    os.mkdir(os.path.join(folder, "adir.tga"))
    with open(os.path.join(folder, "t.scr"), "w") as handle:
        handle.write(script)
    proc = subprocess.run([zelvor, "t.scr"], cwd=folder, env=ENV, stdout=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, start_new_session=True, preexec_fn=lambda: os.close(2),
                          timeout=120)
    check(proc.returncode == 1, f"status {proc.returncode}, expected 1")
    expect_files(folder, complete)


# --- targets ---------------------------------------------------------------------

def row_symlink_relative(zelvor, folder):
    """pic.tga -> real/pic.tga: the real file is replaced, the link stays a link."""
    complete = reference(zelvor, SMALL)["pic.tga"]
    os.mkdir(os.path.join(folder, "real"))
    put_old(folder, "real/pic.tga")
    os.symlink("real/pic.tga", os.path.join(folder, "pic.tga"))
    expect_exit(run(zelvor, folder, SMALL), 0)
    link = os.path.join(folder, "pic.tga")
    check(os.path.islink(link) and os.readlink(link) == "real/pic.tga", "the link was replaced")
    expect_files(folder, {"real/pic.tga": complete}, others=("t.scr", "pic.tga"))


def row_symlink_chain_to_nothing(zelvor, folder):
    """pic.tga -> /abs/hop.tga -> real/new.tga (not there yet): the file is made at the
    end of the chain, both links stay."""
    complete = reference(zelvor, SMALL)["pic.tga"]
    os.mkdir(os.path.join(folder, "real"))
    os.symlink("real/new.tga", os.path.join(folder, "hop.tga"))
    os.symlink(os.path.join(folder, "hop.tga"), os.path.join(folder, "pic.tga"))
    expect_exit(run(zelvor, folder, SMALL), 0)
    check(os.path.islink(os.path.join(folder, "pic.tga")) and os.path.islink(os.path.join(folder, "hop.tga")),
          "a link was replaced")
    expect_files(folder, {"real/new.tga": complete}, others=("t.scr", "pic.tga", "hop.tga"))


def row_mode_kept(zelvor, folder):
    """An existing pic.tga with mode 600 is replaced and keeps mode 600."""
    complete = reference(zelvor, SMALL)
    put_old(folder)
    os.chmod(os.path.join(folder, "pic.tga"), 0o600)
    expect_exit(run(zelvor, folder, SMALL), 0)
    mode = os.stat(os.path.join(folder, "pic.tga")).st_mode & 0o7777
    check(mode == 0o600, f"mode {mode:o}, expected 600")
    expect_files(folder, complete)


def row_fifo_written_to(zelvor, folder):
    """pic.tga is a named pipe: the picture goes into it and it stays a pipe."""
    complete = reference(zelvor, SMALL)["pic.tga"]
    fifo = os.path.join(folder, "pic.tga")
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(read(fifo)), daemon=True)
    reader.start()
    expect_exit(run(zelvor, folder, SMALL), 0)
    reader.join(STEP_TIMEOUT)
    check(received == [complete], f"the pipe carried {[len(r) for r in received]} bytes, "
          f"expected {len(complete)}")
    check(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the pipe was replaced")
    expect_files(folder, {}, others=("t.scr", "pic.tga"))


def as_somebody_else():
    """Root passes every permission check: the run drops to nobody for the folder rows."""
    if os.geteuid() == 0:
        os.setgroups([])
        os.setresgid(65534, 65534, 65534)
        os.setresuid(65534, 65534, 65534)


def read_only_folder_row(exists):
    def row(zelvor, folder):
        complete = reference(zelvor, SMALL)
        own = os.path.join(folder, "zelvor")
        shutil.copy(zelvor, own)  # reachable for nobody
        with open(os.path.join(folder, "t.scr"), "w") as handle:
            handle.write(SMALL)
        if exists:
            put_old(folder)
            os.chmod(os.path.join(folder, "pic.tga"), 0o666)
        os.chmod(folder, 0o555)
        try:
            proc = subprocess.run([own, "t.scr"], cwd=folder, env=ENV, capture_output=True,
                                  stdin=subprocess.DEVNULL, start_new_session=True, preexec_fn=as_somebody_else,
                                  timeout=120)
        finally:
            os.chmod(folder, 0o755)
        if exists:  # written in place: no temporary can be made there
            expect_exit(proc, 0)
            expect_files(folder, complete, others=("t.scr", "zelvor"))
        else:
            expect_exit(proc, 1, b"t.scr:1: Error: Could not open pic.tga for output\n")
            expect_files(folder, {}, others=("t.scr", "zelvor"))
    row.__doc__ = ("A writable pic.tga in a read-only folder is overwritten in place." if exists else
                   "A new pic.tga in a read-only folder cannot be created: the fatal message.")
    return row


def long_name_row(length, exists):
    def row(zelvor, folder):
        name = "a" * (length - 4) + ".tga"
        script = SMALL.replace("pic.tga", name)
        if exists:
            put_old(folder, name)
        proc = run(zelvor, folder, script)
        if length <= 255:
            expect_exit(proc, 0)
            expect_files(folder, {name: reference(zelvor, SMALL)["pic.tga"]})
        else:
            expect_exit(proc, 1, f"t.scr:1: Error: Could not open {name} for output\n".encode())
            expect_files(folder, {})
    row.__doc__ = (f"A target name of {length} characters{' over an existing file' if exists else ''}: "
                   + ("written, no temporary left." if length <= 255 else "longer than the folder takes."))
    return row


# --- the table -------------------------------------------------------------------

def rows(zelvor):
    table = []
    for number, phase, outcome in signal_rows(zelvor):
        name = f"signal {signal.Signals(number).name} while {phase}" + (f" ({outcome})" if outcome != "ends" else "")
        table.append((name, lambda z, f, n=number, p=phase, o=outcome: signal_row(z, f, n, p, o)))
    table += [(f"signal {signal.Signals(n).name} while previewing", preview_row(n))
              for n in (signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1)]
    table += [
        ("memory: RLIMIT_AS sweep", row_address_space_sweep),
        ("file size: RLIMIT_FSIZE", row_file_size_limit),
        ("disk: full tmpfs", tmpfs_row("full")),
        ("disk: tmpfs without free inodes", tmpfs_row("no inodes")),
        ("durable: write, sync, rename, folder sync", row_sync_order),
        ("durable: a failing sync keeps the old file", row_sync_fails),
        ("stdout: /dev/full", stdout_row("/dev/full")),
        ("stdout: closed", stdout_row("closed")),
        ("stdout: closed, script on stdin", stdout_row("closed, script on stdin")),
        ("stdout: pipe closed before start", stdout_row("pipe closed")),
        ("stdout: reader exits after one byte", stdout_row("reader gone")),
        ("stderr: closed, fatal error", row_closed_stderr_with_a_fatal_error),
        ("target: symlink", row_symlink_relative),
        ("target: symlink chain to nothing yet", row_symlink_chain_to_nothing),
        ("target: mode 600 kept", row_mode_kept),
        ("target: named pipe", row_fifo_written_to),
        ("target: writable file in a read-only folder", read_only_folder_row(True)),
        ("target: new file in a read-only folder", read_only_folder_row(False)),
        ("target: name of 249 characters", long_name_row(249, False)),
        ("target: name of 255 characters", long_name_row(255, False)),
        ("target: name of 255 characters, existing", long_name_row(255, True)),
        ("target: name of 256 characters", long_name_row(256, False)),
    ]
    return table


def main():
    zelvor = os.path.abspath(sys.argv[1])
    if sys.argv[2:3] == ["--tmpfs"]:
        return tmpfs_inside(zelvor, sys.argv[3])
    if not os.path.exists("/dev/ptmx") or not os.path.exists("/dev/full"):
        print("SKIP: no pseudo-terminals or no /dev/full")
        return 77
    # SIGQUIT, SIGABRT and others dump core by default: none in the work folders.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    return run_cases(rows(zelvor), "zelvor-fault-")


if __name__ == "__main__":
    sys.exit(main())
