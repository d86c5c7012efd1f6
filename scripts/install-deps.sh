#!/usr/bin/env bash
# Installs what building and testing Zelvor needs and this machine lacks (Debian, apt-get as root).
set -euo pipefail

packages=(cmake g++ make flex bison libgtest-dev python3)
optional=(libsdl2-dev xvfb xauth netpbm xdotool man-db groff-base libchafa-dev pkg-config)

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
# renderer) may fail without harm.
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
apt-get install -y -qq --no-install-recommends "${optional[@]}" >/dev/null || \
  echo "install-deps: optional packages unavailable; building headless" >&2
