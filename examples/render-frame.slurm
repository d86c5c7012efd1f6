#!/usr/bin/env bash
# Renders one frame of a zoom per Slurm array task: task N runs zelvor on NNNN.scr in the frame folder.
#
#   zelvor-zoom keys.scr 480 frames
#   sbatch --array=1-480 render-frame.slurm "$PWD/frames"
#
# Each frame is the first block of its own script, so it comes out the same
# to the byte on any node, in any order. The folder must be reachable from the
# nodes (a shared file system); each task writes only its own NNNN.tga there.
#SBATCH --job-name=zelvor-frame
#SBATCH --cpus-per-task=2
#SBATCH --time=00:30:00
#SBATCH --output=zelvor-frame-%A_%a.log
set -euo pipefail

folder=${1:?usage: sbatch --array=1-FRAMES render-frame.slurm FOLDER [ZELVOR]}
zelvor=${2:-zelvor}
task=${SLURM_ARRAY_TASK_ID:?not started as a Slurm array task (sbatch --array)}

# zelvor-zoom names frames with four digits, or as many as the last frame needs.
name=$(printf '%04d.scr' "$task")
if [ ! -e "$folder/$name" ]; then
  name=$(cd "$folder" && ls | grep -E "^0*$task\\.scr\$" | head -n 1 || true)
fi
[ -n "$name" ] && [ -e "$folder/$name" ] || { echo "render-frame: no script for frame $task in $folder" >&2; exit 1; }

# The thread count changes nothing in the picture; take what Slurm gave the task.
export ZELVOR_THREADS=${SLURM_CPUS_PER_TASK:-1}
cd "$folder"
exec "$zelvor" -b "$name"
