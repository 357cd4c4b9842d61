#!/usr/bin/env bash
# Cross-builds LKravix.exe and Kravix.exe with MinGW-w64 and tests them under Wine, in a fresh
# Wine prefix: the unit tests of both widths built for Windows, keys through a Windows pipe and
# a console, and the end-to-end tests with the same cases and expected texts as for the Linux
# programs, once with the text files they read in LF form and once in CR LF form. The Windows
# programs write Windows text (CR LF line ends) to the console and to their log files; the
# tests accept exactly that. Then the plugin DLLs, KravixPlugin64.dll and KravixPlugin.dll
# (i686): their export tables and imports checked with objdump, and each loaded by the plugin
# test host of its width, the 32-bit one where Wine runs 32-bit programs (package wine32, with
# the i386 architecture). Installs what is missing through apt-get; needs no input and no
# display; exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

# KRAVIX_JOBS is the -j of scripts/test.sh.
jobs=${KRAVIX_JOBS:-$(nproc 2>/dev/null || echo 2)}
# No single test may run longer than this many seconds, and Wine's start no longer than
# wine_start_limit.
test_limit=900
wine_start_limit=300

# -- packages ------------------------------------------------------------------------------
installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
missing=()
for package in g++ cmake ninja-build libgtest-dev g++-mingw-w64-x86-64-posix \
    g++-mingw-w64-i686-posix wine wine64; do
    installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q </dev/null
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi
# Wine runs 32-bit programs with wine32, a package of the i386 architecture. Without it the
# 32-bit DLL is built and its export table checked, but it is not run.
if ! installed wine32:i386; then
    echo "== installing wine32 (adding the i386 architecture) for the 32-bit plugin DLL"
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    { "${sudo[@]}" dpkg --add-architecture i386 && "${sudo[@]}" apt-get update -q &&
        "${sudo[@]}" apt-get install -y -q --no-install-recommends wine32:i386; } </dev/null ||
        echo "   wine32 could not be installed: KravixPlugin.dll will not be run"
fi

# -- builds --------------------------------------------------------------------------------
echo "== windows: cross build of the programs and KravixPlugin64.dll, of the unit tests, the"
echo "   key probe and the plugin host, and of KravixPlugin.dll (i686) with its host"
for preset in windows windows-tests windows-i686; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
done
echo "== release: end-to-end test program"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target e2e_tests

windows_dir=$root/build/windows
tests_dir=$root/build/windows-tests
i686_dir=$root/build/windows-i686
for program in "$windows_dir/LKravix.exe" "$windows_dir/Kravix.exe" "$tests_dir/key_probe.exe" \
    "$tests_dir/pipe_feeder.exe" "$tests_dir/unit_tests16.exe" "$tests_dir/unit_tests8.exe" \
    "$windows_dir/KravixPlugin64.dll" "$tests_dir/plugin_host.exe" \
    "$i686_dir/KravixPlugin.dll" "$i686_dir/plugin_host.exe"; do
    if [ ! -f "$program" ]; then
        echo "missing $program" >&2
        exit 1
    fi
done

# -- the plugin DLLs' tables ---------------------------------------------------------------
# Exactly the six functions, under their plain names (no _SolveEx@28 from the i686 compiler),
# and nothing imported but Windows itself: the C++ runtime and winpthreads are linked in.
status=0
echo "== plugin DLLs: export tables and imports"
for pair in "x86_64:$windows_dir/KravixPlugin64.dll" "i686:$i686_dir/KravixPlugin.dll"; do
    dll=${pair#*:}
    table=$("${pair%%:*}-w64-mingw32-objdump" -p "$dll")
    exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" |
        sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | tr '\n' ' ')
    imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$table" | tr '\n' ' ')
    imports=${imports% }
    if [ "$exports" != "Configure GetConstraints GetPluginName ShowAbout SolveEx Terminate " ]; then
        echo "   ${dll##*/} exports: $exports" >&2
        status=1
    elif grep -q -i -E 'libstdc|libgcc|pthread' <<<"$imports"; then
        echo "   ${dll##*/} imports a runtime DLL: $imports" >&2
        status=1
    else
        echo "   ${dll##*/}: exports ${exports% }; imports $imports"
    fi
