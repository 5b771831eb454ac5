#!/usr/bin/env bash
# pam_radius_auth (Debian's libpam-radius-auth, through pamtester) as a NAS against the real
# executable: an Access-Accept for a right password, an Access-Reject for a wrong one. It sends
# no Message-Authenticator and names itself by its PAM service, so it has a NAS section of its own
# beside one that radclient signs for: the automatic rule learns the signing NAS and leaves
# pam_radius_auth's alone. The PAM service lives in a private mount of /etc/pam.d (root only).
# Usage: pam_check.sh SERVER_EXECUTABLE PROJECT_ROOT
set -euo pipefail
server_exe=$1
root=$2
if [[ $(id -u) != 0 ]] || ! command -v pamtester >/dev/null; then
    echo "pam check skipped: needs root and pamtester"
    exit 77
fi
source "$root/scripts/checks.sh"

work=$(mktemp -d)
server=""
cleanup() {
    [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

cp "$server_exe" "$work/radius-server"
"$root/db/create-db.sh" "$work/billing.fdb" --demo >/dev/null
port=$((32000 + RANDOM % 2000))
secret=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
(umask 077 && cat > "$work/Radius.ini") <<INI
[LOG]
Errors=1
[SERVER]
LocalIP=127.0.0.1
AccessPort=$port
AccountingPort=$((port + 1))
[NAS_SIGNING]
NAS_IP=127.0.0.1
SharedSecret=$secret
DBConnectionSec=BILLING
[NAS_PAM]
NAS_IP=127.0.0.1
NAS_Identifier=radius-billing-check
SharedSecret=$secret
DBConnectionSec=BILLING
[BILLING]
PATH=$work/billing.fdb
USER_NAME=SYSDBA
CHARSET=WIN1251
[REPLY-MESSAGES]
Default=Access denied
INI
mkdir "$work/pam.d"
echo "auth required pam_radius_auth.so conf=$work/pam_radius_auth.conf" > "$work/pam.d/radius-billing-check"
(umask 077 && echo "127.0.0.1:$port $secret 3" > "$work/pam_radius_auth.conf")

"$work/radius-server" run > "$work/console.txt" 2>&1 &
server=$!
for _ in $(seq 50); do
    ss -uln | grep -q ":$port " && break
    sleep 0.1
done

pam() {  # password; the status of pamtester authenticating alice with it
    echo "$1" | timeout 20 unshare -m sh -c \
        "mount --bind '$work/pam.d' /etc/pam.d && pamtester radius-billing-check alice authenticate" >/dev/null 2>&1
}
refused() { ! pam "$1"; }
signed() {  # radclient, with a Message-Authenticator, for the other NAS section
    echo 'User-Name = "alice", User-Password = "wonderland", NAS-IP-Address = 127.0.0.1, Message-Authenticator = 0x00' |
        radclient -r 1 -t 3 -x "127.0.0.1:$port" auth "$secret" 2>&1
}
check "pam_radius_auth is accepted with the right password" pam wonderland
check "pam_radius_auth is refused with a wrong one" refused wrong
check "radclient, signing, is accepted" grep -q "Received Access-Accept" <<<"$(signed)"
check "pam_radius_auth, never signing, is still accepted" pam wonderland
kill "$server"
wait "$server" 2>/dev/null || true
server=""
check "the server learnt that the other NAS signs" grep -aq "NAS section \[NAS_SIGNING\] signs its Access-Requests" \
    <(cat "$work"/Logs/*/*_radius-server.log)
checks_done pam
