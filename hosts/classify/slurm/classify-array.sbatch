#!/usr/bin/env bash
# One task of a classify run spread over a Slurm cluster as an array job. Task K classifies the
# K-th shard of a path list (one image file a line, no folders: the merge counts one result line
# a path; paths K*SHARD+1 to K*SHARD+SHARD) and leaves
#   RESULTS/K.tsv   classify's lines for that shard, in the order of the list
#   RESULTS/K.log   classify's summary for that shard
# merge-results.sbatch joins them. docs/cluster.md, section "Slurm", shows the whole
# run; the #SBATCH lines below are the ones to fit to the cluster.
#
#     sbatch --array=0-LAST classify-array.sbatch PATHS SHARD RESULTS
#
#SBATCH --job-name=classify
#SBATCH --cpus-per-task=4
#SBATCH --time=01:00:00
set -euo pipefail
paths=$1 shard=$2 results=$3
[[ $shard =~ ^[1-9][0-9]*$ ]] || { echo "classify-array: the shard size must be a whole number above 0, not '$shard'" >&2; exit 2; }
task=${SLURM_ARRAY_TASK_ID:?"not an array task: submit with sbatch --array"}
# awk counts a last line without its newline too.
count=$(awk 'END { print NR }' "$paths")
first=$((task * shard + 1)) last=$((task * shard + shard))
if ((first > count)); then
    echo "task $task has no paths: $paths holds $count, shards of $shard make tasks 0-$(((count - 1) / shard))" >&2
    exit 1
fi

mkdir -p "$results"
result=$results/$task.tsv
rm -f "$result"
# Both files are written under new names and renamed over the task's own, as mv -T does, so that a
# link someone planted in a shared results folder is replaced, never written through; and the
# result gets its name only once classify is done, so a task that dies leaves none.
part=$(mktemp "$results/.$task.tsv.XXXXXX") log=$(mktemp "$results/.$task.log.XXXXXX")
trap 'rm -f "$part" "$log"' EXIT
# mktemp's files are private; these get the mode of any file the user makes.
chmod "$(printf %o $((0666 & ~$(umask))))" "$part" "$log"
status=0
sed -n "${first},${last}p;${last}q" "$paths" |
    classify --jobs "${SLURM_CPUS_PER_TASK:-1}" - >"$part" 2>"$log" || status=$?
mv -T "$log" "$results/$task.log"
# 1 means that some images could not be classified: their lines say error, the shard is done.
if ((status > 1)); then
    echo "classify failed with status $status on task $task; its messages are in $results/$task.log" >&2
    exit "$status"
fi
mv -T "$part" "$result"
