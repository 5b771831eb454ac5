#!/usr/bin/env bash
# Fault drills (tools/fault_drill.py): a Firebird server killed and frozen under a NAS's load
# with retransmissions, a flood of valid datagrams and one of invalid ones. Each drill gets a
# fresh directory under build/drill with the server, its settings and a reference database that
# a Firebird server of the drill's own serves on 127.0.0.1:3050. Run as root (the Firebird server
# runs as its own user). Usage: scripts/fault-drill.sh [kill|freeze|flood|invalid|burst|fair|lanes|commit ...]
# (commit: tools/commit_drill.py, DRILL_EVENTS events of each kind, 8 unless set)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target radius-server
if ss -lnt | grep -q ':3050 '; then
    echo "port 3050 is taken: stop the machine's Firebird service first" >&2
    exit 1
fi
ISC_PASSWORD=$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/firebird/3.0/SYSDBA.password)
export ISC_PASSWORD

free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

scenarios=("$@")
((${#scenarios[@]})) || scenarios=(kill freeze flood invalid)
for scenario in "${scenarios[@]}"; do
    dir=$(pwd)/build/drill/$scenario
    rm -rf "$dir"
    mkdir -p "$dir"
    cp build/release/bin/radius-server "$dir/"
    db/create-db.sh "$dir/billing.fdb" --demo >/dev/null
    # NAS_2 goes by a database of its own where the drill gives it one.
    nas2_database=DB
    second_database=""
    if [[ $scenario = lanes ]]; then
        db/create-db.sh "$dir/billing2.fdb" --demo >/dev/null
        nas2_database=DB2
        second_database="[DB2]
PATH=$dir/billing2.fdb
USER_NAME=SYSDBA
PASSWORD=$ISC_PASSWORD
CHARSET=WIN1251"
    fi
    if [[ $scenario = commit ]]; then
        # A doubled record must show: the unique key becomes a plain index; and money enough for
        # every admission of the drill.
        isql-fb -q -bail -user SYSDBA "$dir/billing.fdb" <<'SQL'
ALTER TABLE CALL_RECORDS DROP CONSTRAINT CALL_RECORD_ONCE;
CREATE INDEX CALL_RECORDS_KEY ON CALL_RECORDS (NAS_IP_ADDRESS, ACCT_SESSION_ID, ACCT_STATUS_TYPE,
    ACCT_SESSION_TIME, CLASS_SESSIONID);
UPDATE SUBSCRIBERS SET BALANCE = 100000000, BLOCKED = 0;
COMMIT;
SQL
    fi
    chown -R firebird:firebird "$dir"
    queue_log=0
    [[ $scenario = kill ]] && queue_log=1
    # The floods and bursts meet the server as most run it: the embedded engine.
    server_line="SERVER=127.0.0.1"
    [[ $scenario = flood || $scenario = burst || $scenario = fair || $scenario = lanes ]] && server_line=""
    # The commit drill's relay, which can reset the connections while the Firebird server stays up.
    [[ $scenario = commit ]] && server_line="SERVER=127.0.0.1/3051"
    cat > "$dir/Radius.ini" <<INI
[LOG]
Errors=1
QueueLog=$queue_log
[SERVER]
LocalIP=127.0.0.1
AccessPort=$(free_port)
AccountingPort=$(free_port)
[NAS_1]
NAS_IP=127.0.0.1
SharedSecret=s3cret
DBConnectionSec=DB
ReconnectAttemptCount=1
[NAS_2]
NAS_IP=127.0.0.2
SharedSecret=s3cret
DBConnectionSec=$nas2_database
[DB]
$server_line
PATH=$dir/billing.fdb
USER_NAME=SYSDBA
PASSWORD=$ISC_PASSWORD
CHARSET=WIN1251
$second_database
[REPLY-MESSAGES]
65535=Service unavailable
INI
    chmod 600 "$dir/Radius.ini"
    if [[ $scenario = commit ]]; then
        python3 tools/commit_drill.py --dir "$dir" ${DRILL_EVENTS:+--events "$DRILL_EVENTS"}
    else
        python3 tools/fault_drill.py "$scenario" --dir "$dir"
    fi
done
