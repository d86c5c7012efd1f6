#!/usr/bin/env bash
# Installs what building and testing Zelvor needs and this machine lacks (Debian, apt-get as root).
set -euo pipefail

packages=(cmake g++ make flex bison libgtest-dev python3)
optional=(libsdl2-dev xvfb xauth netpbm xdotool man-db groff-base libchafa-dev libedit-dev libncurses-dev pkg-config clang libclang-rt-14-dev strace
          parallel ffmpeg)

missing=()
for package in "${packages[@]}" "${optional[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
  echo "install-deps: missing ${missing[*]}; install them with your package manager" >&2
  for package in "${packages[@]}"; do
    printf '%s\n' "${missing[@]}" | grep -qx "$package" && exit 1
  done
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# The optional ones (window, virtual display, a second TGA reader, the manual page
# renderer, clang with libFuzzer, GNU parallel and ffmpeg for zoom frames) may fail without harm; one that a release lacks
# must not keep the others out, so a failed batch is retried one by one.
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
if ! apt-get install -y -qq --no-install-recommends "${optional[@]}" >/dev/null 2>&1; then
  for package in "${optional[@]}"; do
    apt-get install -y -qq --no-install-recommends "$package" >/dev/null 2>&1 || \
      echo "install-deps: optional package $package unavailable" >&2
  done
fi
