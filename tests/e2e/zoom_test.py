#!/usr/bin/env python3
"""zelvor-zoom for real: 48 frame scripts from 3 keyframes, their windows read
back as the scanner reads them, and the frames rendered one by one, with GNU
parallel on two job slots and with the Slurm array script, byte for byte.

  zoom_test.py ZELVOR [NAME...]
zelvor-zoom is taken from beside ZELVOR. A case whose tool is missing
(parallel, ffmpeg) says so and is skipped.
"""
import filecmp
import math
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from case_runner import Failure, Skip, check, run_named_cases  # noqa: E402,F401

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TIMEOUT = 600

# The whole set, the seahorse valley (28 times deeper), a spiral in it (100
# times deeper again): small pictures, so that 48 frames render in seconds.
KEYFRAMES = """\
lsm { xrange(-2.1, 0.7); yrange(-1.25, 1.25); maxiter(100); screen(0, 0, 96, 72);
      spread_colours(0, 99, 0, 0, 64, 255, 255, 255); };
lsm { xrange(-0.8, -0.7); yrange(0.05, 0.125); maxiter(300); screen(0, 0, 96, 72);
      spread_colours(0, 299, 0, 0, 64, 255, 255, 255); };
cpmarg { xrange(-0.7453, -0.7443); yrange(0.1125, 0.11325); maxiter(600); screen(0, 0, 96, 72);
      spread_colours(0, 599, 255, 255, 0, 0, 0, 128); };
"""
WINDOWS = [(-2.1, 0.7, -1.25, 1.25), (-0.8, -0.7, 0.05, 0.125), (-0.7453, -0.7443, 0.1125, 0.11325)]
FRAMES = 48
AT = [1, 25, 48]  # the keyframes' frames, counted from 1




