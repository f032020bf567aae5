#!/usr/bin/env bash
# Starts a one-node Slurm cluster of its own (munged, slurmctld and slurmd with their state and
# logs in a scratch folder) and runs the Slurm commands of docs/cluster.md on it over MNIST's test
# digits and a file that is no image:
#   1. the array job and the merge give the lines of a single classify run, in the same order,
#      and the accuracy it reports;
#   2. with one task cancelled before it ran, the merge refuses and names that task; re-running
#      that task alone and merging again gives the full result.
# Every daemon it started is stopped by its pid, whatever the outcome.
#
#     checkOnOneNodeCluster.sh CLASSIFY EXPAND_HELDOUT IMAGES_IDX LABELS_IDX SOURCE_DIR
#
# Exits 77 (skipped) without Debian's slurm-wlm and munge, or when not run as root.
#
# The commands of docs/cluster.md are given to readmeCommand as written there, in single quotes,
# and it runs them: the variables they use and set (tasks, array, rerun) are theirs.
# shellcheck disable=SC2016,SC2154
set -Eeuo pipefail
trap 'echo "FAIL: $(basename "$0") line $LINENO: $BASH_COMMAND" >&2' ERR
classify=$1 expandT10k=$2 imagesIdx=$3 labelsIdx=$4 source=$5

for program in munged mungekey slurmctld slurmd sbatch squeue scontrol scancel sinfo; do
    if ! command -v "$program" >/dev/null; then
        echo "skipped: $program is missing (Debian packages slurm-wlm and munge)"
        exit 77
    fi
done
if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: a Slurm node of one's own needs root (slurmd starts each job as its owner)"
    exit 77
fi

# The cluster lives in a network namespace of its own, whose only device is loopback: the daemons
# listen there and nowhere else, and their ports are free whatever else runs on this machine.
if [[ -z ${ONE_NODE_CLUSTER_NETWORK:-} ]]; then
    ONE_NODE_CLUSTER_NETWORK=own exec unshare --net "$0" "$@"
fi
ip link set lo up
# Slurm resolves addresses with AI_ADDRCONFIG, which finds no IPv4 address where 127.0.0.1 is
# the only one; a second loopback address makes it look.
ip addr add 127.0.0.2/8 dev lo

source "$(dirname "$0")/../../../scripts/lib.sh"

work=$(mktemp -d)
# munged wants every folder above its socket open to all.
chmod 755 "$work"
mkdir "$work/munge" "$work/state" "$work/spool" "$work/log"
daemons=()

