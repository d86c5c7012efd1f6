#!/usr/bin/env python3
"""Unknown options: each row prints the banner and the usage text, exits 0 and never reads the script."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_case import run  # noqa: E402

zelvor = os.path.abspath(sys.argv[1])

USAGE = (b"Zelvor v2.0\n"
         b"\n"
         b"Usage: zelvor [-v?] scriptfile\n"
         b"Option:\n"
         b"? : This text\n"
         b"v : Be verbose\n"
         b"t : Generate tga-file named scriptfile.tga\n")

ROWS = [
    ["-?"],                # '?' is not in the option set
    ["-", "demo.scr"],     # a lone '-' has no letter
    ["-x", "demo.scr"],    # any other letter
    ["-vx", "demo.scr"],   # v is taken, then x stops the program
    ["-:", "demo.scr"],    # ':' is no option letter either
    ["demo.scr", "-x"],    # the scan ends before the script named first is read
]

# Rendering it would leave never.tga behind.
SCRIPT = b'cpm { screen(0, 0, 2, 2); save_tga("never.tga"); };\n'

failures = []
for args in ROWS:
    with tempfile.TemporaryDirectory(prefix="zelvor-e2e-") as workdir:
        sections = {"args": (" ".join(args).encode(), set()), "demo.scr": (SCRIPT, set())}
        proc, produced = run(zelvor, sections, workdir)
        got = (proc.returncode, proc.stdout, proc.stderr, produced)
        if got != (0, USAGE, b"", []):
            failures.append(f"{' '.join(args)}: status {got[0]}, stdout {got[1]!r}, stderr {got[2]!r}, files {got[3]}")

for failure in failures:
    print(f"FAIL {failure}")
print(f"{len(ROWS) - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
