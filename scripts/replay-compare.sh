#!/usr/bin/env bash
# Replays the fixed requests of tools/replay.py through two builds of the server, each with a
# fresh demo database and the full trace, and compares their trace and QUEUE logs with the time
# stamps and the measured durations masked. Exit status 0 when they are the same.
# Usage: scripts/replay-compare.sh OLD_BIN_DIR NEW_BIN_DIR   (directories holding radius-server)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap '[[ -n ${KEEP:-} ]] || rm -rf "$work"' EXIT

run_one() {  # bin_dir, name
    local dir=$work/$2 pid
    mkdir -p "$dir"
    cp "$1/radius-server" "$dir/"
    "$root/db/create-db.sh" "$dir/billing.fdb" --demo >/dev/null
    cat > "$dir/Radius.ini" <<INI
[LOG]
Errors=1
TraceMessages=1
QueueLog=1
[SERVER]
LocalIP=127.0.0.1
AccessPort=31812
AccountingPort=31813
OpID=1
ClientID=1
[NAS_LOCAL]
NAS_IP=127.0.0.1
SharedSecret=demo-secret
DBConnectionSec=BILLING
[BILLING]
PATH=$dir/billing.fdb
USER_NAME=SYSDBA
CHARSET=WIN1251
[REPLY-MESSAGES]
1=Unknown subscriber
65535=Billing unavailable
Default=Access denied
INI
    "$dir/radius-server" run > "$dir/console.txt" 2>&1 &
    pid=$!
    for _ in $(seq 50); do
        ss -uln | grep -q ':31813 ' && break
        sleep 0.1
    done
    python3 "$root/tools/replay.py" --access-port 31812 --accounting-port 31813 > "$dir/replies.txt"
    kill -INT "$pid"
    wait "$pid" || true
    # Time stamps, the microseconds of the opening lines, the QUEUE line's milliseconds and the
    # run's own directory vary.
    find "$dir/Logs" -name '[0-9][0-9]_radius-server.log' | sort | xargs cat |
        sed -E 's/^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} //; s/(Time: )[0-9]+/\1N/' |
        sed "s|$dir/|RUN/|g" > "$dir/trace.txt"
    find "$dir/Logs" -name 'QUEUE_*' | sort | xargs cat |
        sed -E 's/^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} //' |
        awk '{ printf "%-5s %-20s N            %-12s %-12s\r\n", $1, $2, $4, $5 }' > "$dir/queue.txt"
}

run_one "$1" old
run_one "$2" new
status=0
for f in replies.txt trace.txt queue.txt; do
    if cmp -s "$work/old/$f" "$work/new/$f"; then
        echo "same: $f ($(wc -l < "$work/new/$f") lines)"
    else
        echo "DIFFERENT: $f"
        diff "$work/old/$f" "$work/new/$f" | head -40 || true
        status=1
    fi
done
exit $status
