# Sourced by the shell tests: records cases and writes them as JUnit XML,
# the form scripts/test counts.
#   record_case NAME [PROBLEM]   a case, failed when PROBLEM is not empty
#   write_junit SUITE FILE       all cases so far; returns non-zero on any failure
junit_cases=""
junit_count=0
junit_failures=0

record_case() {
    junit_count=$((junit_count + 1))
    if [ -n "${2:-}" ]; then
        junit_failures=$((junit_failures + 1))
        printf 'FAILED %s: %s\n' "$1" "$2"
        message=$(printf '%s' "$2" | sed 's/&/\&amp;/g; s/"/\&quot;/g; s/</\&lt;/g')
        junit_cases="$junit_cases<testcase name=\"$1\" status=\"run\" result=\"completed\"><failure message=\"$message\"/></testcase>"
    else
        printf 'ok %s\n' "$1"
        junit_cases="$junit_cases<testcase name=\"$1\" status=\"run\" result=\"completed\"/>"
    fi
}

write_junit() {
    mkdir -p "$(dirname "$2")"
    {
        printf '<?xml version="1.0" encoding="UTF-8"?>\n'
        printf '<testsuites tests="%d" failures="%d" name="AllTests">\n' "$junit_count" "$junit_failures"
        printf '<testsuite name="%s" tests="%d" failures="%d">\n' "$1" "$junit_count" "$junit_failures"
        printf '%s\n' "$junit_cases" | sed 's/<testcase /\n<testcase /g' | sed '/^$/d'
        printf '</testsuite>\n</testsuites>\n'
    } > "$2"
    [ "$junit_failures" = 0 ]
}
