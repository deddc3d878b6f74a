#!/bin/sh
# scripts/thumbnail run as a user runs it: its answers to mistakes, then one
# real thumbnail and one explanation through the Windows build.
#   thumbnail_script_test.sh WINDOWS_BUILD_FOLDER RESULTS_FOLDER
root=$(cd "$(dirname "$0")/../.." && pwd)
windows_build=$1
results=$2
. "$root/tests/support/junit_cases.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# check NAME EXPECTED_STATUS EXPECTED_TEXT [ARGUMENTS...]: runs the script in
# the scratch folder; its output must hold the text and nothing of a shell
# error.
check() {
    name=$1 status=$2 text=$3
    shift 3
    output=$(cd "$work" && "$root/scripts/thumbnail" "$@" 2>&1)
    got=$?
    problem=""
    [ "$got" = "$status" ] || problem=" exit status $got, expected $status;"
    printf '%s\n' "$output" | grep -qF -- "$text" || problem="$problem no \"$text\";"
    printf '%s\n' "$output" | grep -qE "can't shift|not found|parameter not set" && problem="$problem a shell error;"
    [ -n "$problem" ] && problem="$problem
$output"
    record_case "$name" "$problem"
}

mkdir "$work/folder"
printf 'plain words\n' > "$work/notes.txt"

check help 0 "usage: scripts/thumbnail" --help
check size_without_value 2 "--size needs a value" a.zip b.png --size
check route_without_value 2 "--route needs a value" a.zip b.png --route
check a_folder 2 "folder is a directory, not an archive" folder
check a_folder_as_output 2 "folder is a directory; give a file name" notes.txt folder
check no_such_file 2 "no such file: missing.zip" missing.zip
check three_names 2 "one archive and one output file at most" a.zip b.png c.png
check cover_without_value 2 "--cover needs a value" a.zip b.png --cover

# The Windows build beside the native one, as scripts/configure lays them out.
if [ "$(basename "$windows_build")" = windows ]; then
    export QUESSEL_BUILD
    QUESSEL_BUILD=$(dirname "$windows_build")
    check output_as_given 0 " ms: out.png" "$root/samples/sample.zip" out.png
    check no_picture 1 "no thumbnail: the file is neither a ZIP archive nor a picture" notes.txt out.png
    check explain_no_picture 1 "(12 bytes; tried: no picture)" --explain notes.txt
    # Refusals name the script, not the program it runs.
    check unknown_short_option 2 "scripts/thumbnail: unknown option -x" notes.txt out.png -x
    check explain_with_output 2 "scripts/thumbnail: --explain takes one archive and writes no file" \
        --explain notes.txt out.png
    check size_on_extract 2 "usage: scripts/thumbnail ARCHIVE OUT.png --route extract" \
        notes.txt out.png --route extract --size 9
    check explain_pages 0 "no cover in page order: no member at its top level is named like a picture" \
        --explain "$root/samples/sample.zip" --cover comic
fi

write_junit thumbnail_script "$results/thumbnail_script.xml"
