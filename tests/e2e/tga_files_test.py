#!/usr/bin/env python3
"""TGA files: a standard reader accepts them, and a failed write keeps the earlier file."""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

zelvor = os.path.abspath(sys.argv[1])
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
passed = skipped = 0


def run(workdir, script, preexec=None):
    with open(os.path.join(workdir, "t.scr"), "w") as handle:
        handle.write(script)
    return subprocess.run([zelvor, "t.scr"], capture_output=True, cwd=workdir, env=env,
                          start_new_session=True, timeout=120, preexec_fn=preexec)


with tempfile.TemporaryDirectory() as workdir:
    # A standard decoder reads the file without complaint and finds the stated size.
    if shutil.which("tgatoppm"):
        proc = run(workdir, 'cpm { screen(100, 50, 612, 434); save_tga("a.tga"); };\n')
        assert proc.returncode == 0, proc
        decoded = subprocess.run(["tgatoppm", os.path.join(workdir, "a.tga")], capture_output=True)
        assert decoded.returncode == 0, decoded.stderr
        assert decoded.stdout.startswith(b"P6\n512 384\n255\n"), decoded.stdout[:20]
        assert len(decoded.stdout) == len(b"P6\n512 384\n255\n") + 512 * 384 * 3
        passed += 1
    else:
        print("SKIP: no TGA decoder (tgatoppm from netpbm) installed")
        skipped += 1

with tempfile.TemporaryDirectory() as workdir:
    # A write that fails (here: over the file size limit) is a fatal error naming
    # the file, and the earlier file of that name stays as it was.
    previous = b"an earlier picture\n"
    with open(os.path.join(workdir, "big.tga"), "wb") as handle:
        handle.write(previous)

    def limit_file_size():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))

    proc = run(workdir, 'cpm { save_tga("big.tga"); };\ncpm { save_tga("never.tga"); };\n', limit_file_size)
    assert proc.returncode == 1, proc
    assert proc.stderr == b"t.scr:1: Error: Could not write big.tga\n", proc.stderr
    assert b"Elapsed" not in proc.stdout, proc.stdout
    assert open(os.path.join(workdir, "big.tga"), "rb").read() == previous
    assert sorted(os.listdir(workdir)) == ["big.tga", "t.scr"], os.listdir(workdir)
    passed += 1

print(f"{passed} passed, 0 failed, {skipped} skipped")
