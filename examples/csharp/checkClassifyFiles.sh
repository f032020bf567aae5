#!/usr/bin/env bash
# Compiles ClassifyFiles.cs with Mono and runs it against the Linux library, as a runtime package
# installs it (the SONAME alone), on every image of samples/, a copy of one under a name with
# spaces and letters beyond ASCII, and a file that is no image. Checks the library's notice
# first on stdout, each answer (the digit the file name begins with), the exit status, a model
# that cannot be loaded, results that cannot be written, and that the README shows the
# declarations that were compiled.
#
#     checkClassifyFiles.sh LIBRARY SOURCE_DIR
#
# Exits 77 (skipped) without Debian's mono-mcs and mono-runtime.
set -Eeuo pipefail
trap 'echo "FAIL: $(basename "$0") line $LINENO: $BASH_COMMAND" >&2' ERR
library=$1 source=$2
here=$source/examples/csharp

for program in mcs mono; do
    if ! command -v "$program" >/dev/null; then
        echo "skipped: $program is missing (Debian packages mono-mcs and mono-runtime)"
        exit 77
    fi
done

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The README's C# block, line for line a part of the program.
readmeBlock=$(awk '/^ *```csharp$/ { indent = index($0, "`") - 1; inside = 1; next }
                   inside && /^ *```$/ { exit }
                   inside { print substr($0, indent + 1) }' "$source/README.md")
[[ -n $readmeBlock ]] || fail "README.md shows no csharp block"
[[ $(cat "$here/ClassifyFiles.cs") == *"$readmeBlock"* ]] ||
    fail "the README's csharp block is not a part of examples/csharp/ClassifyFiles.cs"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mcs -warnaserror -out:"$scratch/ClassifyFiles.exe" "$here/ClassifyFiles.cs"
cp "$here/ClassifyFiles.exe.config" "$scratch/"
mkdir "$scratch/lib"
ln -s "$(realpath "$library")" "$scratch/lib/libclassifier.so.1"
export LD_LIBRARY_PATH=$scratch/lib
classifyFiles=(mono "$scratch/ClassifyFiles.exe" "$source/models/digits.prototxt" "$source/models/digits.caffemodel")

oddName="$scratch/3-ünïcödé name.jpg"
cp "$source/samples/3-colour-601.jpg" "$oddName"
images=("$source"/samples/*.{png,jpg,bmp} "$oddName")
expected="finish init dnn model"
for image in "${images[@]}"; do
    name=$(basename "$image")
    expected+=$'\n'"$image"$'\t'"${name:0:1}"
done
expected+=$'\n'"$source/samples/README.md"$'\t'"error"

status=0
output=$("${classifyFiles[@]}" "${images[@]}" "$source/samples/README.md" 2>"$scratch/stderr") || status=$?
[[ $output == "$expected" ]] ||
    fail "ClassifyFiles.exe printed, unexpectedly: $(diff <(echo "$expected") <(echo "$output")) $(cat "$scratch/stderr")"
# 1: one file, samples/README.md, not classified.
[[ $status -eq 1 ]] || fail "ClassifyFiles.exe ended with status $status, not 1"
echo "${#images[@]} images classified as their names say, the README.md not, status 1"

status=0
output=$(mono "$scratch/ClassifyFiles.exe" "$scratch/missing.prototxt" "" "$oddName" 2>"$scratch/stderr") || status=$?
[[ $status -eq 2 && -z $output && -s $scratch/stderr ]] ||
    fail "with a missing model: status $status, stdout \"$output\", stderr \"$(cat "$scratch/stderr")\""
echo "a missing model: status 2, nothing on stdout, the reason on stderr"

status=0
"${classifyFiles[@]}" "$oddName" >/dev/full 2>"$scratch/stderr" || status=$?
[[ $status -eq 2 && $(cat "$scratch/stderr") == "ClassifyFiles: cannot write the results: "* ]] ||
    fail "with stdout on /dev/full: status $status, stderr \"$(cat "$scratch/stderr")\""
echo "stdout on /dev/full: status 2 and a line"
echo "C# host: all checks passed"
