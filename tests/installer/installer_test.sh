#!/bin/bash
# The packages under Wine, each scope in fresh prefixes: an older version,
# the upgrade to this one, a refused downgrade, a rebuild of this version
# over itself, the registry entries compared with what regsvr32 writes,
# thumbnails through the installed entries, a repair, the uninstall after
# another program took .cbz over, an upgrade that fails, and the features;
# then the signed packages.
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

# Waits (at most 20 s) until no decode worker runs in the prefix.
workers_gone() {
    for _ in $(seq 200); do
        running=0
        for pid in $(pgrep -f 'quessel-decode' 2>/dev/null); do
            tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$1" && running=1
        done
        [ "$running" = 0 ] && return 0
        sleep 0.1
    done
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
# This version, a rebuild of it (the same files, another product code) and
# the older version.
"$root/scripts/package" --out "$work/new" --dll "$dll" --version "$version" >"$work/package.log" 2>&1 &&
    "$root/scripts/package" --out "$work/rebuild" --dll "$dll" --version "$version" >>"$work/package.log" 2>&1 &&
    "$root/scripts/package" --out "$work/old" --dll "$work/old.dll" --version "$old_version" >>"$work/package.log" 2>&1
problem=""
[ -f "$work/new/quessel-$version-x64.msi" ] && [ -f "$work/new/quessel-$version-x64-machine.msi" ] &&
    [ -f "$work/rebuild/quessel-$version-x64.msi" ] ||
    problem="scripts/package wrote no packages: $(cat "$work/package.log")"
# A build of this version that fails once its installation is under way: a
# type 19 action (an error message that ends the install) just before
# InstallInitialize, where a removal of the older version sequenced outside
# the transaction would already have committed. A
# failure later, inside the script, cannot be shown here: Wine's rollback
# deletes the files of components the new version shares with the old one
# (it judges them by the new product, which never had them), where Windows
# puts the old version back whole.
mkdir -p "$work/failing"
for suffix in "" -machine; do
    failing="$work/failing/quessel-$version-x64$suffix.msi"
    cp "$work/new/quessel-$version-x64$suffix.msi" "$failing"
    msibuild "$failing" -q "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Target\`) VALUES ('fail_late', 19, 'A failure made by the test.')" &&
        msibuild "$failing" -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('fail_late', 1495)" ||
        problem="$problem no failing package;"
done
[ "$(printf '%s\n%s\n' "$old_version" "$version" | sort -V | head -1)" = "$old_version" ] ||
    problem="$problem the project version $version is not above $old_version"
record_case packages_are_built "$problem"
if [ -n "$problem" ]; then
    write_junit installer "$results/installer.xml"
    exit 1
fi

# ICE38: every component of the per-user package installs under the user's
# profile, so each needs a key path that is a registry value under HKCU
# (Root 1), which tells Windows Installer per user whether it is there.
problem=""
user_msi="$work/new/quessel-$version-x64.msi"
msiinfo export "$user_msi" Registry | tr -d '\r' | awk -F '\t' 'NR > 3 && $2 == 1 { print $1 }' | sort >"$work/hkcu-values"
msiinfo export "$user_msi" Component | tr -d '\r' | awk -F '\t' 'NR > 3 { print $1 "\t" $6 }' >"$work/components"
while IFS="$(printf '\t')" read -r component key_path; do
    grep -qx -F "$key_path" "$work/hkcu-values" || problem="$problem $component's key path is \"$key_path\";"
done <"$work/components"
[ -s "$work/components" ] || problem="no components;"
record_case per_user_components_have_hkcu_key_paths "$problem"

# One prefix made from scratch once for the build folder and never run in
# since; each scope gets copies of it. A .zip, a .cbz and a .epub name
# ProgIDs there, as on Windows with a comic reader and an e-book reader. The
# template is made again when these names change.
template="$build/installer-prefix"
progids='.zip=CompressedFolder .cbz=ComicBook .epub=EBook'
if [ ! -f "$template/system.reg" ] || [ "$(cat "$template/progids" 2>/dev/null)" != "$progids" ]; then
    prefix="$template.new.$$"
    prefixes="$prefix"
    rm -rf "$prefix"
    WINEPREFIX=$prefix wineboot -i </dev/null >/dev/null 2>&1
    for pair in $progids; do
        w reg add "HKCR\\${pair%%=*}" /ve /d "${pair#*=}" /f >/dev/null
    done
    WINEPREFIX=$prefix wineserver -w
    printf '%s\n' "$progids" >"$prefix/progids"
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

# The product code of a package.
product_code() {
    msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'
}

# The default value of KEY below the scope's classes, empty when there is none.
value_of() {
    w reg query "$classes\\$1" /ve 2>/dev/null | sed -n 's/^ *(Default) *REG_SZ *//p' | tr -d '\r'
}

# expect_handlers ZIP_CLASS CBZ_CLASS [EPUB_CLASS]: the classes the six
# handler keys must name, empty for none (.epub the book class unless told),
# and the providers of .cbr (as .cbz) and .rar (the archive class whenever
# .zip has a handler: zip covers leave it alone); adds what differs to
# $problem.
expect_handlers() {
    rar_class=$zip_class
    [ -n "$1" ] || rar_class=""
    set -- ".zip\\ShellEx\\$provider" "$1" "CompressedFolder\\ShellEx\\$extract_image" "$1" \
        ".cbz\\ShellEx\\$provider" "$2" "ComicBook\\ShellEx\\$extract_image" "$2" \
        ".epub\\ShellEx\\$provider" "${3-$book_class}" "EBook\\ShellEx\\$extract_image" "${3-$book_class}" \
        ".cbr\\ShellEx\\$provider" "$2" ".rar\\ShellEx\\$provider" "$rar_class"
    while [ $# -gt 0 ]; do
        got=$(value_of "$1")
        [ "$got" = "$2" ] || problem="$problem $1 names \"$got\", not \"$2\";"
        shift 2
    done
}

# What is left of the scope's classes and of the package's own key compared
# with the snapshot before anything was installed; adds it to $problem.
expect_nothing_left() {
    snapshot "$classes" >"$work/$scope.after"
    # (Software\Classes itself stays in HKCU once made, as with regsvr32.)
    changes "$work/$scope.before" "$work/$scope.after" | grep -v -e "${1:-^$}" |
        grep -v -x -F '+ [HKEY_CURRENT_USER\Software\Classes]' >"$work/$scope.left"
    [ -s "$work/$scope.left" ] && problem="$problem keys left: $(cat "$work/$scope.left")"
    w reg query "$own_key" >/dev/null 2>&1 && problem="$problem $own_key is left;"
    [ "$(installed_apps)" = 0 ] || problem="$problem still in Installed apps;"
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
        own_key='HKCU\Software\Quessel'
        suffix=""
        regsvr32_switches="/n /i:user"
    else
        classes='HKLM\Software\Classes'
        own_key='HKLM\Software\Quessel'
        suffix=-machine
        regsvr32_switches=""
    fi
    new_msi="$work/new/quessel-$version-x64$suffix.msi"
    rebuild_msi="$work/rebuild/quessel-$version-x64$suffix.msi"
    failing_msi="$work/failing/quessel-$version-x64$suffix.msi"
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
    folder_unix=$(dirname "$installed")
    [ -n "$server" ] && cmp -s "$installed" "$dll" || problem="$problem not this version's DLL at \"$server\";"
    cmp -s "$folder_unix/quessel-decode.exe" "$(dirname "$dll")/quessel-decode.exe" ||
        problem="$problem not this version's decode worker beside the DLL;"
    [ "$(installed_apps)" = 1 ] || problem="$problem $(installed_apps) entries in Installed apps;"
    [ "$(installed_version)" = "$version" ] || problem="$problem Installed apps shows $(installed_version);"
    # Wine's msiexec removes the older version as a plain uninstall (Windows
    # would say it is an upgrade's), which tells Explorer too.
    [ "$(notices)" = 2 ] || problem="$problem Explorer was told $(notices) times;"
    record_case upgrade_from_an_older_version "$problem"

    # What Installed apps shows beside the name and version: the publisher,
    # the README as help, the licence as "about", the folder. (Wine writes
    # no DisplayIcon; the icon is in the package's Icon table.)
    problem=""
    code=$(w uninstaller --list | tr -d '\r' | sed -n 's/|||Quessel$//p' | head -1)
    folder=${server%\\*}
    arp=$(w reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" | tr -d '\r')
    for field in "Publisher=the Quessel developers" "HelpLink=$folder\\README.md" \
        "URLInfoAbout=$folder\\LICENSE.txt" "InstallLocation=$folder\\"; do
        printf '%s\n' "$arp" | grep -q -x -F "    ${field%%=*}    REG_SZ    ${field#*=}" ||
            problem="$problem no ${field%%=*} \"${field#*=}\";"
    done
    [ -f "$folder_unix/LICENSE.txt" ] || problem="$problem no LICENSE.txt;"
    msiinfo export "$new_msi" Property | tr -d '\r' | grep -q -x -F "$(printf 'ARPPRODUCTICON\tquessel.ico')" &&
        msiinfo tables "$new_msi" | grep -q -x Icon || problem="$problem no product icon;"
    record_case installed_apps_shows_publisher_links_and_folder "$problem"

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
    # The per-user entries are tried without COM's lookup for a per-user
    # install only.
    only=--gtest_filter=-*per_user*
    [ "$scope" = user ] && only=""
    if ! w "$build/tests/installer/installed_handler_tests.exe" "--gtest_output=xml:Z:$handler_results" $only \
        >"$work/$scope-handler.log" 2>&1; then
        cat "$work/$scope-handler.log"
        handler_failed=1
        [ -f "$handler_results" ] || record_case thumbnails_through_com_activation "no results"
    fi
    # The handler's decode workers end with its process, as their job object
    # is closed; until they have, the installed worker is a file in use that
    # the next install would only schedule for replacement.
    workers_gone "$prefix"

    # A rebuild of this version (another product code) installs over it in
    # place: one entry, the handlers kept.
    problem=""
    install "$rebuild_msi" || problem="the rebuild failed: $?;"
    [ "$(installed_apps)" = 1 ] || problem="$problem $(installed_apps) entries in Installed apps;"
    [ "$(installed_version)" = "$version" ] || problem="$problem Installed apps shows $(installed_version);"
    w reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$(product_code "$new_msi")" \
        >/dev/null 2>&1 && problem="$problem the first build is still registered;"
    cmp -s "$installed" "$dll" || problem="$problem the DLL changed;"
    expect_handlers "$zip_class" "$comic_class"
    record_case a_rebuild_of_this_version_replaces_it "$problem"

    # A repair puts back a deleted handler value and the DLL.
    problem=""
    w reg delete "$classes\\.zip\\ShellEx\\$provider" /f >/dev/null
    rm -f "$installed"
    install "$rebuild_msi" REINSTALL=ALL REINSTALLMODE=amus || problem="the repair failed: $?;"
    cmp -s "$installed" "$dll" || problem="$problem the DLL is not back;"
    expect_handlers "$zip_class" "$comic_class"
    record_case repair_puts_back_what_is_missing "$problem"

    # Another program takes .cbz over: .cbz names its ProgID, with an
    # extract-image handler of its own, and its thumbnail provider replaces
    # ours. Then uninstall, by product code.
    other='{11111111-2222-3333-4444-555555555555}'
    w reg add "HKCR\\.cbz" /ve /d OtherComic /f >/dev/null
    w reg add "$classes\\OtherComic\\ShellEx\\$extract_image" /ve /d "$other" /f >/dev/null
    w reg add "$classes\\.cbz\\ShellEx\\$provider" /ve /d "$other" /f >/dev/null
    problem=""
    trace="$work/$scope-uninstall.trace"
    msiexec_traced /x "$(product_code "$rebuild_msi")" /qn || problem="uninstall failed: $?;"
    [ -e "$installed" ] && problem="$problem the DLL is left;"
    [ -e "$(dirname "$installed")" ] && problem="$problem its folder is left;"
    [ "$scope" = user ] && [ -e "$(dirname "$(dirname "$installed")")" ] && problem="$problem Programs is left;"
    [ "$(notices)" = 1 ] || problem="$problem Explorer was told $(notices) times;"
    # The other program's handlers stay; ours go, from where they were
    # written; nothing else changed.
    [ "$(value_of ".cbz\\ShellEx\\$provider")" = "$other" ] || problem="$problem the other .cbz provider is gone;"
    [ "$(value_of "OtherComic\\ShellEx\\$extract_image")" = "$other" ] ||
        problem="$problem the other ProgID's handler is gone;"
    expect_nothing_left '\.cbz[]\\]\|OtherComic'
    w reg add "HKCR\\.cbz" /ve /d ComicBook /f >/dev/null
    w reg delete "$classes\\OtherComic" /f >/dev/null
    w reg delete "$classes\\.cbz\\ShellEx" /f >/dev/null
    [ "$scope" = user ] && w reg delete "$classes\\.cbz" /f >/dev/null
    record_case uninstall_removes_only_its_own_handlers "$problem"

    # An upgrade that fails leaves the older version working; the older
    # one then removed as an upgrade would remove it tells Explorer nothing.
    new_prefix "$scope-failed"
    problem=""
    install "$old_msi" || problem="the older package failed: $?;"
    install "$failing_msi"
    code=$?
    # 1603 (a fatal error), of which a Unix exit status keeps the low byte.
    [ "$code" = $((1603 & 255)) ] || problem="$problem the failing upgrade gave $code;"
    [ "$(installed_apps)" = 1 ] || problem="$problem $(installed_apps) entries in Installed apps;"
    [ "$(installed_version)" = "$old_version" ] || problem="$problem Installed apps shows $(installed_version);"
    older="$prefix/${installed#"$work/$scope/"}"
    cmp -s "$older" "$work/old.dll" || problem="$problem not the older DLL at $older;"
    expect_handlers "$zip_class" "$comic_class"
    [ -n "$(w reg query "$classes\\CLSID\\$zip_class\\InprocServer32" /ve 2>/dev/null)" ] ||
        problem="$problem the class is gone;"
    record_case a_failed_upgrade_leaves_the_older_version "$problem"
    problem=""
    trace="$work/$scope-upgrading.trace"
    msiexec_traced /x "Z:$old_msi" /qn UPGRADINGPRODUCTCODE="$(product_code "$new_msi")" ||
        problem="the removal failed: $?;"
    [ "$(notices)" = 0 ] || problem="$problem Explorer was told $(notices) times;"
    expect_nothing_left
    record_case removal_by_an_upgrade_tells_explorer_nothing "$problem"
    WINEPREFIX=$prefix wineserver -k
    prefix="$work/$scope"

    # Features chosen by name, and .zip's class by ZIP_COVERS.
    if [ "$scope" = user ]; then
        # Every feature: each value has one owner, so removing a feature
        # leaves the other's values.
        problem=""
        trace="$work/$scope-ALL.trace"
        msiexec_traced /i "Z:$new_msi" /qn ADDLOCAL=ALL || problem="install failed: $?;"
        [ "$(notices)" = 1 ] || problem="$problem Explorer was told $(notices) times;"
        expect_handlers "$zip_class" "$comic_class"
        install "$new_msi" REMOVE=cbz_covers || problem="$problem removing cbz_covers failed: $?;"
        expect_handlers "$zip_class" ""
        install "$new_msi" REMOVE=epub_covers || problem="$problem removing epub_covers failed: $?;"
        expect_handlers "$zip_class" "" ""
        install "$new_msi" REMOVE=zip_thumbnails || problem="$problem removing zip_thumbnails failed: $?;"
        expect_nothing_left
        record_case features_each_own_their_values "$problem"

        # Comic covers for .zip asked for at install, switched to on an
        # installed product as the README says, and kept by an upgrade.
        problem=""
        install "$new_msi" ZIP_COVERS=1 || problem="install failed: $?;"
        expect_handlers "$comic_class" "$comic_class"
        w msiexec /x "Z:$new_msi" /qn >/dev/null || problem="$problem uninstall failed: $?;"
        expect_nothing_left
        record_case zip_covers_at_install "$problem"

        problem=""
        install "$new_msi" || problem="install failed: $?;"
        install "$new_msi" ZIP_COVERS=1 REINSTALL=zip_thumbnails || problem="$problem the switch failed: $?;"
        expect_handlers "$comic_class" "$comic_class"
        install "$new_msi" ZIP_COVERS=0 REINSTALL=zip_thumbnails || problem="$problem the switch back failed: $?;"
        expect_handlers "$zip_class" "$comic_class"
        w msiexec /x "Z:$new_msi" /qn >/dev/null || problem="$problem uninstall failed: $?;"
        expect_nothing_left
        record_case zip_covers_switched_on_an_installed_product "$problem"

        # Wine's msiexec does not migrate feature states (MigrateFeatureStates
        # is a stub there): what an upgrade is seen to keep is ZIP_COVERS,
        # which the package records itself.
        problem=""
        install "$old_msi" ZIP_COVERS=1 || problem="the older package failed: $?;"
        install "$new_msi" || problem="$problem the upgrade failed: $?;"
        expect_handlers "$comic_class" "$comic_class"
        w msiexec /x "Z:$new_msi" /qn >/dev/null || problem="$problem uninstall failed: $?;"
        expect_nothing_left
        record_case zip_covers_kept_by_an_upgrade "$problem"
    fi
    WINEPREFIX=$prefix wineserver -k
    write_junit "installer_$scope" "$results/installer_$scope.xml" && [ "$handler_failed" = 0 ]
}

zip_class='{7A3F1C52-9E04-4B6D-8A21-5D9C0E7B3F18}'
provider='{E357FCCD-A995-4576-B01F-234630154E96}'
extract_image='{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}'
comic_class='{C502C2EA-06CC-447C-98CC-EA5A90997EDA}'
book_class='{CFFBE5B5-8CF6-4AEB-AFF7-843E65107503}'
# Signing, with a certificate made for the test: the DLL inside each package
# and each package carry a signature osslsigncode verifies against it; the
# password reaches scripts/package through the environment.
signing_test() {
    junit_cases=""
    junit_count=0
    junit_failures=0
    problem=""
    signing="$work/signing"
    mkdir -p "$signing"
    export QUESSEL_SIGN_PASSWORD="test-$$"
    if ! openssl req -x509 -newkey rsa:2048 -keyout "$signing/key.pem" -out "$signing/cert.pem" -days 2 \
        -subj "/CN=Quessel test signer" -passout env:QUESSEL_SIGN_PASSWORD >/dev/null 2>&1 ||
        ! openssl pkcs12 -export -out "$signing/cert.pfx" -inkey "$signing/key.pem" -in "$signing/cert.pem" \
            -passin env:QUESSEL_SIGN_PASSWORD -passout env:QUESSEL_SIGN_PASSWORD >/dev/null 2>&1; then
        problem="openssl made no certificate;"
    elif ! "$root/scripts/package" --sign "$signing/cert.pfx" --out "$signing/out" --dll "$dll" --version "$version" \
        >"$signing/package.log" 2>&1; then
        problem="scripts/package --sign failed: $(cat "$signing/package.log");"
    else
        for suffix in "" -machine; do
            msi="$signing/out/quessel-$version-x64$suffix.msi"
            osslsigncode verify -CAfile "$signing/cert.pem" -in "$msi" >"$signing/verify.log" 2>&1 ||
                problem="$problem $(basename "$msi") does not verify: $(tail -3 "$signing/verify.log");"
            rm -rf "$signing/files"
            mkdir -p "$signing/files"
            (cd "$signing/files" && msiextract "$msi" >/dev/null 2>&1)
            extracted=$(find "$signing/files" -name quessel.dll | head -1)
            osslsigncode verify -CAfile "$signing/cert.pem" -in "${extracted:-none}" \
                >"$signing/verify.log" 2>&1 ||
                problem="$problem the DLL in $(basename "$msi") does not verify: $(tail -3 "$signing/verify.log");"
            # Without --sign, nothing is signed.
            osslsigncode verify -CAfile "$signing/cert.pem" -in "$work/new/quessel-$version-x64$suffix.msi" \
                >/dev/null 2>&1 && problem="$problem the unsigned package has a signature;"
        done
    fi
    unset QUESSEL_SIGN_PASSWORD
    record_case packages_are_signed_with_sign "$problem"
    write_junit installer_signing "$results/installer_signing.xml"
}

# The two scopes side by side: most of their time is Wine starting up.
scope_test user >"$work/user.out" 2>&1 &
user_job=$!
scope_test machine >"$work/machine.out" 2>&1 &
machine_job=$!
signing_test >"$work/signing.out" 2>&1 &
signing_job=$!
status=0
wait $user_job || status=1
wait $machine_job || status=1
wait $signing_job || status=1
cat "$work/user.out" "$work/machine.out" "$work/signing.out"
write_junit installer "$results/installer.xml" && exit $status
