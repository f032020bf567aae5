#!/usr/bin/env bash
# Renders a manual page with man, as `man classify` or `man classifier-train` shows it once
# installed, and checks that groff finds nothing to warn about, that the usual sections are
# there, that no markdown is left in the text, and that OPTIONS names every option the
# program's --help lists (CLI11's "Options:" of classify, argparse's "options:" of
# classifier-train).
#
#     checkManPage.sh PROGRAM MANPAGE
set -euo pipefail
program=$1 manPage=$2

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

# The options as --help lists them: "  -j,--jobs UINT..." or "  -h, --help" gives both names.
options=$("$program" --help | sed -n '/^[Oo]ptions:/,$p' |
          grep -oE '^ +(-[a-zA-Z0-9], ?)?--[a-z-]+' | tr ',' '\n' | tr -d ' ')
[[ $(wc -l <<<"$options") -ge 5 ]] || fail "$program --help lists too few options: $options"
optionsSection=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$page")
missing=()
for option in $options; do
    # An entry's names begin a line of the section at the outer indent: "       -j N, --jobs N".
    grep -qE -- "^ {7}(-.*[ ,])?$option(\$|[ ,])" <<<"$optionsSection" || missing+=("$option")
done
[[ ${#missing[@]} -eq 0 ]] || fail "the manual page's OPTIONS lack: ${missing[*]}"
echo "$(basename "$manPage") renders without warnings and shows all $(wc -l <<<"$options") options of --help"
