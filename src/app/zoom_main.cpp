// zelvor-zoom: frame scripts for a zoom sequence between keyframe blocks.
#include "app/zoom_command.h"

int main(int argc, char** argv) { return run_zoom_command(argc, argv); }