done

# -- Wine ----------------------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/kravix-wine-XXXXXX")
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEARCH=win64
# No Mono or Gecko installers, and no window: the prefix is made without asking anything.
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY

wine=$(command -v wine || true)
wineserver=$(command -v wineserver || true)
[ -z "$wineserver" ] && [ -x /usr/lib/wine/wineserver ] && wineserver=/usr/lib/wine/wineserver
if [ -z "$wine" ] || [ -z "$wineserver" ]; then
    echo "Wine is not installed" >&2
    exit 1
fi

# Without address space randomisation: with it, Wine's start fails now and then ("failed to map
# the shared user data"), for about one start in a thousand.
if setarch "$(uname -m)" -R true 2>/dev/null; then
    wine_command="setarch $(uname -m) -R $wine"
else
    wine_command=$wine
fi

cleanup() {
    "$wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "== Wine: creating a prefix"
start=$(date +%s)
# A wineserver that stays for the whole run, so that each program starts quickly.
mkdir -p "$WINEPREFIX"
"$wineserver" -p
if ! timeout "$wine_start_limit" $wine_command wineboot -i </dev/null >"$work/wineboot.log" 2>&1; then
    echo "Wine could not create its prefix:" >&2
    cat "$work/wineboot.log" >&2
    exit 1
fi
# A first run proves that Wine can run the programs at all.
probe=$(timeout "$wine_start_limit" $wine_command "$tests_dir/key_probe.exe" </dev/null 2>"$work/probe.log" |
    tr -d '\r' || true)
if [ "$probe" != "waiting 0 read -1" ]; then
    echo "Wine cannot run the Windows programs; key_probe.exe printed: $probe" >&2
    cat "$work/probe.log" >&2
    exit 1
fi
echo "   ready after $(($(date +%s) - start))s"

# The tests start a program by its path: these wrappers start the Windows builds under Wine.
for pair in "lkravix:$windows_dir/LKravix.exe" "kravix:$windows_dir/Kravix.exe" \
    "key_probe:$tests_dir/key_probe.exe"; do
    cat >"$work/${pair%%:*}" <<WRAPPER
#!/bin/sh
exec $wine_command "${pair#*:}" "\$@"
WRAPPER
    chmod +x "$work/${pair%%:*}"
done
export KRAVIX_E2E_LKRAVIX=$work/lkravix
export KRAVIX_E2E_KRAVIX=$work/kravix
export KRAVIX_E2E_KEY_PROBE=$work/key_probe
export KRAVIX_E2E_WINDOWS_TEXT=1

for bits in 16 8; do
    echo "== Wine: unit tests, unit_tests$bits.exe"
    start=$(date +%s)
    if timeout "$test_limit" $wine_command "$tests_dir/unit_tests$bits.exe" </dev/null \
        >"$work/unit$bits.log" 2>&1; then
        tr -d '\r' <"$work/unit$bits.log" | grep -a -E '^\[  (PASSED|SKIPPED) +\] [0-9]+ test' || true
    else
        tr -d '\r' <"$work/unit$bits.log" | tail -n 100
        echo "   unit_tests$bits.exe failed" >&2
        status=1
    fi
    echo "   took $(($(date +%s) - start))s"
done

# Keys through a pipe that Windows made, which unlike a pipe from the host can be peeked at:
# the way keys arrive when a Windows console or script pipes them into the program.
echo "== Wine: keys through a Windows pipe"
probe_path="Z:${tests_dir//\//\\}\\key_probe.exe"
for case in "111b00ff||17 27 0 255 waiting 0 read -1" "-||waiting 0 read -1" \
    "--late 11|wait|ready 17 waiting 0 read -1"; do
    bytes=${case%%|*}
    rest=${case#*|}
    argument=${rest%%|*}
    expected=${rest#*|}
    # shellcheck disable=SC2086
    printed=$(timeout 60 $wine_command "$tests_dir/pipe_feeder.exe" $bytes "$probe_path" \
        $argument </dev/null 2>&1 | tr -d '\r' | tr '\n' ' ' || true)
    if [ "$printed" = "$expected " ]; then
        echo "   $bytes: $expected"
    else
        echo "   $bytes: printed $printed, expected $expected" >&2
        status=1
    fi
done

# The key probe on a terminal, which Wine turns into a Windows console: Ctrl+Q typed there
# must reach it as key 17.
echo "== Wine: a key typed into the console"
console_out=$work/console.out
mkfifo "$work/typed"
timeout 60 script -qfec "$wine_command \"$tests_dir/key_probe.exe\" wait >\"$console_out\" 2>/dev/null" \
    /dev/null <"$work/typed" >/dev/null 2>&1 &
console_job=$!
exec 7>"$work/typed"
for _ in $(seq 1 600); do
    grep -q ready "$console_out" 2>/dev/null && break
    sleep 0.1
done
printf '\021' >&7
wait "$console_job" || true
exec 7>&-
printed=$(tr -d '\r' <"$console_out" 2>/dev/null | tr '\n' ' ' || true)
if [ "$printed" = "ready 17 waiting 0 read -1 " ]; then
    echo "   Ctrl+Q read as 17"
else
    echo "   the console probe printed: $printed" >&2
    status=1
fi

# The plugin DLLs in the hands of a host: each copied into a directory of its own, where the
# host also writes KravixPlugin.ini, and loaded by the test host of its width.
windows_path() {
    local path=${1//\//\\}
    echo "Z:$path"
}
fixtures=$(windows_path "$root/tests/fixtures")
for case in "64:$windows_dir/KravixPlugin64.dll:$tests_dir/plugin_host.exe" \
    "32:$i686_dir/KravixPlugin.dll:$i686_dir/plugin_host.exe"; do
    bits=${case%%:*}
    rest=${case#*:}
    dll=${rest%%:*}
    host=${rest#*:}
    echo "== Wine: the $bits-bit plugin host with ${dll##*/}"
    if [ "$bits" = 32 ]; then
        usage=$(timeout 60 $wine_command "$host" </dev/null 2>&1 | tr -d '\r' || true)
        if ! grep -q "usage: plugin_host" <<<"$usage"; then
            echo "   Wine cannot run 32-bit programs here (is wine32 installed?): ${dll##*/}"
            echo "   is checked by its export table only"
            continue
        fi
    fi
    mkdir -p "$work/plugin$bits"
    cp "$dll" "$work/plugin$bits/"
    start=$(date +%s)
    if timeout 120 $wine_command "$host" "$(windows_path "$work/plugin$bits/${dll##*/}")" \
        "$fixtures" </dev/null >"$work/plugin$bits.log" 2>&1; then
        tr -d '\r' <"$work/plugin$bits.log" | tail -n 1 | sed 's/^/   /'
    else
        tr -d '\r' <"$work/plugin$bits.log" | tail -n 60
        echo "   the $bits-bit plugin host failed" >&2
        status=1
    fi
    echo "   took $(($(date +%s) - start))s"
done

# Everything but the tests of POSIX processes (the Linux key probe on a terminal, a solver
# killed by a signal or restoring a terminal after one) runs against the Windows builds.
for input in lf crlf; do
    echo "== Wine: end-to-end tests, input files with $input line ends"
    start=$(date +%s)
    if [ "$input" = crlf ]; then export KRAVIX_E2E_CRLF_INPUT=1; else unset KRAVIX_E2E_CRLF_INPUT; fi
    ctest --test-dir build/release -R '^e2e\.' -E '^e2e\.(Keys\..*(Terminal|Background)|Builds/Faults\.(KilledDuring|SignalsDuring))' -j "$jobs" \
        --timeout "$test_limit" --output-on-failure </dev/null || status=1
    echo "   took $(($(date +%s) - start))s"
done
exit $status
