# shellcheck shell=bash
# Minimal Debian trees for the tests that install packages as a fresh machine would, without
# touching this one. Sourced after scripts/lib.sh:
#     tarball="$(minbaseTarball SUITE [PACKAGE...])"
# prints a cached tarball of `debootstrap --variant=minbase` of SUITE with the packages given,
# made first if it is not there, from the Debian archive named in the machine's apt sources.
# Needs root or sudo.

chrootCacheDir="${XDG_CACHE_HOME:-$HOME/.cache}/classifier-chroots"

# The first archive of the machine's own release in its apt sources: the Debian archive, which
# serves the other releases too.
debianArchive() {
    local codename archives
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    archives="$(
        awk -v RS= -v codename="$codename" '
            /(^|\n)Types:[^\n]*deb([ \n]|$)/ && $0 ~ "Suites:[^\n]*[ \t]" codename "([ \t\n]|$)" {
                match($0, /URIs:[ \t]*[^ \t\n]+/)
                split(substr($0, RSTART, RLENGTH), uri, /[ \t]+/)
                print uri[2] }' \
            /etc/apt/sources.list.d/*.sources 2>/dev/null || true
        # One-line entries, as an older sources.list holds them: deb [options] URI suite components.
        sed -nE "s/^deb +(\[[^]]*\] +)?([^ ]+) +$codename( .*)?$/\2/p" \
            /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true
    )"
    echo "${archives%%$'\n'*}"
}

minbaseTarball() {
    local suite="$1" included key tarball archive root
    included="$(IFS=,; echo "${*:2}")"
    key="$(echo "$suite minbase $included $(debootstrap --version)" | sha256sum | cut -c1-12)"
    tarball="$chrootCacheDir/$suite-minbase-$key.tar.gz"
    if [[ ! -f "$tarball" ]]; then
        archive="$(debianArchive)"
        [[ -n "$archive" ]] || fail "no Debian archive of this release found in the machine's apt sources"
        mkdir -p "$chrootCacheDir"
        root="$(mktemp -d "$chrootCacheDir/root.XXXXXX")"
        echo "debootstrap: a minbase $suite${included:+ with $included} from $archive" >&2
        if ! asRoot debootstrap --variant=minbase ${included:+--include="$included"} "$suite" "$root" "$archive" \
            >"$root.log" 2>&1; then
            echo "FAIL: debootstrap failed: $(tail -5 "$root.log")" >&2
            asRoot rm -rf --one-file-system "$root" "$root.log"
            exit 1
        fi
        asRoot rm -rf "$root"/var/cache/apt/archives/*.deb "$root"/var/lib/apt/lists/*
        asRoot tar -C "$root" -czf "$tarball.new" .
        asRoot rm -rf --one-file-system "$root" "$root.log"
        mv "$tarball.new" "$tarball"
    fi
    echo "$tarball"
}
