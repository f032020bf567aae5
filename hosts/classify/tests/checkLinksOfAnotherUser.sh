#!/usr/bin/env bash
# Root writes into folders that a second user can write to (one of that user's own, and a sticky
# one like /tmp), where that user has planted links to a file and a folder of root's, before the
# run and in its middle. Each command must replace the links with its output and leave what they
# led to as it was: classify --report, expandT10k, and the Slurm array task and merge. And a
# report that its sticky folder keeps from the user running classify is refused before any image
# is classified. The second user is made with useradd and removed at the end, whatever happens.
#
#     checkLinksOfAnotherUser.sh CLASSIFY EXPANDT10K T10K_DIR SOURCE_DIR
set -Eeuo pipefail
trap 'echo "FAIL: $(basename "$0") line $LINENO: $BASH_COMMAND" >&2' ERR
classify=$1 expandT10k=$2 source=$4
t10kImages=$3/t10k-images-idx3-ubyte t10kLabels=$3/t10k-labels-idx1-ubyte

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A fault found is said and the test goes on, so that one run names every command at fault.
faults=0
fault() {
    echo "FAIL: $*" >&2
    faults=$((faults + 1))
}

[[ $(id -u) -eq 0 ]] || { echo "SKIP: making a second user needs root"; exit 77; }
if ! command -v useradd >/dev/null || ! command -v userdel >/dev/null; then
    echo "SKIP: no useradd"; exit 77
fi

user=clslinks$$
work=$(mktemp -d)
chmod 755 "$work"
trap 'userdel "$user" 2>/dev/null || true; rm -rf "$work"' EXIT
useradd --no-create-home --home-dir / --shell /usr/sbin/nologin "$user"
asUser() { setpriv --reuid="$user" --regid="$user" --clear-groups "$@"; }

# What root owns and the links lead to.
victim=$work/victim.txt
echo "root's own file" >"$victim"
rootsFolder=$work/rootsFolder
mkdir "$rootsFolder"
victimIsWhole() {
    if [[ $(cat "$victim") != "root's own file" ]]; then
        fault "$1 wrote through a link into $victim"
        echo "root's own file" >"$victim"
    fi
    if [[ -n $(find "$rootsFolder" -mindepth 1 -maxdepth 1) ]]; then
        fault "$1 wrote through a link into $rootsFolder: $(find "$rootsFolder" -mindepth 1 -maxdepth 1 | sed -n 1,3p)"
        rm -rf "${rootsFolder:?}"/* "$rootsFolder"/.[!.]*
    fi
}
isRegularFile() {
    [[ -f $1 && ! -L $1 ]] || fault "$1 is not the command's own file: $(ls -l "$1")"
}
# The other user's folder, and a sticky folder all may write to.
theirs=$work/theirs sticky=$work/sticky
mkdir "$theirs" "$sticky"
chown "$user:" "$theirs"
chmod 1777 "$sticky"
images=("$source/samples/3-"*)

# --report, the link planted before the run, in the user's folder and in the sticky one.
for folder in "$theirs" "$sticky"; do
    asUser ln -s "$victim" "$folder/report.html"
    "$classify" --report "$folder/report.html" "${images[@]}" >/dev/null 2>"$work/err" ||
        fail "classify --report $folder/report.html: $(cat "$work/err")"
    victimIsWhole "classify --report in $folder"
    isRegularFile "$folder/report.html"
    grep -q '<!DOCTYPE html>' "$folder/report.html" || fault "no page in $folder/report.html"
done

# --report, the link planted once the run's checks are done: classify waits for its paths.
mkfifo "$work/paths"
"$classify" --report "$theirs/late.html" - <"$work/paths" >/dev/null 2>"$work/err" &
classifyPid=$!
exec 3>"$work/paths"
sleep 2
asUser ln -s "$victim" "$theirs/late.html"
printf '%s\n' "${images[@]}" >&3
exec 3>&-
wait "$classifyPid" || fail "classify --report late.html: $(cat "$work/err")"
victimIsWhole "classify --report, the link planted mid-run,"
isRegularFile "$theirs/late.html"

# A report another user owns in a sticky folder cannot be replaced: refused before any work.
echo "root's report" >"$sticky/old.html"
chmod 666 "$sticky/old.html"
status=0
asUser "$classify" --report "$sticky/old.html" "${images[@]}" >"$work/out" 2>"$work/err" || status=$?
((status == 2)) || fault "a report the sticky folder keeps from its writer gave status $status: $(cat "$work/err")"
[[ ! -s $work/out ]] || fault "a report that cannot be replaced was refused only after the run"
grep -qF "classify: cannot write the report $sticky/old.html: another user's file in a sticky folder" "$work/err" ||
    fault "no reason given: $(cat "$work/err")"

# expandT10k into the other user's folder, one name already a link; and into a link to a folder.
mkdir "$theirs/t10k"
chown "$user:" "$theirs/t10k"
asUser ln -s "$victim" "$theirs/t10k/7-0.png"
"$expandT10k" "$t10kImages" "$t10kLabels" "$theirs/t10k" 2>"$work/err" || fail "expandT10k: $(cat "$work/err")"
victimIsWhole expandT10k
isRegularFile "$theirs/t10k/7-0.png"
asUser ln -s "$rootsFolder" "$sticky/t10k"
if "$expandT10k" "$t10kImages" "$t10kLabels" "$sticky/t10k" 2>"$work/err"; then
    fault "expandT10k wrote into a folder through another user's link"
fi
victimIsWhole "expandT10k into a link"

# The Slurm array task and the merge in a results folder of the other user's.
results=$theirs/results
mkdir "$results"
chown "$user:" "$results"
printf '%s\n' "${images[@]:0:2}" >"$work/list.txt"
for name in 0.tsv 0.tsv.part 0.log; do
    asUser ln -s "$victim" "$results/$name"
done
SLURM_ARRAY_TASK_ID=0 PATH=$(dirname "$classify"):$PATH \
    bash "$source/hosts/classify/slurm/classify-array.sbatch" "$work/list.txt" 2 "$results" 2>"$work/err" ||
    fail "the array task: $(cat "$work/err")"
victimIsWhole "the array task"
isRegularFile "$results/0.tsv"
isRegularFile "$results/0.log"
# The merge, on a task result of its own, removes its old results first; the links come after
# that, while it reads its list.
results=$theirs/merging
mkdir "$results"
chown "$user:" "$results"
"$classify" - <"$work/list.txt" >"$results/0.tsv" 2>"$results/0.log"
mkfifo "$work/mergePaths"
bash "$source/hosts/classify/slurm/merge-results.sbatch" "$work/mergePaths" 2 "$results" >/dev/null 2>"$work/err" &
mergePid=$!
exec 3>"$work/mergePaths"
sleep 2
asUser ln -s "$rootsFolder" "$results/merged.tsv"
asUser ln -s "$victim" "$results/summary.txt"
cat "$work/list.txt" >&3
exec 3>&-
wait "$mergePid" || fail "the merge: $(cat "$work/err")"
victimIsWhole "the merge"
isRegularFile "$results/merged.tsv"
isRegularFile "$results/summary.txt"
((faults == 0)) || exit 1
echo "links planted by another user were replaced, never written through"
