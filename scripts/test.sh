#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, then
# a sanitizer build (address and undefined behaviour).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
(cd build && ctest --output-on-failure -j"$(nproc)")
if [ "${ZELVOR_SKIP_SANITIZERS:-}" != 1 ]; then
  scripts/build.sh build-sanitize -DZELVOR_SANITIZE=ON
  (cd build-sanitize && ctest --output-on-failure -j"$(nproc)")
fi
