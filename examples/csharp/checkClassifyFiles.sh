#!/usr/bin/env bash
# Compiles ClassifyFiles.cs with the binding (packaging/nuget/Classifier.cs) under Mono and runs
# it against the Linux library, as a runtime package installs it (the SONAME alone), on every
# image of samples/, copies of one under names with spaces and letters beyond ASCII, and a file
# that is no image. Checks that it prints the result lines the C host classifyFiles prints, line
# for line, with the answers the file names give, and the library's reason for the file that is
# no image on stderr; its exit status; that Predict, which it does not call, answers as
# PredictScores does; a model that cannot be loaded; results that cannot be written; and that
# the README shows a part of the program.
#
#     checkClassifyFiles.sh LIBRARY CLASSIFY_FILES SOURCE_DIR
#
# Exits 77 (skipped) without Debian's mono-mcs and mono-runtime.
set -Eeuo pipefail
trap 'echo "FAIL: $(basename "$0") line $LINENO: $BASH_COMMAND" >&2' ERR
library=$1 cClassifyFiles=$2 source=$3
here=$source/examples/csharp
binding=$source/packaging/nuget/Classifier.cs

for program in mcs mono; do
    if ! command -v "$program" >/dev/null; then
        echo "skipped: $program is missing (Debian packages mono-mcs and mono-runtime)"
        exit 77
    fi
done

source "$(dirname "$0")/../../scripts/lib.sh"

# The README's C# block, line for line a part of the program.
readmeBlock=$(awk '/^ *```csharp$/ { indent = index($0, "`") - 1; inside = 1; next }
                   inside && /^ *```$/ { exit }
                   inside { print substr($0, indent + 1) }' "$source/README.md")
[[ -n $readmeBlock ]] || fail "README.md shows no csharp block"
[[ $(cat "$here/ClassifyFiles.cs") == *"$readmeBlock"* ]] ||
    fail "the README's csharp block is not a part of examples/csharp/ClassifyFiles.cs"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mcs -warnaserror -out:"$scratch/ClassifyFiles.exe" "$here/ClassifyFiles.cs" "$binding"
mcs -warnaserror -out:"$scratch/PredictMatchesScores.exe" "$here/PredictMatchesScores.cs" "$binding"
for program in ClassifyFiles PredictMatchesScores; do
    cp "$here/ClassifyFiles.exe.config" "$scratch/$program.exe.config"
done
mkdir "$scratch/lib"
ln -s "$(realpath "$library")" "$scratch/lib/libclassifier.so.1"
export LD_LIBRARY_PATH=$scratch/lib
model=("$source/models/digits.prototxt" "$source/models/digits.caffemodel")

oddNames=("$scratch/3-ünïcödé name.jpg" "$scratch/3-数字.jpg")
for name in "${oddNames[@]}"; do
    cp "$source/samples/3-colour-601.jpg" "$name"
done
images=("$source"/samples/*.{png,jpg,bmp} "${oddNames[@]}")
noImage=$source/samples/README.md

status=0
output=$(mono "$scratch/ClassifyFiles.exe" "${model[@]}" "${images[@]}" "$noImage" 2>"$scratch/stderr") || status=$?
# The binding turns the library's own lines off: the C host's notice is not in the C# host's output.
cOutput=$("$cClassifyFiles" "${model[@]}" "${images[@]}" "$noImage" 2>/dev/null | grep -vx "finish init dnn model") || true
[[ $output == "$cOutput" ]] ||
    fail "ClassifyFiles.exe and classifyFiles differ: $(diff <(echo "$cOutput") <(echo "$output") || true) $(cat "$scratch/stderr")"
# 1: one file, samples/README.md, not classified.
[[ $status -eq 1 ]] || fail "ClassifyFiles.exe ended with status $status, not 1"
expected=""
for image in "${images[@]}"; do
    name=$(basename "$image")
    expected+="$image"$'\t'"${name:0:1}"$'\n'
done
expected+="$noImage"$'\t'"error"
[[ $(cut -f 1,2 <<<"$output") == "$expected" ]] ||
    fail "ClassifyFiles.exe's answers are not the digits the names begin with: $(diff <(echo "$expected") <(cut -f 1,2 <<<"$output") || true)"
[[ $(cat "$scratch/stderr") == "ClassifyFiles: cannot classify \"$noImage\": "?* ]] ||
    fail "ClassifyFiles.exe's stderr does not hold one reason for $noImage: $(cat "$scratch/stderr")"
echo "${#images[@]} images classified as their names say and as classifyFiles prints, the README.md not, its reason on stderr, status 1"

# Predict's answer, PredictScores' answer and score count: the ten digits, or errors.
expected=""
for image in "${images[@]}"; do
    digit=$(basename "$image")
    digit=${digit:0:1}
    expected+="$image"$'\t'"$digit"$'\t'"$digit"$'\t'"10"$'\n'
done
expected+="$noImage"$'\t'"error"$'\t'"error"
output=$(mono "$scratch/PredictMatchesScores.exe" "${model[@]}" "${images[@]}" "$noImage" 2>/dev/null)
[[ $output == "$expected" ]] ||
    fail "Predict and PredictScores disagree: $(diff <(echo "$expected") <(echo "$output") || true)"
echo "Predict answers as PredictScores, which counts 10 scores"

status=0
output=$(mono "$scratch/ClassifyFiles.exe" "$scratch/missing.prototxt" "" "${oddNames[0]}" 2>"$scratch/stderr") || status=$?
[[ $status -eq 2 && -z $output && $(cat "$scratch/stderr") == "ClassifyFiles: there is no file \"$scratch/missing.prototxt\": "?* ]] ||
    fail "with a missing model: status $status, stdout \"$output\", stderr \"$(cat "$scratch/stderr")\""
echo "a missing model: status 2, nothing on stdout, the library's reason on stderr"

status=0
mono "$scratch/ClassifyFiles.exe" "${model[@]}" "${oddNames[0]}" >/dev/full 2>"$scratch/stderr" || status=$?
[[ $status -eq 2 && $(cat "$scratch/stderr") == "ClassifyFiles: cannot write the results: "* ]] ||
    fail "with stdout on /dev/full: status $status, stderr \"$(cat "$scratch/stderr")\""
echo "stdout on /dev/full: status 2 and a line"
echo "C# host: all checks passed"
