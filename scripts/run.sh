#!/usr/bin/env bash
# Installs what is missing, builds the server, prepares the demo billing database and settings
# beside the executable (once; later runs keep them), and runs the server in the console.
# Stop it with Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --run
# The tests are built where their libraries are present (test.sh turns them on in any case).
tests=OFF
dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q "install ok installed" && tests=ON
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAD_TESTS=$tests -DRAD_BENCHMARKS=$tests >/dev/null
cmake --build build/release -j "$(nproc)" --target radius-server LogClient

bin=$(pwd)/build/release/bin
if [[ ! -f $bin/billing.fdb ]]; then
    db/create-db.sh "$bin/billing.fdb" --demo
fi
if [[ ! -f $bin/Radius.ini ]]; then
    # A secret of its own, never a built-in one: 24 hexadecimal characters from the system's
    # random source.
    secret=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
    # Written 0600 from the start: it holds the NAS secret.
    (umask 077 && cat > "$bin/Radius.ini") <<INI
; Demo settings: one NAS on this machine, the demo billing database, the full trace.
[LOG]
Errors=1
TraceMessages=1
QueueLog=1

[SERVER]
LocalIP=127.0.0.1
AccessPort=1812
AccountingPort=1813
OpID=1
ClientID=1

[NAS_LOCAL]
NAS_IP=127.0.0.1
NAS_Identifier=
SharedSecret=$secret
DBConnectionSec=BILLING
ReconnectAttemptCount=3

[BILLING]
PATH=$bin/billing.fdb
USER_NAME=SYSDBA
CHARSET=WIN1251

[REPLY-MESSAGES]
1=Unknown subscriber
2=Wrong password
3=Account blocked
4=Balance exhausted
65535=Billing unavailable
Default=Access denied
INI
    echo "wrote $bin/Radius.ini (the NAS secret is its SharedSecret line)"
fi
echo "logs: $bin/Logs/"
exec "$bin/radius-server" run
