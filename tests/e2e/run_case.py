#!/usr/bin/env python3
"""Runs one end-to-end case file against the real zelvor binary and compares bytes.

A case file is a list of sections, each opened by a line "--- NAME":

  args      the command line after the program name (shell words)
  stdin     what standard input carries (default: nothing)
  stdout    expected standard output; "Elapsed: X seconds" stands for any elapsed time
  stderr    expected standard error
  merged    expected standard output and error as one stream (instead of stdout and stderr)
  cwd       folder, below the case's work folder, to run in (default: the work folder)
  status    expected exit status (default 0)
  files     the files the run must leave behind, one per line: NAME SIZE SHA256
            (when the section is present, no other new file may appear)
  checks    extra checks on written files, one per line:
              bytes FILE OFFSET HEX...     bytes at an offset
              pixel FILE X Y R G B         a TGA pixel, counted from the top-left
  NAME      any other name is an input file created before the run

A section header may end in " escaped": its text then holds Python escapes
(\\x00, \\r, ...). Lines before the first section are a description.

  run_case.py ZELVOR CASE            compare
  run_case.py ZELVOR CASE --update   rewrite stdout, stderr, status and files from this run
"""
import hashlib
import os
import re
import shlex
import subprocess
import sys
import tempfile

RESULT_SECTIONS = ("stdout", "stderr", "merged", "status", "files")
ELAPSED = re.compile(rb"Elapsed: \d+\.\d{6} seconds")


def parse_case(path):
    preamble, sections, order = [], {}, []
    name, flags, lines = None, set(), []
    with open(path, "rb") as handle:
        raw_lines = handle.read().split(b"\n")
    if raw_lines and raw_lines[-1] == b"":
        raw_lines.pop()
    def finish():
        if name is not None:
            text = b"".join(line + b"\n" for line in lines)
            if "escaped" in flags:
                text = text.decode("latin-1").encode("latin-1").decode("unicode_escape").encode("latin-1")
            sections[name] = (text, flags)
            order.append(name)
    for line in raw_lines:
        if line.startswith(b"--- "):
            finish()
            words = line[4:].decode().split()
            name, flags, lines = words[0], set(words[1:]), []
        elif name is None:
            preamble.append(line)
        else:
            lines.append(line)
    finish()
    return preamble, sections, order


def sha256(path):
    with open(path, "rb") as handle:
        return hashlib.sha256(handle.read()).hexdigest()


def run(zelvor, sections, workdir):
    inputs = [n for n in sections if n not in RESULT_SECTIONS + ("args", "stdin", "checks", "merged", "cwd")]
    for name in inputs:
        target = os.path.join(workdir, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as handle:
            handle.write(sections[name][0])
    before = set(walk(workdir))
    args = shlex.split(sections.get("args", (b"", set()))[0].decode())
    stdin = sections["stdin"][0] if "stdin" in sections else b""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    # A new session has no controlling terminal: key waits return at once.
    cwd = os.path.join(workdir, sections["cwd"][0].decode().strip()) if "cwd" in sections else workdir
    os.makedirs(cwd, exist_ok=True)
    merged = "merged" in sections
    proc = subprocess.run([zelvor] + args, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT if merged else subprocess.PIPE, cwd=cwd,
                          env=env, start_new_session=True, timeout=300)
    produced = sorted(set(walk(workdir)) - before)
    return proc, produced


def walk(root):
    for folder, _, files in os.walk(root):
        for name in files:
            yield os.path.relpath(os.path.join(folder, name), root)


def files_text(workdir, produced):
    return "".join(f"{name} {os.path.getsize(os.path.join(workdir, name))} {sha256(os.path.join(workdir, name))}\n"
                   for name in produced).encode()


def run_checks(text, workdir):
    failures = []
    for line in text.decode().splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        path = os.path.join(workdir, words[1])
        if not os.path.exists(path):
            failures.append(f"{line}: no file")
            continue
        data = open(path, "rb").read()
        if words[0] == "bytes":
            offset = int(words[2])
            want = bytes(int(h, 16) for h in words[3:])
            got = data[offset:offset + len(want)]
            if got != want:
                failures.append(f"{line}: got {got.hex(' ')}")
        elif words[0] == "pixel":
            x, y, r, g, b = (int(w) for w in words[2:7])
            width = data[12] | data[13] << 8
            at = 18 + 3 * (y * width + x)
            got = (data[at + 2], data[at + 1], data[at]) if at + 3 <= len(data) else None
            if got != (r, g, b):
                failures.append(f"{line}: got {got}")
        else:
            failures.append(f"unknown check: {line}")
    return failures


def show(label, want, got):
    return f"--- {label}: expected\n{want.decode(errors='replace')}--- {label}: got\n{got.decode(errors='replace')}"


def main():
    zelvor, case = os.path.abspath(sys.argv[1]), sys.argv[2]
    update = "--update" in sys.argv[3:]
    preamble, sections, order = parse_case(case)
    with tempfile.TemporaryDirectory(prefix="zelvor-e2e-") as workdir:
        proc, produced = run(zelvor, sections, workdir)
        merged = "merged" in sections
        out = ELAPSED.sub(b"Elapsed: X seconds", proc.stdout)
        actual = {
            "stdout": b"" if merged else out,
            "merged": out if merged else b"",
            "stderr": b"" if merged else proc.stderr,
            "status": f"{proc.returncode}\n".encode(),
            "files": files_text(workdir, produced),
        }
        if update:
            write_case(case, preamble, sections, order, actual)
            return 0
        failures = []
        for name in (("merged",) if merged else ("stdout", "stderr")) + ("status",):
            want = sections.get(name, (b"0\n" if name == "status" else b"", set()))[0]
            if want != actual[name]:
                failures.append(show(name, want, actual[name]))
        if "files" in sections and sections["files"][0] != actual["files"]:
            failures.append(show("files", sections["files"][0], actual["files"]))
        if "checks" in sections:
            failures += run_checks(sections["checks"][0], workdir)
    if failures:
        print(f"FAIL {case}")
        print("\n".join(failures))
        return 1
    print(f"ok {case}")
    return 0


def write_case(case, preamble, sections, order, actual):
    out = [line + b"\n" for line in preamble]
    names = list(order)
    merged = "merged" in sections
    for name in RESULT_SECTIONS:
        if name in names:
            continue
        if name in ("stdout", "stderr") and not merged:
            names.append(name)
        elif name == "status" and actual[name] != b"0\n":
            names.append(name)
        elif name == "files" and actual["files"]:
            names.append(name)
    for name in names:
        if name in RESULT_SECTIONS:
            text, flags = actual[name], set()
            if b"\r" in text or b"\x00" in text:
                text, flags = text.decode("latin-1").encode("unicode_escape"), {"escaped"}
                text = text.replace(b"\\n", b"\n")
        else:
            text, flags = sections[name]
            if "escaped" in flags:
                text = text.decode("latin-1").encode("unicode_escape").replace(b"\\n", b"\n")
        header = " ".join(["---", name] + sorted(flags)).encode()
        out.append(header + b"\n" + text)
        if text and not text.endswith(b"\n"):
            raise SystemExit(f"{case}: section {name} does not end with a newline; cannot store it")
    with open(case, "wb") as handle:
        handle.write(b"".join(out))


if __name__ == "__main__":
    sys.exit(main())
