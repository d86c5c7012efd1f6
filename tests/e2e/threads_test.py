#!/usr/bin/env python3
"""Rows evaluated on worker threads change nothing: every case and every example
script gives the same standard output, standard error, exit status and files,
byte for byte, with ZELVOR_THREADS=1 (the serial path) and with the default."""
import glob
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_case import ELAPSED, files_text, parse_case, run  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")


def outcome(zelvor, sections, threads):
    """What one run leaves: streams (elapsed times blanked), status and every file written."""
    saved = os.environ.pop("ZELVOR_THREADS", None)
    if threads is not None:
        os.environ["ZELVOR_THREADS"] = threads
    try:
        with tempfile.TemporaryDirectory(prefix="zelvor-threads-") as workdir:
            proc, produced = run(zelvor, sections, workdir)
            return (ELAPSED.sub(b"Elapsed: X", proc.stdout), proc.stderr, proc.returncode,
                    files_text(workdir, produced))
    finally:
        os.environ.pop("ZELVOR_THREADS", None)
        if saved is not None:
            os.environ["ZELVOR_THREADS"] = saved


def example_sections(path):
    with open(path, "rb") as handle:
        script = handle.read()
    name = os.path.basename(path)
    return {"args": (name.encode(), set()), name: (script, set())}


def main():
    zelvor = os.path.abspath(sys.argv[1])
    runs = [(os.path.basename(case), parse_case(case)[1]) for case in sorted(glob.glob(os.path.join(HERE, "cases", "*.case")))]
    runs += [(os.path.basename(example), example_sections(example))
             for example in sorted(glob.glob(os.path.join(EXAMPLES, "*.scr")))]
    failures = 0
    for name, sections in runs:
        serial = outcome(zelvor, sections, "1")
        threaded = outcome(zelvor, sections, None)
        if serial != threaded:
            failures += 1
            labels = ("stdout", "stderr", "status", "files")
            differing = [label for label, a, b in zip(labels, serial, threaded) if a != b]
            print(f"FAIL {name}: {', '.join(differing)} differ between one thread and the default")
        else:
            print(f"ok {name}")
    print(f"{len(runs) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
