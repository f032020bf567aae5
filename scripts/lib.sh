# shellcheck shell=bash
# What every script of this project repeats, said once. Sourced:
#     source "$(dirname "$0")/../scripts/lib.sh"
# fail MESSAGE: the one-line failure and exit 1 (prefixed with $failSubject when a script sets it).
# asRoot COMMAND...: runs it as root, through sudo when this is not root.
# aptGet ARGUMENTS...: apt-get as root, waiting for the package lock.
# installPackages PURPOSE...: the missing packages of scripts/packages/PURPOSE.txt.
# installMissing PACKAGE...: those of the packages given that are missing.

fail() {
    echo "FAIL: ${failSubject:+$failSubject: }$*" >&2
    exit 1
}

# sudo resets the environment, so DEBIAN_FRONTEND goes through env.
asRoot() {
    if [[ "$(id -u)" -eq 0 ]]; then
        env DEBIAN_FRONTEND=noninteractive "$@"
    else
        sudo env DEBIAN_FRONTEND=noninteractive "$@"
    fi
}

# A fresh machine may still be running its own upgrades, and other builds install too: wait for
# the package lock rather than fail.
aptGet() {
    asRoot apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@"
}

# The packages of the purposes given, from their lists (comments and blank lines left out).
packagesOf() {
    local purpose list
    for purpose in "$@"; do
        list="$(dirname "${BASH_SOURCE[0]}")/packages/$purpose.txt"
        [[ -f "$list" ]] || fail "no package list for '$purpose' ($list)"
        sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$list"
    done
}

installPackages() {
    local packages
    mapfile -t packages < <(packagesOf "$@")
    installMissing "${packages[@]}"
}

# apt's and dpkg's lines go to a log, kept and shown in part only when the install fails: stdout
# is the caller's, for its results.
installMissing() {
    local package missing=() log
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0
    echo "Installing: ${missing[*]}" >&2
    log="$(mktemp "${TMPDIR:-/tmp}/classifier-apt.XXXXXX")"
    if ! { aptGet update && aptGet install "${missing[@]}"; } >"$log" 2>&1; then
        tail -n 20 "$log" >&2
        fail "apt-get could not install ${missing[*]} (its whole output: $log)"
    fi
    rm -f "$log"
}
