#!/usr/bin/env bash
# Builds the libFuzzer target with clang and runs it for SECONDS on a copy of the seed corpus.
# Fails on any crash, leak, sanitizer report or input slower than the timeout.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: scripts/fuzz.sh SECONDS [libFuzzer options]}
shift
build_dir=${ZELVOR_FUZZ_BUILD:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVOR_FUZZ=ON \
  -DZELVOR_WITH_SDL2=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target script_fuzzer

# libFuzzer adds what it finds to its corpus folder: a temporary copy keeps the repository as it is.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r fuzz/corpus "$work/corpus"
mkdir "$work/artifacts"

# close_fd_mask=3 silences the script's diagnostics; libFuzzer's and the
# sanitizers' reports still reach its log.
status=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build_dir/fuzz/script_fuzzer" "$work/corpus" \
  -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 \
  -close_fd_mask=3 -dict="$PWD/fuzz/script.dict" -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$@" \
  >"$work/log" 2>&1 || status=$?

if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/artifacts")" ] || grep -q "runtime error:" "$work/log"; then
  tail -n 150 "$work/log" >&2
  mkdir -p "$build_dir/artifacts"
  cp "$work/log" "$work"/artifacts/* "$build_dir/artifacts/" 2>/dev/null || true
  echo "fuzz: script_fuzzer failed (status $status); its log and reproducing inputs are in $build_dir/artifacts/" >&2
  exit 1
fi
grep -E "INITED|DONE|^stat::" "$work/log"
echo "fuzz: no finding in $seconds seconds"
