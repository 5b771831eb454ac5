# Sourced by scripts/wine-test.sh once its checks without a client library are done: the Windows
# executable with the fbclient.dll that scripts/fbclient-windows.sh built, beside it, against a
# Firebird server of the test's own on 127.0.0.1 (a private root, the demo database), as a table of
# flows, then the same as the service. Needs work, exe, check, wait_state from the caller; root
# for the Firebird server.
source scripts/firebird-private.sh

fb_port=""
for _ in $(seq 1 50); do
    candidate=$((33000 + RANDOM % 2000))
    ss -lnt | grep -qE ":($candidate|$((candidate + 1))) " || { fb_port=$candidate; break; }
done
firebird_private_setup "$fb_port"
# The server under test reaches it through a relay that can reset its connections.
relay_port=$((fb_port + 1))
python3 tools/wine_lost_commit.py relay "$relay_port" "$fb_port" &
relay_pid=$!
billing_cleanup() {
    kill -TERM "$relay_pid" 2>/dev/null || true
    wait "$relay_pid" 2>/dev/null || true
    firebird_private_remove
}
check "a Firebird server of the test's own starts on 127.0.0.1:$fb_port" firebird_private_start
for _ in $(seq 1 50); do ss -lnt | grep -q " 127.0.0.1:$relay_port " && break; sleep 0.1; done

cp "$fbclient_dir/fbclient.dll" "$work/"
write_settings() {  # database alias
    cat >"$work/Radius.ini" <<INI
[LOG]
Errors=1
TraceMessages=1
QueueLog=1
[SERVER]
LocalIP=127.0.0.1
AccessPort=$access
AccountingPort=$((access + 1))
[NAS_1]
NAS_IP=127.0.0.1
SharedSecret=s3cret
DBConnectionSec=DB
[DB]
SERVER=127.0.0.1/$relay_port
PATH=$1
USER_NAME=SYSDBA
PASSWORD=$firebird_password
[REPLY-MESSAGES]
65535=Billing unavailable
INI
}

# The settings check opens the database through the client and looks for the procedures.
write_settings empty
check "check on Windows misses the procedures in a database without them" \
    grep -q "lacks the procedure ACCESS_REQUEST" <<<"$(exe check)"
write_settings billing
checked=$(exe check)
check "and finds them in the billing database" grep -q "Settings check of .*: OK" <<<"$checked"

sql() { echo "SET HEADING OFF; $1;" | firebird_private_sql 2>&1 | tr -d ' \n'; }
auth() {  # user password [radclient's tries]: radclient's whole output
    echo "User-Name=$1,User-Password=$2,NAS-IP-Address=127.0.0.1" |
        radclient -x -r "${3:-1}" -t 10 "127.0.0.1:$access" auth s3cret 2>&1 || true
}
acct() {  # attributes: radclient's whole output
    echo "$1,NAS-IP-Address=127.0.0.1" |
        radclient -x -r 1 -t 5 "127.0.0.1:$((access + 1))" acct s3cret 2>&1 || true
}

