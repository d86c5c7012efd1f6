// zelvor-zoom's command line: keyframes in, one frame script per frame (or one script of all) out.
#pragma once

// zelvor-zoom [--script] KEYFRAMES.scr FRAMES OUTDIR. Returns the exit status:
// 0 when every file was written, 1 when the keyframes or a file failed, 2 for
// a command line it does not understand (after the usage text).
int run_zoom_command(int argc, char** argv);
