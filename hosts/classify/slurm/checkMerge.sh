#!/usr/bin/env bash
# Runs merge-results.sbatch outside Slurm on made-up task results: 12 tasks of one path each, so
# that task 10 sorts before task 2 by name. Checks that the merge joins them in task order and
# adds up the summaries, and that it refuses, naming them, when results are missing or short.
#
#     checkMerge.sh MERGE_SCRIPT
set -Eeuo pipefail
trap 'echo "FAIL: $(basename "$0") line $LINENO: $BASH_COMMAND" >&2' ERR
merge=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

tasks=12
# Task K's path is pK, answered K; its log says it was right when K is even.
writeResults() {
    rm -rf results
    mkdir results
    local task
    for ((task = 0; task < tasks; task++)); do
        printf 'p%d\t%d\n' "$task" "$task" >"results/$task.tsv"
        printf '1 images, %d failures, 50.0 images/s\naccuracy %d.00 %% (%d of 1 images of known class)\n' \
            $((task == 7)) $((task % 2 ? 0 : 100)) $((task % 2 ? 0 : 1)) >"results/$task.log"
    done
}
for ((task = 0; task < tasks; task++)); do echo "p$task"; done >paths.txt

writeResults
bash "$merge" paths.txt 1 results >stdout
diff <(for ((task = 0; task < tasks; task++)); do printf 'p%d\t%d\n' "$task" "$task"; done) results/merged.tsv ||
    fail "the merged lines are not in task order"
expectedTail="12 images, 1 failures in 12 tasks
accuracy 50.00 % (6 of 12 images of known class)"
[[ $(tail -n 2 results/summary.txt) == "$expectedTail" ]] || fail "the totals are wrong: $(cat results/summary.txt)"
grep -qx 'task 10: 1 images, 0 failures, 50.0 images/s' results/summary.txt || fail "no line for task 10"
cmp -s stdout results/summary.txt || fail "stdout is not the summary"
echo "12 tasks joined in task order, totals added up"

# What is done to the results | the tasks the refusal must name.
cases=(
    "rm results/10.tsv|10"
    ": >results/3.tsv|3"
    "rm results/5.log; rm results/11.tsv|5,11"
)
for case in "${cases[@]}"; do
    damage=${case%|*} named=${case#*|}
    writeResults
    eval "$damage"
    status=0
    bash "$merge" paths.txt 1 results >/dev/null 2>stderr || status=$?
    [[ $status -eq 1 ]] || fail "after $damage the merge ended with status $status, not 1"
    [[ $(cat stderr) == "merge refused: no whole result in results from tasks $named of 0-11; re-run them with sbatch --array=$named "* ]] ||
        fail "after $damage the merge said: $(cat stderr)"
    [[ ! -e results/merged.tsv ]] || fail "after $damage the merge left results/merged.tsv"
    echo "$damage: refused, naming tasks $named"
done
# A shard size that is no whole number above 0 would divide by zero or cut nothing.
for shard in 0 abc; do
    writeResults
    status=0
    timeout 10 bash "$merge" paths.txt "$shard" results >/dev/null 2>stderr || status=$?
    [[ $status -eq 2 && $(cat stderr) == *"shard size must be a whole number above 0"* ]] ||
        fail "with shard $shard the merge ended with status $status: $(cat stderr)"
    echo "shard $shard: refused"
done
echo "merge: all checks passed"