(cd "$work" && exec wine ./radius-server.exe run >"$work/billing-console.txt" 2>&1) &
console=$!
for _ in $(seq 1 300); do grep -q "Listening on" "$work/billing-console.txt" 2>/dev/null && break; sleep 0.1; done
log_text() { cat "$work"/Logs/*/[0-9][0-9]_radius-server.exe.log 2>/dev/null | tr -d '\r'; }
check "the start log names the client beside the executable" \
    grep -qiF 'Firebird client library: Z:'"$(sed 's#/#\\#g' <<<"$work")"'\fbclient.dll' <<<"$(log_text)"
check "the heartbeat row is written at start" test "$(sql 'SELECT COUNT(*) FROM HEARTBEATS')" -ge 1

# Flows through ACCESS_REQUEST and ACCOUNTING_REQUEST: what goes out, what must come back.
class=""
flows=(
    "alice is accepted|auth alice wonderland|Received Access-Accept"
    "with her session's timeout|auth alice wonderland|Session-Timeout = [1-9]"
    "a wrong password is rejected|auth alice wrong|Received Access-Reject"
    "a blocked subscriber is rejected|auth carol singer|Received Access-Reject"
    "an unknown one too|auth nobody nothing|Received Access-Reject"
    "a Start is answered|acct Acct-Status-Type=Start,Acct-Session-Id=wine-1,User-Name=alice,Acct-Session-Time=0,Class=\$class|Received Accounting-Response"
    "a Stop is answered|acct Acct-Status-Type=Stop,Acct-Session-Id=wine-1,User-Name=alice,Acct-Session-Time=60,Acct-Terminate-Cause=User-Request,Class=\$class|Received Accounting-Response"
)
for flow in "${flows[@]}"; do
    IFS='|' read -r what call expected <<<"$flow"
    reply=$(eval "$call")
    [[ -z $class ]] && class=$(sed -n 's/^\s*Class = \(0x[0-9a-f]*\)$/\1/p' <<<"$reply" | head -n 1)
    check "$what" grep -q "$expected" <<<"$reply"
done
session=$(printf '%b' "$(sed 's/^0x//; s/../\\x&/g' <<<"$class")")
check "the Start is recorded against the session" \
    test "$(sql "SELECT COUNT(*) FROM CALL_RECORDS WHERE ACCT_SESSION_ID = 'wine-1' AND ACCT_STATUS_TYPE = 1 AND SESSION_ID = $session")" = 1
check "the Stop too, and closes it" \
    test "$(sql "SELECT STATE FROM SESSIONS WHERE ID = $session")" = CLOSED

# One Access-Request sent twice, as a NAS retransmits: the second answer comes from the reply
# cache, the same bytes, and the database admits the call once.
retransmitted=$(python3 - "$access" <<'PY'
import hashlib, os, socket, sys
secret, authenticator = b"s3cret", os.urandom(16)
mask = hashlib.md5(secret + authenticator).digest()
hidden = bytes(a ^ b for a, b in zip(b"siren".ljust(16, b"\0"), mask))
attributes = bytes([1, 6]) + b"erin" + bytes([2, 18]) + hidden + bytes([4, 6, 127, 0, 0, 1])
packet = bytes([1, 77]) + (20 + len(attributes)).to_bytes(2, "big") + authenticator + attributes
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(10)
answers = []
for _ in range(2):
    s.sendto(packet, ("127.0.0.1", int(sys.argv[1])))
    answers.append(s.recv(4096))
print(answers[0][0], "same" if answers[0] == answers[1] else "different")
PY
)
check "a retransmitted Access-Request is answered twice, the same Accept" test "$retransmitted" = "2 same"
check "with one admission" test "$(sql 'SELECT COUNT(*) FROM SESSIONS WHERE SUBSCRIBER_ID = 5')" = 1

# A commit that loses its connection: the relay resets every connection inside the Firebird
# server's page write; the NAS sends again until answered, and the record is there once.
lost=$(python3 tools/wine_lost_commit.py strike "$relay_pid" "$firebird_pid" "$((access + 1))" wine-lost)
check "an Accounting-Request whose connections are reset inside the Firebird server's write is answered" \
    grep -q '"answered": true' <<<"$lost"
check "the reset came inside the write" grep -q '"struck": true' <<<"$lost"
log_says() { for _ in $(seq 1 50); do grep -q "$1" <<<"$(log_text)" && return 0; sleep 0.1; done; return 1; }
# Where the reset meets the commit, the outcome is asked of the database; where the group's own
# statement was still under way (its server writes a page there too), the call failed before any
# commit went out and runs again. Either way the record is there once.
check "the lost outcome was settled: asked of the database, or the call failed before its commit" \
    log_says "whose outcome was lost, is \(committed\|rolled back\)\|Database error (ACCOUNTING_REQUEST)"
check "and it is recorded once" test "$(sql "SELECT COUNT(*) FROM CALL_RECORDS WHERE ACCT_SESSION_ID = 'wine-lost'")" = 1

# The Firebird server gone: the reject of an unavailable database, accounting unanswered.
firebird_private_kill
reply=$(auth alice wonderland)
check "with the Firebird server killed, alice gets the 65535 reject" grep -q 'Reply-Message = "Billing unavailable"' <<<"$reply"
reply=$(acct "Acct-Status-Type=Start,Acct-Session-Id=wine-2,User-Name=alice,Acct-Session-Time=0,Class=$class")
check "and an Accounting-Request is left unanswered" grep -q "No reply from server" <<<"$reply"
check "the Firebird server comes back" firebird_private_start
accepted_again() {
    for _ in $(seq 1 30); do
        grep -q "Received Access-Accept" <<<"$(auth alice wonderland)" && return 0
        sleep 1
    done
    return 1
}
check "and alice is accepted again" accepted_again

trace=$(log_text)
check "the trace holds the calls of both procedures" \
    bash -c 'grep -qF "OUT [ACCESS_REQUEST]: " <<<"$1" && grep -qF "OUT [ACCOUNTING_REQUEST]: " <<<"$1"' _ "$trace"
attachments() { sql "SELECT COUNT(*) FROM MON\$ATTACHMENTS WHERE MON\$REMOTE_PROCESS CONTAINING 'radius-server'"; }
check "while it runs, the server's attachments are seen by their process" test "$(attachments)" -ge 1
kill -INT "$console"
for _ in $(seq 1 200); do kill -0 "$console" 2>/dev/null || break; sleep 0.1; done
kill -0 "$console" 2>/dev/null && kill -KILL "$console"
wait "$console" 2>/dev/null || true
check "the console run over the database ends normally" \
    grep -qx "Application terminated normally" <<<"$(tr -d '\r' <"$work/billing-console.txt")"
check "and leaves no attachment behind" test "$(attachments)" = 0

# The same as the service under the service manager.
check "installed as a service over the database" grep -qx 'Install "KALM Radius Automatic sevice" - OK' <<<"$(exe install)"
check "the service runs" wait_state RUNNING 20
check "and accepts alice from the database" accepted_again
check "it stops when asked" bash -c 'grep -qx "Call stopping service - OK" <<<"$1"' _ "$(exe kill)"
wait_state STOPPED 20 || true
check "and leaves no attachment behind either" test "$(attachments)" = 0
exe uninstall >/dev/null

rm -f "$work/fbclient.dll"
firebird_private_remove
