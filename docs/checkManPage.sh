#!/usr/bin/env bash
# Renders classify's manual page with man, as `man classify` shows it once installed, and checks
# that groff finds nothing to warn about, that the usual sections are there, that no markdown
# is left in the text, and that OPTIONS names every option classify --help lists.
#
#     checkManPage.sh CLASSIFY MANPAGE
set -euo pipefail
classify=$1 manPage=$2

source "$(dirname "$0")/../scripts/lib.sh"

warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT
page=$(MANWIDTH=80 man --warnings -l "$manPage" 2>"$warnings") || fail "man cannot render $manPage"
[[ ! -s $warnings ]] || fail "groff warns about $manPage: $(cat "$warnings")"

for section in NAME SYNOPSIS DESCRIPTION OPTIONS OUTPUT DIAGNOSTICS 'EXIT STATUS'; do
    grep -qx "$section" <<<"$page" || fail "the manual page has no section $section"
done
for leftover in '```' '|---' '](' '**' '<!--'; do
    ! grep -qF -- "$leftover" <<<"$page" || fail "the manual page shows markdown: $leftover"
done
# It stands alone, as installed: no page of the source tree, no build folder, none of its tests.
for outside in '\.md\b' '\bbuild/' '\btests?\b' 'picture'; do
    ! grep -qiP -- "$outside" <<<"$page" ||
        fail "the manual page refers to what an installed package lacks: $(grep -iP -m1 -- "$outside" <<<"$page")"
done

# The options as --help lists them: "  -j,--jobs UINT..." gives -j and --jobs.
options=$("$classify" --help | sed -n '/^Options:/,$p' | grep -oE '^ +(-[a-zA-Z0-9],)?--[a-z-]+' |
          tr ',' '\n' | tr -d ' ')
[[ $(wc -l <<<"$options") -ge 10 ]] || fail "classify --help lists too few options: $options"
optionsSection=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$page")
missing=()
for option in $options; do
    # An entry's names begin a line of the section at the outer indent: "       -j N, --jobs N".
    grep -qE -- "^ {7}(-.*[ ,])?$option(\$|[ ,])" <<<"$optionsSection" || missing+=("$option")
done
[[ ${#missing[@]} -eq 0 ]] || fail "the manual page's OPTIONS lack: ${missing[*]}"
echo "classify.1 renders without warnings and shows all $(wc -l <<<"$options") options of --help"
