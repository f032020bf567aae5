#!/usr/bin/env bash
# Spreads MNIST's 10,000 test digits over several classify processes with GNU parallel, as
# docs/cluster.md shows, and checks that the merged answers are those of a single run, line for
# line after sorting, and that the page's awk line gives the accuracy that classify reports.
#
#     checkSameAnswers.sh CLASSIFY EXPAND_HELDOUT DATA_DIR SOURCE_DIR
set -euo pipefail
classify=$1 expandT10k=$2 data=$3 source=$4

# The page's GNU parallel section shows the commands run below, with classify on PATH.
page=$(sed -n '/^## GNU parallel$/,/^## /p' "$source/docs/cluster.md")
for command in "parallel --will-cite --pipe -N 500 -j 4 classify --jobs 1 - <paths.txt >merged.tsv 2>classify.log" \
               "awk -F'\\t' '{ n++; name = \$1; sub(/.*\\//, \"\", name); right += substr(name, 1, 1) == \$2 }"; do
    grep -qxF -- "$command" <<<"$page" || { echo "the GNU parallel section of docs/cluster.md lacks: $command"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$expandT10k" "$data/t10k-images-idx3-ubyte" "$data/t10k-labels-idx1-ubyte" digits
find digits -name '*.png' | sort >paths.txt
images=$(wc -l <paths.txt)

# The command of docs/cluster.md: 500 paths for each classify, 4 at a time.
parallel --will-cite --pipe -N 500 -j 4 "$classify" --jobs 1 - <paths.txt >merged.tsv 2>parallel.log ||
    { cat parallel.log; echo "parallel or a classify in it failed"; exit 1; }
"$classify" - <paths.txt >single.tsv 2>single.log

chunks=$(grep -c ' images, ' parallel.log)
echo "$images paths in $chunks classify runs"
[[ $chunks -eq $(((images + 499) / 500)) ]] || { echo "expected 500 paths for each classify, got $chunks runs"; exit 1; }
[[ $(wc -l <merged.tsv) -eq $images ]] || { echo "merged output has $(wc -l <merged.tsv) lines, not $images"; exit 1; }
diff <(sort merged.tsv) <(sort single.tsv) || { echo "merged answers differ from a single run"; exit 1; }

# The accuracy line of docs/cluster.md over the merged file, against classify's own.
mergedAccuracy=$(awk -F'\t' '{ n++; name = $1; sub(/.*\//, "", name); right += substr(name, 1, 1) == $2 }
    END { printf "accuracy %.2f %% (%d of %d images of known class)\n", 100 * right / n, right, n }' merged.tsv)
singleAccuracy=$(grep '^accuracy ' single.log)
echo "merged: $mergedAccuracy; single run: $singleAccuracy"
[[ "$mergedAccuracy" == "$singleAccuracy" ]] || { echo "the accuracies differ"; exit 1; }
echo "GNU parallel: all checks passed"
