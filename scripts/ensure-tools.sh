# Installs, through apt-get, the Debian packages that building and testing need, but only
# those that are missing. Sourced by demo.sh, test.sh and fuzz/run.sh.

kravix_missing_packages() {
    local missing=()
    command -v g++ >/dev/null 2>&1 || missing+=(g++)
    command -v cmake >/dev/null 2>&1 || missing+=(cmake)
    command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
    if ! dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q "install ok installed"; then
        missing+=(libgtest-dev)
    fi
    echo "${missing[@]}"
}

# The fuzz targets need clang and its runtime libraries (libFuzzer and the sanitizers); the
# main build does not.
kravix_missing_fuzz_packages() {
    local missing=()
    command -v clang++ >/dev/null 2>&1 || missing+=(clang)
    if ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "install ok installed"; then
        missing+=(libclang-rt-14-dev)
    fi
    echo "${missing[@]}"
}

# kravix-batch's tests need Python, and GNU parallel with rsync for the runs on hosts; the test
# of the Debian package needs dpkg-shlibdeps, which finds the libraries the programs link.
kravix_missing_batch_packages() {
    local missing=()
    command -v python3 >/dev/null 2>&1 || missing+=(python3)
    command -v parallel >/dev/null 2>&1 || missing+=(parallel)
    command -v rsync >/dev/null 2>&1 || missing+=(rsync)
    command -v dpkg-shlibdeps >/dev/null 2>&1 || missing+=(dpkg-dev)
    echo "${missing[@]}"
}

# The page tests (tests/web) drive headless Chromium from Python; without it they are skipped.
kravix_missing_web_packages() {
    local missing=()
    if [ -z "${KRAVIX_CHROMIUM:-}" ] && ! command -v chromium >/dev/null 2>&1; then
        missing+=(chromium)
    fi
    echo "${missing[@]}"
}

# The solver page's WebAssembly build needs Debian's emscripten, whose JavaScript passes run on
# node with Debian's acorn module (a node from elsewhere finds it through the wasm preset's
# NODE_PATH).
kravix_missing_wasm_packages() {
    local missing=()
    command -v emcc >/dev/null 2>&1 || missing+=(emscripten)
    [ -d /usr/share/nodejs/acorn ] || missing+=(node-acorn)
    echo "${missing[@]}"
}

kravix_install_packages() {
    local missing
    read -ra missing <<<"$*"
    [ "${#missing[@]}" -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
}

kravix_ensure_tools() {
    kravix_install_packages "$(kravix_missing_packages)"
}

kravix_ensure_fuzz_tools() {
    kravix_install_packages "$(kravix_missing_packages) $(kravix_missing_fuzz_packages)"
}

kravix_ensure_wasm_tools() {
    kravix_install_packages "$(kravix_missing_wasm_packages)"
}

kravix_ensure_test_tools() {
    kravix_install_packages "$(kravix_missing_packages) $(kravix_missing_fuzz_packages) \
$(kravix_missing_batch_packages) $(kravix_missing_web_packages)"
}

# The number of build and test jobs: the one given (the -j of demo.sh and test.sh), else
# KRAVIX_JOBS, else one per processor. A value that is not a whole number from 1 to 9999 is
# refused with status 2.
kravix_jobs() {
    local jobs source
    if [ "$#" -gt 0 ]; then
        jobs=$1 source="-j '$1'"
    elif [ -n "${KRAVIX_JOBS:-}" ]; then
        jobs=$KRAVIX_JOBS source="KRAVIX_JOBS='$KRAVIX_JOBS'"
    else
        nproc 2>/dev/null || echo 2
        return 0
    fi
    # Leading zeros are refused too: the shell would read them as octal.
    if ! [[ "$jobs" =~ ^[1-9][0-9]{0,3}$ ]]; then
        echo "$(basename "$0"): $source: the number of jobs must be a whole number" \
            "from 1 to 9999" >&2
        return 2
    fi
    echo "$jobs"
}

# Reads the options of demo.sh and test.sh: -j N (or -jN) and -h. Leaves the -j value, if any,
# in the array kravix_jobs_option for kravix_jobs; a wrong option ends the script with status 2.
kravix_read_options() {
    kravix_jobs_option=()
    while [ "$#" -gt 0 ]; do
        case "$1" in
        -j)
            if [ "$#" -lt 2 ]; then
                echo "$(basename "$0"): -j needs a number of jobs" >&2
                exit 2
            fi
            kravix_jobs_option=("$2")
            shift 2
            ;;
        -j*)
            kravix_jobs_option=("${1#-j}")
            shift
            ;;
        -h | --help)
            echo "usage: $(basename "$0") [-j N]"
            echo "  -j N  run N jobs at once (default: \$KRAVIX_JOBS, else one per processor)"
            exit 0
            ;;
        *)
            echo "$(basename "$0"): unknown argument '$1'; usage: $(basename "$0") [-j N]" >&2
            exit 2
            ;;
        esac
    done
}