stopCluster() {
    if [[ ${#daemons[@]} -gt 0 ]]; then
        timeout 10 scancel --user=root 2>/dev/null || true
    fi
    local index
    for ((index = ${#daemons[@]} - 1; index >= 0; index--)); do
        kill "${daemons[index]}" 2>/dev/null || true
    done
    # Each daemon runs under timeout, which kills it 5 s after passing on the TERM.
    for pid in "${daemons[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stopCluster EXIT

showLogs() {
    local log
    for log in "$work"/log/* "$work"/slurm-*.out; do
        [[ -f $log ]] && { echo "--- $log"; tail -n 20 "$log"; }
    done >&2
    return 0
}

# Each daemon is bounded in time too, so that none outlives a run that is killed.
startDaemon() {
    local name=$1
    shift
    timeout -k 5 280 "$@" >"$work/log/$name.out" 2>&1 &
    daemons+=($!)
}

# waitUntil SECONDS WHAT COMMAND...: runs COMMAND until it succeeds, at most SECONDS long.
waitUntil() {
    local limit=$1 what=$2
    local deadline=$((SECONDS + limit))
    shift 2
    until "$@"; do
        ((SECONDS < deadline)) || { showLogs; fail "$what within $limit s"; }
        sleep 0.2
    done
}

startCluster() {
    mungekey --create --keyfile="$work/munge/key"
    startDaemon munged munged --foreground --key-file="$work/munge/key" \
        --socket="$work/munge/socket" --pid-file="$work/munge/pid" \
        --seed-file="$work/munge/seed" --log-file="$work/log/munged.log"
    waitUntil 10 "munged did not open its socket" test -S "$work/munge/socket"

    # At least 4 CPUs, the job script's --cpus-per-task; config_overrides lets a smaller machine
    # have them.
    local cpus=$(($(nproc) > 4 ? $(nproc) : 4))
    export SLURM_CONF=$work/slurm.conf
    cat >"$SLURM_CONF" <<EOF
ClusterName=classifytest
SlurmctldHost=localhost(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
MailProg=/bin/true
SlurmdParameters=config_overrides
ReturnToService=2
SchedulerParameters=batch_sched_delay=0
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=batch Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
    startDaemon slurmctld slurmctld -D -i
    startDaemon slurmd slurmd -D -N localhost
    waitUntil 30 "the node did not come up idle" nodeIdle
}

nodeIdle() {
    [[ $(timeout 5 sinfo --noheader --format=%T 2>/dev/null) == idle ]]
}

# Prints "STATE EXIT_CODE" of a job once it has ended, waiting at most 120 s.
endOf() {
    local job=$1 line
    # shellcheck disable=SC2317  # called by waitUntil
    jobEnded() {
        line=$(timeout 10 scontrol show job --oneliner "$job" 2>&1) || return 1
        [[ ! $line =~ JobState=(PENDING|CONFIGURING|RUNNING|COMPLETING|SUSPENDED|REQUEUED) ]]
    }
    waitUntil 120 "job $job did not end" jobEnded
    [[ $line =~ JobState=([A-Z_]+).*ExitCode=([0-9:]+) ]] || fail "no state in: $line"
    echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}

# The Slurm section of docs/cluster.md, and each of its commands that this test runs, run as written.
readme=$(sed -n '/^## Slurm$/,/^## /p' "$source/docs/cluster.md")
[[ -n $readme ]] || fail "docs/cluster.md has no section \"Slurm\""
readmeCommand() {
    grep -qxF -- "$1" <<<"$readme" || fail "the Slurm section of docs/cluster.md lacks the command: $1"
    echo "+ $1" >&2
    eval "$1"
}

# The id of the job that the merge command's "Submitted batch job N" names.
submittedJob() {
    [[ $1 =~ ^Submitted\ batch\ job\ ([0-9]+)$ ]] || fail "sbatch said: $1"
    echo "${BASH_REMATCH[1]}"
}

expectMergeEnd() {
    local job=$1 expected=$2 end
    end=$(endOf "$job")
    [[ $end == "$expected" ]] || { showLogs; fail "merge job $job ended $end, not $expected"; }
}

expectFullResult() {
    diff single.tsv results/merged.tsv >/dev/null ||
        fail "the merged result differs from a single classify run: $(diff single.tsv results/merged.tsv | head -5 || true)"
    local accuracy
    accuracy=$(grep '^accuracy ' single.log)
    grep -qxF "$accuracy" results/summary.txt ||
        fail "the summary lacks the single run's \"$accuracy\": $(cat results/summary.txt)"
    grep -qx "$(wc -l <single.tsv) images, 1 failures in $tasks tasks" results/summary.txt ||
        fail "the summary's totals are wrong: $(cat results/summary.txt)"
    [[ $(grep -c '^task [0-9]*: ' results/summary.txt) -eq $tasks ]] ||
        fail "the summary lacks a line for each of the $tasks tasks: $(cat results/summary.txt)"
}

startCluster
cd "$work"
# Assigned apart from the export, whose status would hide a failure of the command.
classifyFolder=$(dirname "$classify")
export PATH=$classifyFolder:$PATH
# shellcheck disable=SC2034  # used by the documented commands that readmeCommand runs
scripts=$source/hosts/classify/slurm
"$expandT10k" "$imagesIdx" "$labelsIdx" digits
# One path that is no image: its task still ends well, with an error line the merge keeps.
echo "no image" >digits/broken.png

readmeCommand "find \$PWD/digits -name '*.png' | sort >paths.txt"
# An empty line, which classify passes over, in task 1's shard.
sed -i '700s/$/\n/' paths.txt
classify - <paths.txt >single.tsv 2>single.log || [[ $? -eq 1 ]] || fail "classify failed: $(cat single.log)"
readmeCommand 'shard=500'
readmeCommand 'tasks=$(( ($(wc -l <paths.txt) + shard - 1) / shard ))'

echo "case 1: all $tasks tasks and the merge ($SECONDS s)"
readmeCommand 'array=$(sbatch --parsable --array=0-$((tasks - 1)) $scripts/classify-array.sbatch paths.txt $shard results)'
merge=$(submittedJob "$(readmeCommand 'sbatch --dependency=afterany:$array $scripts/merge-results.sbatch paths.txt $shard results')")
readmeCommand 'squeue --me'
expectMergeEnd "$merge" "COMPLETED 0:0"
expectFullResult
cat results/summary.txt

echo "case 2: task 2 cancelled before it ran ($SECONDS s)"
rm -r results
# Jobs wait in a partition that is down, so the cancel comes before the task can start.
scontrol update PartitionName=batch State=DOWN
readmeCommand 'array=$(sbatch --parsable --array=0-$((tasks - 1)) $scripts/classify-array.sbatch paths.txt $shard results)'
scancel "${array}_2"
scontrol update PartitionName=batch State=UP
merge=$(submittedJob "$(readmeCommand 'sbatch --dependency=afterany:$array $scripts/merge-results.sbatch paths.txt $shard results')")
expectMergeEnd "$merge" "FAILED 1:0"
refusal=$(cat "slurm-$merge.out")
echo "$refusal"
[[ $refusal == "merge refused: "*" from tasks 2 of 0-$((tasks - 1));"* ]] ||
    fail "the merge did not name task 2 alone: $refusal"
[[ ! -e results/merged.tsv ]] || fail "the refused merge left results/merged.tsv"

echo "re-run ($SECONDS s)"
readmeCommand 'rerun=$(sbatch --parsable --array=2 $scripts/classify-array.sbatch paths.txt $shard results)'
merge=$(submittedJob "$(readmeCommand 'sbatch --dependency=afterany:$rerun $scripts/merge-results.sbatch paths.txt $shard results')")
expectMergeEnd "$merge" "COMPLETED 0:0"
expectFullResult
echo "Slurm: all checks passed ($SECONDS s)"
