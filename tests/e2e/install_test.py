#!/usr/bin/env python3
"""cmake --install: program, manual page and examples land under the prefix, and they work there."""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

zelvor = os.path.abspath(sys.argv[1])
source_dir = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


def build_dir_of(binary):
    # The program may sit in a subfolder of the build (a multi-config layout):
    # the build is the nearest folder above it that CMake configured.
    folder = os.path.dirname(binary)
    while not os.path.exists(os.path.join(folder, "CMakeCache.txt")):
        parent = os.path.dirname(folder)
        assert parent != folder, f"no CMakeCache.txt above {binary}"
        folder = parent
    return folder


def cmake_of(build_dir):
    # The cmake that configured this build installs it.
    with open(os.path.join(build_dir, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("CMAKE_COMMAND:"):
                return line.split("=", 1)[1].strip()
    return "cmake"


def run_zelvor(binary, script, workdir):
    return subprocess.run([binary, script], capture_output=True, cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                          start_new_session=True, timeout=300)


build_dir = build_dir_of(zelvor)
passed = 0

with tempfile.TemporaryDirectory() as prefix:
    proc = subprocess.run([cmake_of(build_dir), "--install", build_dir, "--prefix", prefix],
                          capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stdout + proc.stderr

    # The three kinds of files, each a copy of what the source tree holds.
    program = os.path.join(prefix, "bin", "zelvor")
    for name in ("zelvor", "zelvor-explore", "zelvor-zoom"):
        installed = os.path.join(prefix, "bin", name)
        assert os.path.isfile(installed) and os.access(installed, os.X_OK), (name, os.listdir(prefix))
    pages = [os.path.join(prefix, "share", "man", "man1", name + ".1")
             for name in ("zelvor", "zelvor-explore", "zelvor-zoom")]
    for page in pages:
        assert filecmp.cmp(page, os.path.join(source_dir, "doc", os.path.basename(page)), shallow=False), page
    page = pages[0]
    examples = os.path.join(prefix, "share", "zelvor", "examples")
    shipped = sorted(name for name in os.listdir(os.path.join(source_dir, "examples"))
                     if name.endswith(".scr") or name.endswith(".slurm"))
    assert os.access(os.path.join(examples, "render-frame.slurm"), os.X_OK)
    assert shipped and sorted(os.listdir(examples)) == shipped, (os.listdir(examples), shipped)
    for name in shipped:
        assert filecmp.cmp(os.path.join(examples, name), os.path.join(source_dir, "examples", name), shallow=False), name
    passed += 1

    # The installed program renders an installed example exactly as the built one does.
    with tempfile.TemporaryDirectory() as installed_run, tempfile.TemporaryDirectory() as built_run:
        script = os.path.join(examples, "demo.scr")
        installed = run_zelvor(program, script, installed_run)
        built = run_zelvor(zelvor, script, built_run)
        assert installed.returncode == 0, installed
        assert installed.stderr == b"", installed.stderr
        assert installed.stdout.startswith(b"Zelvor v2.0\n\n"), installed.stdout
        pictures = sorted(os.listdir(installed_run))
        assert len(pictures) == 6 and all(name.startswith("demo_") for name in pictures), pictures
        assert installed.stdout.count(b"Elapsed: ") == len(pictures), installed.stdout
        assert sorted(os.listdir(built_run)) == pictures, os.listdir(built_run)
        for name in pictures:
            assert filecmp.cmp(os.path.join(installed_run, name), os.path.join(built_run, name), shallow=False), name
    passed += 1

    # The installed manual page renders without a single groff warning.
    man = shutil.which("man")
    if man is None:
        print(f"{passed} passed, 0 failed")
        print("SKIP: man is not installed, so the manual page was not rendered")
        sys.exit(77)
    man_env = dict(env, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
    proc = subprocess.run([man, "--warnings", "-l", page], capture_output=True, text=True, env=man_env,
                          stdin=subprocess.DEVNULL, timeout=120)
    assert proc.returncode == 0, proc
    assert proc.stderr == "", proc.stderr
    assert proc.stdout.startswith("ZELVOR(1)"), proc.stdout[:200]
    for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "SCRIPT LANGUAGE", "RENDERERS", "METHODS",
                    "MESSAGES", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES"):
        assert f"\n{heading}\n" in proc.stdout, heading
    # The other programs' pages, as clean.
    for other, headings in ((pages[1], ("KEYS AND POINTER", "VIEWS", "BLOCKS")), (pages[2], ("FRAMES", "MANY MACHINES"))):
        proc = subprocess.run([man, "--warnings", "-l", other], capture_output=True, text=True, env=man_env,
                              stdin=subprocess.DEVNULL, timeout=120)
        assert proc.returncode == 0 and proc.stderr == "", (other, proc)
        title = os.path.basename(other)[:-2].upper()
        assert proc.stdout.startswith(f"{title}(1)"), proc.stdout[:200]
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES") + headings:
            assert f"\n{heading}\n" in proc.stdout, (other, heading)
    passed += 1

print(f"{passed} passed, 0 failed")
