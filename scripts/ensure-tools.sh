# Installs, through apt-get, the Debian packages that building and testing need, but only
# those that are missing. Sourced by demo.sh and test.sh.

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

kravix_ensure_tools() {
    local missing
    missing=$(kravix_missing_packages)
    [ -z "$missing" ] && return 0
    echo "Installing missing packages: $missing"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q
    # shellcheck disable=SC2086
    "${sudo[@]}" apt-get install -y -q --no-install-recommends $missing </dev/null
}

kravix_jobs() {
    nproc 2>/dev/null || echo 2
}
