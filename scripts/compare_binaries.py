#!/usr/bin/env python3
"""Runs every example and every end-to-end case through two zelvor binaries and compares the bytes.

  scripts/compare_binaries.py OLD NEW [--threads N ...]

For a change that claims to keep every byte of output: standard output (the
elapsed times masked), standard error, exit status and every file written
must be the same. Each run happens in a fresh folder without a controlling
terminal or a display. ZELVOR_THREADS takes each count given (default 1 and 2).
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from run_case import RESULT_SECTIONS, parse_case  # noqa: E402

ELAPSED = re.compile(rb"Elapsed: \d+\.\d{6} seconds")
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def jobs():
    """(name, input files, args, stdin) for every example and case."""
    examples = os.path.join(ROOT, "examples")
    for name in sorted(os.listdir(examples)):
        if name.endswith(".scr"):
            with open(os.path.join(examples, name), "rb") as handle:
                yield f"examples/{name}", {name: handle.read()}, [name], b""
    cases = os.path.join(ROOT, "tests", "e2e", "cases")
    for name in sorted(os.listdir(cases)):
        _, sections, _ = parse_case(os.path.join(cases, name))
        skip = RESULT_SECTIONS + ("args", "stdin", "checks", "merged", "cwd")
        inputs = {n: text for n, (text, _) in sections.items() if n not in skip}
        args = shlex.split(sections.get("args", (b"", set()))[0].decode())
        stdin = sections["stdin"][0] if "stdin" in sections else b""
        cwd = sections["cwd"][0].decode().strip() if "cwd" in sections else ""
        yield f"cases/{name}", inputs, args, stdin, cwd


def run(binary, inputs, args, stdin, cwd, threads):
    with tempfile.TemporaryDirectory(prefix="zelvor-compare-") as work:
        for name, text in inputs.items():
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as handle:
                handle.write(text)
        before = {os.path.join(f, n) for f, _, ns in os.walk(work) for n in ns}
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["ZELVOR_THREADS"] = str(threads)
        folder = os.path.join(work, cwd)
        os.makedirs(folder, exist_ok=True)
        proc = subprocess.run([binary] + args, input=stdin, capture_output=True, cwd=folder, env=env,
                              start_new_session=True, timeout=600)
        files = {}
        for f, _, names in os.walk(work):
            for n in names:
                path = os.path.join(f, n)
                if path not in before or open(path, "rb").read() != inputs.get(os.path.relpath(path, work)):
                    with open(path, "rb") as handle:
                        files[os.path.relpath(path, work)] = handle.read()
        return ELAPSED.sub(b"Elapsed: X", proc.stdout), proc.stderr, proc.returncode, files


def main():
    if len(sys.argv) < 3 or sys.argv[1] in ("-h", "--help") or sys.argv[1].startswith("--"):
        print(__doc__.strip())
        return 0 if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help") else 2
    old, new = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    threads = [int(t) for t in sys.argv[sys.argv.index("--threads") + 1:]] if "--threads" in sys.argv else [1, 2]
    differences = 0
    count = 0
    for job in jobs():
        label, inputs, args, stdin = job[:4]
        cwd = job[4] if len(job) > 4 else ""
        for n in threads:
            count += 1
            a = run(old, inputs, args, stdin, cwd, n)
            b = run(new, inputs, args, stdin, cwd, n)
            for what, x, y in zip(("stdout", "stderr", "status", "files"), a, b):
                if x != y:
                    differences += 1
                    print(f"DIFFERENT {label} (threads {n}): {what}")
                    if what != "files":
                        print(f"  old: {x!r}"[:600])
                        print(f"  new: {y!r}"[:600])
                    else:
                        print(f"  old files: {sorted(x)}  new files: {sorted(y)}")
    print(f"{count} runs compared, {differences} differences")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
