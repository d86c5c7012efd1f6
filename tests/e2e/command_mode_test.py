#!/usr/bin/env python3
"""Command mode: a script piped in line by line runs each block as its line arrives."""
import os
import subprocess
import sys
import tempfile
import time

zelvor = os.path.abspath(sys.argv[1])


class Output:
    """Standard output read as it comes, without blocking the test forever."""

    def __init__(self, stream):
        self.fd = stream.fileno()
        os.set_blocking(self.fd, False)
        self.data = b""
        self.seen = 0

    def wait_for(self, marker, timeout=30):
        deadline = time.monotonic() + timeout
        while self.data.find(marker, self.seen) < 0:
            if time.monotonic() > deadline:
                raise AssertionError(f"waited for {marker!r}, got {self.data!r}")
            try:
                chunk = os.read(self.fd, 4096)
            except BlockingIOError:
                time.sleep(0.01)
                continue
            if not chunk:
                raise AssertionError(f"output ended before {marker!r}: {self.data!r}")
            self.data += chunk
        self.seen = self.data.find(marker, self.seen) + len(marker)


with tempfile.TemporaryDirectory() as workdir:
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    proc = subprocess.Popen([zelvor], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            cwd=workdir, env=env, start_new_session=True)
    try:
        out = Output(proc.stdout)
        out.wait_for(b"Command mode entered\n")
        # The block runs at its '}', while its line is still open.
        proc.stdin.write(b'cpm { screen(0, 0, 4, 4); save_tga("first.tga"); }')
        proc.stdin.flush()
        out.wait_for(b" seconds\n")
        assert os.path.exists(os.path.join(workdir, "first.tga")), "first block not rendered before the next line"
        proc.stdin.write(b';\nfoo { screen(0, 0, 4, 4); };\n')
        proc.stdin.flush()
        out.wait_for(b" seconds\n")
        proc.stdin.close()
        proc.wait(timeout=30)
        err = proc.stderr.read()
    finally:
        if proc.poll() is None:
            proc.kill()
    assert proc.returncode == 0, proc.returncode
    assert err == b"stdin:2: Warning: Unknown method.\n\nFound 0 errors and 1 warnings..\n", err
    assert out.data.startswith(b"Zelvor v2.0\n\nCommand mode entered\nElapsed: "), out.data
print("1 passed, 0 failed")
