#!/usr/bin/env bash
# Joins the results of classify-array.sbatch's tasks into RESULTS/merged.tsv, in the order of the
# path list, and writes RESULTS/summary.txt (and stdout): each task's summary line, the totals,
# and the accuracy when true classes are known. Refuses, with status 1 and a line naming them,
# when a task's result is missing or is not as long as its shard, rather than give a short result.
#
#     sbatch --dependency=afterany:ARRAY_JOB merge-results.sbatch PATHS SHARD RESULTS
#
#SBATCH --job-name=classify-merge
#SBATCH --time=00:10:00
set -euo pipefail
paths=$1 shard=$2 results=$3
[[ $shard =~ ^[1-9][0-9]*$ ]] || { echo "merge refused: the shard size must be a whole number above 0, not '$shard'" >&2; exit 2; }
[[ -r $paths ]] || { echo "merge refused: cannot read the path list $paths" >&2; exit 1; }
# The lines each task's result must have: one for each path of its shard, where classify passes
# over empty lines (a carriage return alone counts as empty).
mapfile -t expected < <(awk -v shard="$shard" '
    { sub(/\r$/, ""); task = int((NR - 1) / shard); count[task] += length($0) > 0 }
    END { for (t = 0; NR > 0 && t <= task; t++) print count[t] + 0 }' "$paths")
tasks=${#expected[@]}

missing=()
for ((task = 0; task < tasks; task++)); do
    [[ -f $results/$task.log && -f $results/$task.tsv &&
        $(wc -l <"$results/$task.tsv") -eq ${expected[task]} ]] || missing+=("$task")
done
if ((${#missing[@]} > 0)); then
    list=$(IFS=,; echo "${missing[*]}")
    echo "merge refused: no whole result in $results from tasks $list of 0-$((tasks - 1));" \
        "re-run them with sbatch --array=$list classify-array.sbatch $(printf "%q %q %q" "$paths" "$shard" "$results")" >&2
    exit 1
fi

for ((task = 0; task < tasks; task++)); do
    cat "$results/$task.tsv"
done >"$results/merged.tsv.part"
mv "$results/merged.tsv.part" "$results/merged.tsv"

# classify's summary has "N images, F failures, R images/s" and, when true classes are known,
# "accuracy P % (C of K images of known class)"; the totals add the counts up.
for ((task = 0; task < tasks; task++)); do
    sed -n "s/^\([0-9]* images, .*\)/task $task: \1/p; s/^accuracy .* (\([0-9]*\) of \([0-9]*\) images .*/known $task \1 \2/p" \
        "$results/$task.log"
done | awk -v tasks="$tasks" '
    $1 == "known" { correct += $3; known += $4; next }
    { print; images += $3; failures += $5 }
    END {
        printf "%d images, %d failures in %d tasks\n", images, failures, tasks
        if (known > 0)
            printf "accuracy %.2f %% (%d of %d images of known class)\n", 100 * correct / known, correct, known
    }' | tee "$results/summary.txt"
