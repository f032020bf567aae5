#!/usr/bin/env bash
# Runs merge-results.sbatch outside Slurm on made-up task results: 12 tasks of one path each, so
# that task 10 sorts before task 2 by name, one path a name classify escapes, the list written by
# a Windows editor. Checks that the merge joins them in task order and adds up the summaries, and
# that it refuses, naming them, when results are missing, short, cut off, of another list or
# not classify's, or a log lacks its summary, leaving no merged result behind.
#
#     checkMerge.sh MERGE_SCRIPT
set -Eeuo pipefail
trap 'echo "FAIL: $(basename "$0") line $LINENO: $BASH_COMMAND" >&2' ERR
source "$(dirname "$0")/../../../scripts/lib.sh"
merge=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

tasks=12
# Task K's path is pK, answered K, but task 5's, which holds a backslash and a tab and which
# classify writes escaped; its log says it was right when K is even.
paths=() shown=()
for ((task = 0; task < tasks; task++)); do paths+=("p$task") shown+=("p$task"); done
paths[5]=$'p\\5\tx' shown[5]=$'\\p\\\\5\\tx'
writeResults() {
    rm -rf results
    mkdir results
    local task
    for ((task = 0; task < tasks; task++)); do
        printf '%s\t%d\n' "${shown[task]}" "$task" >"results/$task.tsv"
        printf '1 images, %d failures, 50.0 images/s\naccuracy %d.00 %% (%d of 1 images of known class)\n' \
            $((task == 7)) $((task % 2 ? 0 : 100)) $((task % 2 ? 0 : 1)) >"results/$task.log"
    done
}
# A byte-order mark and carriage returns, which classify drops.
{
    printf '\xef\xbb\xbf'
    printf '%s\r\n' "${paths[@]}"
} >paths.txt

writeResults
bash "$merge" paths.txt 1 results >stdout
diff <(for ((task = 0; task < tasks; task++)); do printf '%s\t%d\n' "${shown[task]}" "$task"; done) results/merged.tsv ||
    fail "the merged lines are not in task order"
expectedTail="12 images, 1 failures in 12 tasks
accuracy 50.00 % (6 of 12 images of known class)"
[[ $(tail -n 2 results/summary.txt) == "$expectedTail" ]] || fail "the totals are wrong: $(cat results/summary.txt)"
grep -qx 'task 10: 1 images, 0 failures, 50.0 images/s' results/summary.txt || fail "no line for task 10"
cmp -s stdout results/summary.txt || fail "stdout is not the summary"
echo "12 tasks joined in task order, totals added up"

# What is done to the results | the tasks the refusal must name | what it says of the first.
cases=(
    "rm results/10.tsv|10|no results/10.tsv"
    ": >results/3.tsv|3|results/3.tsv has 0 lines, its shard 1 paths"
    "rm results/5.log; rm results/11.tsv|5,11|no results/5.log"
    # Of an earlier list with as many paths.
    "sed -i s/^p4/q4/ results/4.tsv|4|results/4.tsv line 1 is not for p4"
    "mv results/1.tsv x; mv results/2.tsv results/1.tsv; mv x results/2.tsv|1,2|results/1.tsv line 1 is not for p1"
    "printf 'p2\\t2\\np2\\t2\\n' >results/2.tsv|2|results/2.tsv has more lines than its shard has paths"
    ": >results/6.log|6|results/6.log holds no summary of 1 images"
    "echo 'Killed' >results/7.log|7|results/7.log holds no summary of 1 images"
    "echo 'garbage' >results/8.tsv|8|results/8.tsv line 1 is not for p8"
    "printf 'p9\\tcat\\n' >results/9.tsv|9|results/9.tsv line 1 has no class"
    "printf 'p0\\t1' >results/0.tsv|0|results/0.tsv is cut off"
)
for case in "${cases[@]}"; do
    IFS='|' read -r damage named said <<<"$case"
    writeResults
    # An earlier merge's, which must not outlive a refusal.
    echo "old" >results/merged.tsv
    echo "old" >results/summary.txt
    eval "$damage"
    status=0
    bash "$merge" paths.txt 1 results >/dev/null 2>stderr || status=$?
    [[ $status -eq 1 ]] || fail "after $damage the merge ended with status $status, not 1"
    [[ $(head -n 1 stderr) == "merge refused: no whole result in results from tasks $named of 0-11; re-run them with sbatch --array=$named "* ]] ||
        fail "after $damage the merge said: $(cat stderr)"
    [[ $(sed -n 2p stderr) == "task ${named%%,*}: $said" ]] || fail "after $damage the merge said: $(cat stderr)"
    leftOver=$(find results -name '*merged*' -o -name '*summary*')
    [[ -z $leftOver ]] || fail "after $damage the merge left $leftOver"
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