def batch_env():
    """No window and no terminal: nothing waits for a key."""
    return {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


def run(args, cwd, env=None):
    proc = subprocess.run(args, cwd=cwd, env=env or batch_env(), stdin=subprocess.DEVNULL, capture_output=True,
                          start_new_session=True, timeout=TIMEOUT)
    check(proc.returncode == 0, f"{args} failed with {proc.returncode}: {proc.stdout!r} {proc.stderr!r}")
    return proc


def scan_number(text):
    """What the scanner's number_value gives: the correctly rounded double (strtod)."""
    check(re.fullmatch(r"-?[0-9]+(\.[0-9]+)?", text) is not None, f"{text!r} is no plain fixed-point number")
    return float(text)


def windows_of(path):
    with open(path) as handle:
        text = handle.read()
    x = re.search(r"xrange\(([^,]+), ([^)]+)\)", text)
    y = re.search(r"yrange\(([^,]+), ([^)]+)\)", text)
    limit = re.search(r"maxiter\((\d+)\)", text)
    check(x and y and limit, f"{path} has no window: {text}")
    return tuple(scan_number(v) for v in x.groups() + y.groups()), int(limit.group(1)), text


class Context:
    def __init__(self, zelvor, workdir):
        self.zelvor = zelvor
        self.zoom = os.path.join(os.path.dirname(zelvor), "zelvor-zoom")
        self.workdir = workdir

    def frames(self, folder="frames", extra=()):
        with open(os.path.join(self.workdir, "keys.scr"), "w") as handle:
            handle.write(KEYFRAMES)
        run([self.zoom, *extra, "keys.scr", str(FRAMES), folder], self.workdir)
        return os.path.join(self.workdir, folder)

    def one_by_one(self, folder):
        """The reference: each frame rendered by itself, one after the other."""
        for name in sorted(os.listdir(folder)):
            if name.endswith(".scr"):
                run([self.zelvor, name], folder)
        return pictures(folder)


def pictures(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(".tga"))


def same_pictures(a, b):
    names = pictures(a)
    check(names == pictures(b), f"{names} against {pictures(b)}")
    differing = [n for n in names if not filecmp.cmp(os.path.join(a, n), os.path.join(b, n), shallow=False)]
    check(not differing, f"pictures differ: {differing}")


# --- cases -----------------------------------------------------------------

def case_frames_run_geometrically_between_exact_keyframes(c):
    folder = c.frames()
    names = sorted(os.listdir(folder))
    check(names == [f"{n:04d}.scr" for n in range(1, FRAMES + 1)], names)
    frames = [windows_of(os.path.join(folder, name)) for name in names]
    for k, frame in enumerate(AT):
        window, _, text = frames[frame - 1]
        check(window == WINDOWS[k], f"keyframe {k + 1} came out as {window}")
        check(f'save_tga("{frame:04d}.tga")' in text, text)
    check([frames[f - 1][1] for f in AT] == [100, 300, 600], [f[1] for f in frames])
    for k in range(2):
        first, last = AT[k] - 1, AT[k + 1] - 1
        (ax0, ax1, ay0, ay1), (bx0, bx1, by0, by1) = WINDOWS[k], WINDOWS[k + 1]
        step = ((bx1 - bx0) / (ax1 - ax0)) ** (1 / (last - first))
        step_y = ((by1 - by0) / (ay1 - ay0)) ** (1 / (last - first))
        for f in range(first, last):
            (x0, x1, y0, y1), limit, _ = frames[f]
            (nx0, nx1, ny0, ny1), next_limit, _ = frames[f + 1]
            # The rounding of each end to a double is within a few ulps of the ends.
            tolerance = 8 * math.ulp(max(abs(x0), abs(x1))) / (x1 - x0) + 1e-12
            check(abs((nx1 - nx0) / (x1 - x0) - step) <= tolerance * 2,
                  f"frame {f + 1}: width ratio {(nx1 - nx0) / (x1 - x0)} against {step}")
            tolerance_y = 8 * math.ulp(max(abs(y0), abs(y1))) / (y1 - y0) + 1e-12
            check(abs((ny1 - ny0) / (y1 - y0) - step_y) <= tolerance_y * 2,
                  f"frame {f + 1}: height ratio {(ny1 - ny0) / (y1 - y0)} against {step_y}")
            check(limit <= next_limit, f"frame {f + 1}: maxiter {limit} then {next_limit}")


def case_one_script_of_all_frames(c):
    folder = c.frames(extra=("--script",))
    check(os.listdir(folder) == ["frames.scr"], os.listdir(folder))
    with open(os.path.join(folder, "frames.scr")) as handle:
        text = handle.read()
    saved = re.findall(r'save_tga\("(\d+)\.tga"\)', text)
    check(saved == [f"{n:04d}" for n in range(1, FRAMES + 1)], saved)
    # It renders in one run, every frame into the folder.
    run([c.zelvor, "frames.scr"], folder)
    check(len(pictures(folder)) == FRAMES, pictures(folder))


def case_parallel_gives_the_bytes_of_frames_one_by_one(c):
    if not shutil.which("parallel"):
        raise Skip("GNU parallel is not installed")
    reference = c.frames("reference")
    c.one_by_one(reference)
    folder = c.frames("parallel")
    # As the README has it: two job slots, newest frames first to shuffle the order.
    names = sorted((n for n in os.listdir(folder) if n.endswith(".scr")), reverse=True)
    run(["parallel", "-j2", "--halt", "now,fail=1", c.zelvor, "-b", "{}", ":::", *names], folder)
    same_pictures(reference, folder)


def case_the_slurm_array_script_gives_the_same_bytes(c):
    reference = c.frames("reference")
    c.one_by_one(reference)
    folder = c.frames("slurm")
    script = os.path.join(SOURCE, "examples", "render-frame.slurm")
    # What Slurm does for each task of the array, here from the last to the first.
    for task in range(FRAMES, 0, -1):
        run(["bash", script, folder, c.zelvor], c.workdir, env={**batch_env(), "SLURM_ARRAY_TASK_ID": str(task)})
    same_pictures(reference, folder)
    # Outside an array it refuses rather than guessing a frame.
    proc = subprocess.run(["bash", script, folder, c.zelvor], env=batch_env(), capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=TIMEOUT)
    check(proc.returncode != 0 and b"SLURM_ARRAY_TASK_ID" in proc.stderr, proc)


def case_ffmpeg_reads_the_frames(c):
    if not shutil.which("ffmpeg"):
        raise Skip("ffmpeg is not installed")
    folder = c.frames()
    c.one_by_one(folder)
    # The README's assembly, on the 96x72 frames.
    run(["ffmpeg", "-loglevel", "error", "-framerate", "24", "-i", "%04d.tga", "-c:v", "ffv1", "zoom.mkv"], folder)
    check(os.path.getsize(os.path.join(folder, "zoom.mkv")) > 1000, "no video")


def case_bad_command_lines_and_keyframes_are_refused(c):
    with open(os.path.join(c.workdir, "one.scr"), "w") as handle:
        handle.write("cpm { maxiter(10); };\n")
    with open(os.path.join(c.workdir, "broken.scr"), "w") as handle:
        handle.write("cpm { maxiter(10); }; cpm { xrange(1 2); };\n")
    cases = [
        (["keys.scr", "48"], 2, b"usage: zelvor-zoom"),
        (["keys.scr", "many", "out"], 2, b"FRAMES must be a whole number"),
        (["--speed", "keys.scr", "4", "out"], 2, b"unknown option --speed"),
        (["missing.scr", "4", "out"], 1, b"cannot open missing.scr"),
        (["one.scr", "4", "out"], 1, b"at least two keyframe blocks"),
        (["broken.scr", "4", "out"], 1, b"broken.scr:1: Error: parse error"),
    ]
    for args, status, text in cases:
        proc = subprocess.run([c.zoom, *args], cwd=c.workdir, capture_output=True, stdin=subprocess.DEVNULL,
                              timeout=TIMEOUT)
        check(proc.returncode == status and text in proc.stderr, f"{args}: {proc}")
        check(not os.path.exists(os.path.join(c.workdir, "out")), f"{args} made the folder")


CASES = [value for name, value in sorted(globals().items()) if name.startswith("case_")]


def main():
    zelvor = os.path.abspath(sys.argv[1])
    return run_named_cases(CASES, sys.argv[2:], "zelvor-zoom-", lambda case, workdir: case(Context(zelvor, workdir)))


if __name__ == "__main__":
    sys.exit(main())
