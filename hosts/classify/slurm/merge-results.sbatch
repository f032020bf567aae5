#!/usr/bin/env bash
# Joins the results of classify-array.sbatch's tasks into RESULTS/merged.tsv, in the order of the
# path list, and writes RESULTS/summary.txt (and stdout): each task's summary line, the totals,
# and the accuracy when true classes are known. Refuses, with status 1, a line naming the tasks
# to re-run and a line for each saying what is wrong, unless every task's result names exactly
# the paths of its shard, in order, each with a class, and its log holds its summary line: a
# result that is missing, short, cut off, of an earlier list or not classify's is never merged.
# Both files are written under other names and renamed over their own once whole (a link of that
# name is replaced, never written through); a merge that refuses or fails
# leaves neither, not even those of an earlier merge.
#
#     sbatch --dependency=afterany:ARRAY_JOB merge-results.sbatch PATHS SHARD RESULTS
#
#SBATCH --job-name=classify-merge
#SBATCH --time=00:10:00
set -euo pipefail
paths=$1 shard=$2 results=$3
[[ $shard =~ ^[1-9][0-9]*$ ]] || { echo "merge refused: the shard size must be a whole number above 0, not '$shard'" >&2; exit 2; }
[[ -r $paths ]] || { echo "merge refused: cannot read the path list $paths" >&2; exit 1; }
# The merge's own result goes first: from here on it is this merge's or none.
rm -f "$results/merged.tsv" "$results/summary.txt"
expected=$(mktemp -d)
trap 'rm -rf "$expected"' EXIT

# expected/K: the paths of task K's shard as classify names them in column 1. classify passes
# over empty lines (a carriage return alone counts as empty), drops a carriage return that ends a
# line and a byte-order mark that begins its input, and escapes a path holding a backslash or a
# tab as sha256sum does.
LC_ALL=C awk -v shard="$shard" -v folder="$expected" '
    function escaped(path,   text, i, c) {
        if (index(path, "\\") == 0 && index(path, "\t") == 0)
            return path
        text = "\\"
        for (i = 1; i <= length(path); i++) {
            c = substr(path, i, 1)
            text = text (c == "\\" ? "\\\\" : c == "\t" ? "\\t" : c)
        }
        return text
    }
    NR == 1 && substr($0, 1, 3) == "\357\273\277" { $0 = substr($0, 4) }
    {
        sub(/\r$/, "")
        task = int((NR - 1) / shard)
        file = folder "/" task
        if (task != last) { close(folder "/" last); last = task }
        if (length($0) > 0) print escaped($0) >file; else printf "" >file
    }
    BEGIN { last = 0 }' "$paths"
tasks=$(find "$expected" -type f | wc -l)

# Why task $1's result is not whole, in a few words; nothing when it is.
faultOf() {
    local task=$1 tsv=$results/$1.tsv log=$results/$1.log count
    [[ -f $tsv ]] || { echo "no $tsv"; return; }
    [[ -f $log ]] || { echo "no $log"; return; }
    [[ ! -s $tsv || -z $(tail -c 1 "$tsv") ]] || { echo "$tsv is cut off"; return; }
    count=$(wc -l <"$expected/$task")
    grep -Eq "^$count images, [0-9]+ failures, .* images/s\$" "$log" ||
        { echo "$log holds no summary of $count images"; return; }
    LC_ALL=C awk -v tsv="$tsv" '
        function fault(what) { print what; faulty = 1; exit }
        {
            if ((getline line <tsv) <= 0)
                fault(tsv " has " NR - 1 " lines, its shard " count " paths")
            tab = index(line, "\t")
            if (tab == 0 || substr(line, 1, tab - 1) != $0)
                fault(tsv " line " NR " is not for " $0)
            class = substr(line, tab + 1)
            if (index(class, "\t") > 0)
                class = substr(class, 1, index(class, "\t") - 1)
            if (class !~ /^(error|unsure|[0-9]+)$/)
                fault(tsv " line " NR " has no class")
        }
        END {
            if (!faulty && (getline line <tsv) > 0)
                print tsv " has more lines than its shard has paths"
        }' count="$count" "$expected/$task"
}

missing=() faults=()
for ((task = 0; task < tasks; task++)); do
    fault=$(faultOf "$task")
    [[ -z $fault ]] || { missing+=("$task"); faults+=("task $task: $fault"); }
done
if ((${#missing[@]} > 0)); then
    list=$(IFS=,; echo "${missing[*]}")
    echo "merge refused: no whole result in $results from tasks $list of 0-$((tasks - 1));" \
        "re-run them with sbatch --array=$list classify-array.sbatch $(printf "%q %q %q" "$paths" "$shard" "$results")" >&2
    printf '%s\n' "${faults[@]}" >&2
    exit 1
fi

# In the results folder, so that each rename replaces in one step.
merged=$(mktemp "$results/.merged.tsv.XXXXXX") summary=$(mktemp "$results/.summary.txt.XXXXXX")
trap 'rm -rf "$expected" "$merged" "$summary"' EXIT
for ((task = 0; task < tasks; task++)); do
    cat "$results/$task.tsv"
done >"$merged"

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
    }' >"$summary"
# mktemp's files are private; these get the mode of any file the user makes.
chmod "$(printf %o $((0666 & ~$(umask))))" "$merged" "$summary"
# -T: a link named merged.tsv that leads to a folder is replaced, not moved into.
mv -T "$summary" "$results/summary.txt"
mv -T "$merged" "$results/merged.tsv"
cat "$results/summary.txt"
