#!/usr/bin/env bash
# The peak memory of classify's own process (VmHWM, its workers apart) over PATHS paths of
# MNIST's test digits, repeated, without --report and with it: with the true classes in the
# names (the bundled model's few mistakes), and with a truth file that makes every answer a
# mistake, the most thumbnails a run could give. Prints one line of figures each.
#
#     reportMemory.sh CLASSIFY EXPANDT10K T10K_IMAGES T10K_LABELS PATHS [JOBS]
set -euo pipefail
classify=$1 expandT10k=$2 images=$3 labels=$4 count=$5 jobs=${6:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$expandT10k" "$images" "$labels" "$work/t10k" 2>/dev/null
find "$work/t10k" -name '*.png' | sort >"$work/digits.txt"
awk -v count="$count" '{ path[NR] = $0 } END { for (i = 0; i < count; i++) print path[i % NR + 1] }' \
    "$work/digits.txt" >"$work/paths.txt"
# Each digit said to be the one after its own.
awk -F/ '{ name = $NF; print $0 "\t" (substr(name, 1, 1) + 1) % 10 }' "$work/digits.txt" >"$work/wrong.tsv"

# Samples VmHWM until the process ends; the last sample is its peak but for its last 10 ms.
peakOf() {
    local pid=$1 peak=0 now
    while now=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) && [[ -n $now ]]; do
        peak=$now
        sleep 0.01
    done
    echo "$peak"
}

run() {
    local what=$1
    shift
    local started=$SECONDS
    "$classify" --jobs "$jobs" "$@" - <"$work/paths.txt" >/dev/null 2>"$work/err" &
    local pid=$!
    local peak
    peak=$(peakOf "$pid")
    wait "$pid" || [[ $? -eq 1 ]] || { cat "$work/err" >&2; exit 1; }
    printf '%-44s parent peak %7.1f MB  %4d s  %s\n' "$what" "$(echo "$peak / 1024" | bc -l)" \
        $((SECONDS - started)) "$(grep -o '^[0-9]* images, [0-9]* failures' "$work/err")"
}

echo "$count paths, --jobs $jobs, $("$classify" --version)"
run "without --report"
run "--report, true classes from the names" --report "$work/report.html"
stat -c %s "$work/report.html" | awk '{ printf "    page: %.1f MB\n", $1 / 1e6 }'
run "--report, every answer a mistake (--truth)" --report "$work/report.html" --truth "$work/wrong.tsv"
stat -c %s "$work/report.html" | awk '{ printf "    page: %.1f MB\n", $1 / 1e6 }'
