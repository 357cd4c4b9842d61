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

# kravix-batch's tests need Python, and GNU parallel with rsync for the runs on hosts.
kravix_missing_batch_packages() {
    local missing=()
    command -v python3 >/dev/null 2>&1 || missing+=(python3)
    command -v parallel >/dev/null 2>&1 || missing+=(parallel)
    command -v rsync >/dev/null 2>&1 || missing+=(rsync)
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

kravix_ensure_test_tools() {
    kravix_install_packages "$(kravix_missing_packages) $(kravix_missing_fuzz_packages) \
$(kravix_missing_batch_packages)"
}

kravix_jobs() {
    nproc 2>/dev/null || echo 2
}
