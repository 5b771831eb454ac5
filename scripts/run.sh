#!/usr/bin/env bash
# Installs what is missing, builds the server and starts it in the console.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"

server=build/release/bin/radius-server
if [[ ! -x $server ]]; then
    echo "The server executable is not part of this build yet; the libraries and tests are built."
    exit 0
fi
exec "$server" "$@"
