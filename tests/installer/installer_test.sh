#!/bin/bash
# The packages under Wine, each scope in a fresh prefix: an older version,
# the upgrade to this one, a refused downgrade, the registry entries compared
# with what regsvr32 writes, thumbnails through COM activation, a feature
# chosen alone, and the uninstall.
#   installer_test.sh WINDOWS_BUILD_FOLDER RESULTS_FOLDER
# QUESSEL_KEEP_WORK=1 keeps the scratch folder (prefixes, snapshots, traces).
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
results=$2
. "$root/tests/support/junit_cases.sh"

work=$(mktemp -d /tmp/quessel-installer.XXXXXX)
prefixes=""
cleanup() {
    for p in $prefixes; do
        WINEPREFIX=$p wineserver -k >/dev/null 2>&1
    done
    rm -rf "$work"
}
[ -n "${QUESSEL_KEEP_WORK:-}" ] || trap cleanup EXIT

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY
# Runs a Windows program in $prefix. Wine's server and services outlive it:
# they must inherit no pipe of CTest's, or CTest waits for them.
w() {
    WINEPREFIX=$prefix wine "$@" </dev/null 2>>"$work/wine.log"
}

version=$(cat "$build/version.txt")
dll="$build/shell/quessel.dll"
old_version=0.0.1
# The older build: the same code with one byte more, so that the files tell
# which package installed them, and the older version in its version
# resource (the fixed part, after its signature), as Windows Installer reads
# it to decide whether a file replaces another.
python3 - "$dll" "$work/old.dll" "$old_version" <<'PYTHON'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(struct.pack("<I", 0xFEEF04BD))
major, minor, patch = (int(n) for n in sys.argv[3].split("."))
version = struct.pack("<II", major << 16 | minor, patch << 16)
data[at + 8:at + 24] = version + version  # file version, product version
open(sys.argv[2], "wb").write(data + b"\0")
PYTHON
"$root/scripts/package" --out "$work/new" --dll "$dll" --version "$version" >"$work/package.log" 2>&1 &&
    "$root/scripts/package" --out "$work/old" --dll "$work/old.dll" --version "$old_version" >>"$work/package.log" 2>&1
problem=""
[ -f "$work/new/quessel-$version-x64.msi" ] && [ -f "$work/new/quessel-$version-x64-machine.msi" ] ||
    problem="scripts/package wrote no packages: $(cat "$work/package.log")"
[ "$(printf '%s\n%s\n' "$old_version" "$version" | sort -V | head -1)" = "$old_version" ] ||
    problem="$problem the project version $version is not above $old_version"
record_case packages_are_built "$problem"
if [ -n "$problem" ]; then
    write_junit installer "$results/installer.xml"
    exit 1
fi

# One prefix made from scratch once for the build folder and never run in
# since; each scope gets copies of it. A .zip and a .cbz name ProgIDs there,
# as on Windows with a comic reader.
template="$build/installer-prefix"
if [ ! -f "$template/system.reg" ]; then
    prefix="$template.new.$$"
    prefixes="$prefix"
    rm -rf "$prefix"
    WINEPREFIX=$prefix wineboot -i </dev/null >/dev/null 2>&1
    w reg add 'HKCR\.zip' /ve /d CompressedFolder /f >/dev/null
    w reg add 'HKCR\.cbz' /ve /d ComicBook /f >/dev/null
    WINEPREFIX=$prefix wineserver -w
    rm -rf "$template"
    mv "$prefix" "$template"
    prefixes=""
fi
# A copy shares the template's files but those Wine rewrites in place.
new_prefix() {
    prefix="$work/$1"
    cp -al "$template" "$prefix"
    find "$prefix" -type f \( -name '*.reg' -o -name '*.ini' \) -exec sh -c 'cp "$1" "$1.copy" &&
        mv "$1.copy" "$1"' sh {} \;
    prefixes="$prefixes $prefix"
}

