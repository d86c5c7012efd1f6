#!/usr/bin/env python3
"""-t names the TGA file after the script: each row runs the real binary once in a fresh folder."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_case import ELAPSED, run, sha256  # noqa: E402

zelvor = os.path.abspath(sys.argv[1])

# (script as given on the command line, folder to run in, TGA name as seen from that folder).
# The name is cut at the first '.' that follows a character other than '.', anywhere in the
# path, so leading dots never cut and a dotted folder name cuts before the file name.
ROWS = [
    ("demo.scr", ".", "demo.tga"),
    ("demo", ".", "demo.tga"),
    ("a.b.c", ".", "a.tga"),
    ("../pics/demo.scr", "run", "../pics/demo.tga"),
    (".hidden", ".", ".hidden.tga"),
    ("dir.old/demo.scr", ".", "dir.tga"),
    ("...", ".", "....tga"),
    ("..a.b", ".", "..a.tga"),
]

SCRIPT = b"cpm { screen(0, 0, 2, 2); };\n"
# The 2x2 picture of the default window, as every row writes it.
PICTURE = (30, "00fdeac885293dee8b19ec45e0d96130e146a9a606d08cbd4139ef7956399a71")
STDOUT = b"Zelvor v2.0\n\nElapsed: X seconds\n"

failures = []
for script, folder, tga in ROWS:
    with tempfile.TemporaryDirectory(prefix="zelvor-e2e-") as workdir:
        script_at = os.path.normpath(os.path.join(folder, script))
        expected = os.path.normpath(os.path.join(folder, tga))
        sections = {"args": (f"-t {script}".encode(), set()), "cwd": (folder.encode(), set()),
                    script_at: (SCRIPT, set())}
        proc, produced = run(zelvor, sections, workdir)
        problems = []
        if (proc.returncode, proc.stderr) != (0, b""):
            problems.append(f"status {proc.returncode}, stderr {proc.stderr!r}")
        if ELAPSED.sub(b"Elapsed: X seconds", proc.stdout) != STDOUT:
            problems.append(f"stdout {proc.stdout!r}")
        if produced != [expected]:
            problems.append(f"files {produced}, expected [{expected!r}]")
        elif (os.path.getsize(os.path.join(workdir, expected)), sha256(os.path.join(workdir, expected))) != PICTURE:
            problems.append(f"{expected} is not the expected picture")
        if problems:
            failures.append(f"-t {script} (in {folder}): " + "; ".join(problems))

for failure in failures:
    print(f"FAIL {failure}")
print(f"{len(ROWS) - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
