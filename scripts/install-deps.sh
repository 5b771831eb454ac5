#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the server need; does nothing when
# they are all present already. Run as root on Debian 12. With --run, only what building and
# running the server needs (the console run of scripts/run.sh): a handful instead of the whole
# test toolchain with Wine and MinGW.
set -euo pipefail

# freeradius-utils: radclient, which the README's first request is sent with; libssl-dev:
# OpenSSL, for RADIUS over TLS.
packages=(
    cmake ninja-build g++ pkg-config
    firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
    freeradius-utils libssl-dev
)
if [[ ${1:-} != --run ]]; then
    packages+=(
        googletest libgtest-dev libgmock-dev libbenchmark-dev
        clang libclang-rt-14-dev
        firebird3.0-server
        radsecproxy openssl
        python3-pyrad libpam-radius-auth pamtester lintian man-db groff-base systemd strace
        debootstrap systemd-container
        g++-mingw-w64-x86-64-posix wine wine64
        dpkg-dev make patch xz-utils libicu-dev libz-mingw-w64-dev
    )
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
