#!/usr/bin/env bash
# RADIUS over TLS with a real peer: radclient sends over UDP to radsecproxy on 127.0.0.1, which
# holds one TLS connection, with a client certificate made here, to the server's TLS port. An
# Access-Accept and an Access-Reject from the demo database, accounting recorded once, and the
# proxy's Status-Server answered; the same NAS over plain UDP is not heard. Run under the tests'
# lock; everything talks to 127.0.0.1 only.
#   scripts/tls-peer-test.sh [BIN_DIR]    (the directory holding radius-server; build/release/bin)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build/release/bin}" && pwd)
for tool in radsecproxy radclient isql-fb openssl; do
    command -v "$tool" >/dev/null || { echo "no $tool here (scripts/install-deps.sh installs it)"; exit 1; }
done
work=$(mktemp -d /tmp/radius-tls.XXXXXX)
server_pid='' proxy_pid=''
cleanup() {
    if [[ -n $proxy_pid ]]; then kill "$proxy_pid" 2>/dev/null || true; fi
    if [[ -n $server_pid ]]; then
        kill -INT "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    if [[ -n ${KEEP:-} ]]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

passed=0 failed=0
check() {  # name, command...
    local name=$1
    shift
    if "$@"; then
        echo "ok: $name"
        passed=$((passed + 1))
    else
        echo "FAILED: $name"
        failed=$((failed + 1))
    fi
}

mkdir -p "$work/certs"
"$root/tests/support/make_test_certs.sh" "$work/certs"
cp "$bin/radius-server" "$work/"
"$root/db/create-db.sh" "$work/billing.fdb" --demo >/dev/null
base=$((29000 + RANDOM % 1500))
access=$base accounting=$((base + 1)) tls=$((base + 2)) proxy=$((base + 3)) proxy_acct=$((base + 4))
cat > "$work/Radius.ini" <<INI
[LOG]
Errors=1
TraceMessages=1
[SERVER]
LocalIP=127.0.0.1
AccessPort=$access
AccountingPort=$accounting
TlsPort=$tls
TlsCertificate=$work/certs/server.pem
TlsPrivateKey=$work/certs/server.key
TlsCAFile=$work/certs/ca.pem
OpID=1
ClientID=1
[NAS_TLS]
NAS_IP=127.0.0.1
Transport=tls
CertificateName=nas1.example.net
DBConnectionSec=BILLING
[BILLING]
PATH=$work/billing.fdb
USER_NAME=SYSDBA
CHARSET=WIN1251
[REPLY-MESSAGES]
Default=Access denied
INI
check "the settings check passes" "$work/radius-server" check -PATH:"$work" >"$work/check.txt"
"$work/radius-server" run -PATH:"$work" >"$work/console.txt" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
    ss -tln | grep -q "127.0.0.1:$tls " && break
    sleep 0.1
done

cat > "$work/radsecproxy.conf" <<CONF
ListenUDP 127.0.0.1:$proxy
ListenUDP 127.0.0.1:$proxy_acct
LogLevel 4
tls default {
    CACertificateFile $work/certs/ca.pem
    CertificateFile $work/certs/nas-good.pem
    CertificateKeyFile $work/certs/nas-good.key
}
client nas {
    host 127.0.0.1
    type udp
    secret udp-side-secret
}
server ours {
    host 127.0.0.1
    port $tls
    type tls
    secret radsec
    StatusServer on
}
realm * {
    server ours
    accountingServer ours
}
CONF
radsecproxy -f -c "$work/radsecproxy.conf" >"$work/radsecproxy.out" 2>&1 &
proxy_pid=$!
sleep 1

ask() {  # port, kind, attributes
    echo "$3" | timeout 20 radclient -r 2 -t 5 -x "127.0.0.1:$1" "$2" udp-side-secret 2>&1
}
accept=$(ask "$proxy" auth "User-Name=alice,User-Password=wonderland,NAS-IP-Address=127.0.0.1" || true)
check "alice is accepted over TLS" grep -q "Received Access-Accept" <<<"$accept"
class=$(sed -n 's/.*Class = \(0x[0-9a-f]*\).*/\1/p' <<<"$accept" | head -1)
reject=$(ask "$proxy" auth "User-Name=bob,User-Password=builder,NAS-IP-Address=127.0.0.1" || true)
check "bob, without balance, is rejected over TLS" grep -q "Received Access-Reject" <<<"$reject"
start=$(ask "$proxy_acct" acct "User-Name=alice,Acct-Status-Type=Start,Acct-Session-Id=tls-call-1,Class=${class:-0x31},NAS-IP-Address=127.0.0.1" || true)
check "the accounting Start is answered over TLS" grep -q "Received Accounting-Response" <<<"$start"
check "the accounting answer came from the server, not the proxy" \
    grep -q "Accounting-Response for user alice from ours" "$work/radsecproxy.out"
direct=$(echo "User-Name=alice,User-Password=wonderland,NAS-IP-Address=127.0.0.1" |
    timeout 10 radclient -r 1 -t 2 -x "127.0.0.1:$access" auth radsec 2>&1 || true)
check "the TLS NAS is not heard over UDP" bash -c '! grep -q "Received Access-" <<<"$1"' _ "$direct"
# A server of StatusServer on is probed every 25 s or so.
for _ in $(seq 40); do
    grep -q "got status server response from ours" "$work/radsecproxy.out" && break
    sleep 1
done
check "the proxy's Status-Server is answered" grep -q "got status server response from ours" "$work/radsecproxy.out"
kill -INT "$server_pid"
wait "$server_pid" || true
server_pid=''
recorded=$(printf "SET HEADING OFF;\nSELECT COUNT(*) FROM CALL_RECORDS WHERE ACCT_SESSION_ID = 'tls-call-1';\n" |
    isql-fb -q -user SYSDBA "$work/billing.fdb" | tr -d ' \n')
check "the accounting Start is recorded once" test "$recorded" = 1
echo "TLS peer: $passed passed, $failed failed"
((failed == 0))
