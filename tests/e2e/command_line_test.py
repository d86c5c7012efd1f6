#!/usr/bin/env python3
"""The command line's additions: -b combined with the other letters, --help and
--version, and every other --name still naming a script.

Without a terminal, -b changes nothing: each row runs the same script with and
without it and compares standard output, standard error, status and files.
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_case import ELAPSED, files_text, run  # noqa: E402

zelvor = os.path.abspath(sys.argv[1])

SCRIPT = (b'cpm { screen(0, 0, 6, 4); save_tga("own.tga"); };\n'
          b'cpm { screen(0, 0, 5, 3); maxiter(0); };\n'
          b'waitkey();\n')

# (arguments with -b, the same without it)
BATCH_ROWS = [
    ("-b run.scr", "run.scr"),
    ("-bv run.scr", "-v run.scr"),
    ("-bt run.scr", "-t run.scr"),
    ("run.scr -tb", "run.scr -t"),
    ("-b", ""),                  # command mode, the script piped in
    ("-bx run.scr", "-x run.scr"),  # an unknown letter still prints the usage text
]

failures = []


def outcome(args, stdin=b""):
    with tempfile.TemporaryDirectory(prefix="zelvor-e2e-") as workdir:
        sections = {"args": (args.encode(), set()), "run.scr": (SCRIPT, set())}
        if stdin:
            sections["stdin"] = (stdin, set())
        proc, produced = run(zelvor, sections, workdir)
        return (proc.returncode, ELAPSED.sub(b"Elapsed: X seconds", proc.stdout), proc.stderr,
                files_text(workdir, produced))


for with_b, without in BATCH_ROWS:
    stdin = SCRIPT if "run.scr" not in with_b else b""
    got, want = outcome(with_b, stdin), outcome(without, stdin)
    if got != want:
        failures.append(f"{with_b!r} gives {got!r}, {without!r} gives {want!r}")
    elif b"Elapsed" not in got[1] and b"Usage" not in got[1]:
        failures.append(f"{with_b!r}: nothing was rendered: {got!r}")

# --help and --version: their text, status 0, no banner, and the script never read.
for args in ("--help", "--version", "run.scr --help", "-x --version"):
    status, out, err, files = outcome(args)
    if status != 0 or err != b"" or files != b"" or out.startswith(b"Zelvor v2.0"):
        failures.append(f"{args!r}: status {status}, stdout {out!r}, stderr {err!r}, files {files!r}")
    elif "--version" in args and out != b"zelvor 2.0\n":
        failures.append(f"{args!r}: stdout {out!r}")
    elif "--help" in args:
        text = out.decode()
        named = ["Usage: zelvor", "-v ", "-t ", "-b ", "-? ", "--help", "--version", "ZELVOR_THREADS",
                 "ZELVOR_PREVIEW", "COLORTERM", "DISPLAY", "WAYLAND_DISPLAY", "TERM", "NO_COLOR", "man zelvor"]
        missing = [word for word in named if word not in text]
        if missing:
            failures.append(f"{args!r}: the help does not name {missing}: {text}")

# Any other --name names the script -name.
status, out, err, files = outcome("--helpme")
if (status, err) != (1, b"Could not open file '-helpme'\n") or not out.startswith(b"Zelvor v2.0\n"):
    failures.append(f"--helpme: status {status}, stdout {out!r}, stderr {err!r}")

for failure in failures:
    print(f"FAIL {failure}")
total = len(BATCH_ROWS) + 5
print(f"{total - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
