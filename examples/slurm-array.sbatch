#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Converts a library with a Slurm job array: task K of N converts shard K/N.
# A task that is requeued (a node lost, a preemption) converts only what is
# left (--skip-existing). The library and the destination must be on a file
# system every node sees, and pdgconv-cli on each node's PATH.
#
#   sbatch --array=1-N slurm-array.sbatch LIBRARY DEST
#
#SBATCH --job-name=pdgconv
#SBATCH --requeue
#SBATCH --cpus-per-task=1
#SBATCH --output=pdgconv-%A_%a.log
set -euo pipefail
library=$1
dest=$2
shards=${SLURM_ARRAY_TASK_COUNT:?submit as a job array: sbatch --array=1-N}
task=$SLURM_ARRAY_TASK_ID

exec pdgconv-cli --quiet --keep-going --skip-existing --keep-tree \
    --jobs "${SLURM_CPUS_PER_TASK:-1}" --shard "$task/$shards" \
    --report "$dest/report-$task.jsonl" --dest "$dest" "$library"