# The classes tree below KEY in $prefix as sorted lines, one per key and one
# per value, the installer's own records left out.
snapshot() {
    rm -f "$prefix.reg"
    w reg export "$1" "Z:$prefix.reg" /y >/dev/null || return 0
    iconv -f UTF-16 -t UTF-8 "$prefix.reg" | tr -d '\r' | awk '
        /^\[/ { key = $0; print key; next }
        /\\$/ { line = line substr($0, 1, length($0) - 1); next }
        /^[@"]/ || line != "" { print key "\t" line $0; line = "" }' |
        grep -v '^\[[^]]*\\Classes\\Installer[]\\]' | LC_ALL=C sort
}

# What changed between two snapshots: lines gone (-) and lines new (+).
changes() {
    LC_ALL=C comm -3 "$1" "$2" | sed 's/^\t/+ /; t; s/^/- /'
}

# Runs msiexec in $prefix with a trace of the shell calls in $trace.
msiexec_traced() {
    WINEPREFIX=$prefix WINEDEBUG=trace+shell wine msiexec "$@" </dev/null >/dev/null 2>"$trace"
}

# How many times the trace told Explorer that associations changed.
notices() {
    grep -c 'SHChangeNotify (0x08000000' "$trace"
}

# installs PACKAGE [PROPERTIES...]: msiexec's exit code.
install() {
    w msiexec /i "Z:$1" /qn "${@:2}" >/dev/null
}

# The entries of Installed apps named Quessel.
installed_apps() {
    w uninstaller --list | tr -d '\r' | grep -c '|Quessel$'
}

# The version Installed apps shows for Quessel.
installed_version() {
    code=$(w uninstaller --list | tr -d '\r' | sed -n 's/|||Quessel$//p' | head -1)
    w reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" /v DisplayVersion |
        sed -n 's/^ *DisplayVersion *REG_SZ *//p' | tr -d '\r'
}

# Everything one package goes through, in prefixes of its own; its cases go
# to a results file of its own.
scope_test() {
    scope=$1
    junit_cases=""
    junit_count=0
    junit_failures=0
    handler_failed=0
    if [ "$scope" = user ]; then
        classes='HKCU\Software\Classes'
        suffix=""
        regsvr32_switches="/n /i:user"
    else
        classes='HKLM\Software\Classes'
        suffix=-machine
        regsvr32_switches=""
    fi
    new_msi="$work/new/quessel-$version-x64$suffix.msi"
    old_msi="$work/old/quessel-$old_version-x64$suffix.msi"
    new_prefix "$scope"
    snapshot "$classes" >"$work/$scope.before"

    # An older version, then this one over it.
    problem=""
    install "$old_msi" || problem="the older package failed: $?;"
    trace="$work/$scope-install.trace"
    msiexec_traced /i "Z:$new_msi" /qn || problem="$problem the upgrade failed: $?;"
    server=$(w reg query "$classes\\CLSID\\{7A3F1C52-9E04-4B6D-8A21-5D9C0E7B3F18}\\InprocServer32" /ve |
        sed -n 's/^ *(Default) *REG_SZ *//p' | tr -d '\r')
    installed=$(WINEPREFIX=$prefix winepath -u "$server" 2>/dev/null)
    [ -n "$server" ] && cmp -s "$installed" "$dll" || problem="$problem not this version's DLL at \"$server\";"
    [ "$(installed_apps)" = 1 ] || problem="$problem $(installed_apps) entries in Installed apps;"
    [ "$(installed_version)" = "$version" ] || problem="$problem Installed apps shows $(installed_version);"
    # Wine's msiexec removes the older version as a plain uninstall (Windows
    # would say it is an upgrade's), which tells Explorer too.
    [ "$(notices)" = 2 ] || problem="$problem Explorer was told $(notices) times;"
    record_case upgrade_from_an_older_version "$problem"

    problem=""
    install "$old_msi" && problem="the older package installed over this one;"
    cmp -s "$installed" "$dll" || problem="$problem the DLL changed;"
    [ "$(installed_apps)" = 1 ] || problem="$problem $(installed_apps) entries in Installed apps;"
    [ "$(installed_version)" = "$version" ] || problem="$problem Installed apps shows $(installed_version);"
    record_case downgrade_is_refused "$problem"

    # The same entries as regsvr32 writes for the DLL at the same place, in
    # a copy of the same prefix.
    snapshot "$classes" >"$work/$scope.installed"
    changes "$work/$scope.before" "$work/$scope.installed" >"$work/$scope.package-changes"
    new_prefix "$scope-regsvr32"
    mkdir -p "$(dirname "$(WINEPREFIX=$prefix winepath -u "$server")")"
    cp "$dll" "$(WINEPREFIX=$prefix winepath -u "$server")"
    w regsvr32 /s $regsvr32_switches "$server" >/dev/null
    snapshot "$classes" >"$work/$scope.regsvr32"
    changes "$work/$scope.before" "$work/$scope.regsvr32" >"$work/$scope.regsvr32-changes"
    WINEPREFIX=$prefix wineserver -k
    prefix="$work/$scope"
    problem=""
    [ -s "$work/$scope.package-changes" ] || problem="the package wrote nothing;"
    if ! diff -u "$work/$scope.regsvr32-changes" "$work/$scope.package-changes" >"$work/$scope.diff"; then
        problem="$problem the package's keys differ from regsvr32's: $(cat "$work/$scope.diff")"
    fi
    record_case package_writes_what_regsvr32_writes "$problem"

    # Thumbnails through COM activation (a test program of its own, with
    # results of its own; a crash leaves none and fails here).
    handler_results="$results/installer_handler_$scope.xml"
    rm -f "$handler_results"
    if ! w "$build/tests/installer/installed_handler_tests.exe" "--gtest_output=xml:Z:$handler_results" \
        >"$work/$scope-handler.log" 2>&1; then
        cat "$work/$scope-handler.log"
        handler_failed=1
        [ -f "$handler_results" ] || record_case thumbnails_through_com_activation "no results"
    fi

    # Another program takes over the .cbz thumbnail handler; then uninstall.
    other='{11111111-2222-3333-4444-555555555555}'
    w reg add "$classes\\.cbz\\ShellEx\\$provider" /ve /d "$other" /f >/dev/null
    problem=""
    trace="$work/$scope-uninstall.trace"
    msiexec_traced /x "Z:$new_msi" /qn || problem="uninstall failed: $?;"
    [ -e "$installed" ] && problem="$problem the DLL is left;"
    [ -e "$(dirname "$installed")" ] && problem="$problem its folder is left;"
    [ "$scope" = user ] && [ -e "$(dirname "$(dirname "$installed")")" ] && problem="$problem Programs is left;"
    [ "$(installed_apps)" = 0 ] || problem="$problem still in Installed apps;"
    [ "$(notices)" = 1 ] || problem="$problem Explorer was told $(notices) times;"
    snapshot "$classes" >"$work/$scope.after"
    # Windows Installer removes the values it wrote whatever they hold now.
    changes "$work/$scope.before" "$work/$scope.after" >"$work/$scope.left"
    [ -s "$work/$scope.left" ] && problem="$problem keys left: $(cat "$work/$scope.left")"
    record_case uninstall_leaves_nothing "$problem"

    # Features chosen by name: comic covers for .zip instead of the first
    # picture, asked for alone, with every feature, and the switch back on
    # an installed product.
    if [ "$scope" = user ]; then
        zip_class='{7A3F1C52-9E04-4B6D-8A21-5D9C0E7B3F18}'
        # features ZIP_CLASS CBZ_CLASS: the classes the handler keys must
        # name, empty for none.
        features() {
            set -- ".zip\\ShellEx\\$provider" "$1" "CompressedFolder\\ShellEx\\$extract_image" "$1" \
                ".cbz\\ShellEx\\$provider" "$2" "ComicBook\\ShellEx\\$extract_image" "$2"
            while [ $# -gt 0 ]; do
                got=$(w reg query "$classes\\$1" /ve 2>/dev/null | sed -n 's/^ *(Default) *REG_SZ *//p' | tr -d '\r')
                [ "$got" = "$2" ] || problem="$problem $1 names \"$got\", not \"$2\";"
                shift 2
            done
        }
        for chosen in zip_comic_covers ALL; do
            problem=""
            trace="$work/$scope-$chosen.trace"
            msiexec_traced /i "Z:$new_msi" /qn ADDLOCAL=$chosen || problem="install failed: $?;"
            [ "$(notices)" = 1 ] || problem="$problem Explorer was told $(notices) times;"
            if [ "$chosen" = ALL ]; then
                features "$comic_class" "$comic_class"
            else
                features "$comic_class" ""
            fi
            record_case "features_$chosen" "$problem"
        done
        problem=""
        install "$new_msi" REMOVE=zip_comic_covers ADDLOCAL=zip_thumbnails || problem="the change failed: $?;"
        features "$zip_class" "$comic_class"
        w msiexec /x "Z:$new_msi" /qn >/dev/null || problem="$problem uninstall failed: $?;"
        record_case features_switched_on_an_installed_product "$problem"
    fi
    WINEPREFIX=$prefix wineserver -k
    write_junit "installer_$scope" "$results/installer_$scope.xml" && [ "$handler_failed" = 0 ]
}

provider='{E357FCCD-A995-4576-B01F-234630154E96}'
extract_image='{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}'
comic_class='{C502C2EA-06CC-447C-98CC-EA5A90997EDA}'
# The two scopes side by side: most of their time is Wine starting up.
scope_test user >"$work/user.out" 2>&1 &
user_job=$!
scope_test machine >"$work/machine.out" 2>&1 &
machine_job=$!
status=0
wait $user_job || status=1
wait $machine_job || status=1
cat "$work/user.out" "$work/machine.out"
write_junit installer "$results/installer.xml" && exit $status
