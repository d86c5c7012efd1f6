#!/usr/bin/env bash
# Remakes the README's gallery, doc/gallery/*.png, from the example scripts with the built program.
# Usage: scripts/gallery.sh [path/to/zelvor]   (default build/zelvor)
set -euo pipefail
cd "$(dirname "$0")/.."
zelvor=$(realpath "${1:-build/zelvor}")
[ -x "$zelvor" ] || { echo "gallery: no program at $zelvor; run scripts/build.sh first" >&2; exit 1; }
examples=$PWD/examples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Rendered in a session of their own, without a display: no window opens and
# no picture waits for a key, even when this runs on a terminal.
for script in demo relief_cpm relief_cpm2 bsm zoom; do
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY setsid --wait "$zelvor" "$examples/$script.scr" \
     </dev/null >/dev/null)
done

# One picture per point method (2d), per renderer, and the zoom; a quarter of
# the size each, at most 256 colours, so that each file stays small.
mkdir -p doc/gallery
for picture in demo_cpm demo_cpm2 demo_cpmarg demo_cpmnum demo_cpmi demo_lsm relief_cpm relief_cpm2 bsm zoom; do
  python3 scripts/tga_to_png.py --reduce 4 "$work/$picture.tga" "doc/gallery/$picture.png"
done
# The first, middle and last frames of the example zoom's 48, made by
# zelvor-zoom (beside the program) and rendered each as a run of its own.
zoom=$(dirname "$zelvor")/zelvor-zoom
"$zoom" "$examples/zoom_keyframes.scr" 48 "$work/frames" >/dev/null
for frame in 0001 0025 0048; do
  (cd "$work/frames" && env -u DISPLAY -u WAYLAND_DISPLAY setsid --wait "$zelvor" "$frame.scr" </dev/null >/dev/null)
  python3 scripts/tga_to_png.py --reduce 4 "$work/frames/$frame.tga" "doc/gallery/zoom_frame_$frame.png"
done
ls -l doc/gallery
