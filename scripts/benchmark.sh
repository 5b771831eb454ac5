#!/usr/bin/env bash
# How fast the server is, against what ceiling and what peer: in one run it measures the transport
# (a trivial UDP echo), the database (the stored procedures called one at a time through the
# gateway, in rounds alternating with the server's own at 1 in flight), the server end to end
# (console run mode, embedded reference database), with only errors logged and with the full
# trace (two servers, each on its own copy of the database, in alternating rounds at 1 and 32 in
# flight), FreeRADIUS with PostgreSQL (scripts/peer-freeradius.sh, durable commits) in rounds
# alternating with the server at 1, 8 and 32 in flight, then a burst of 20,000 accounting
# requests. The calls are spread over the bench subscribers (BENCH_SUBSCRIBERS, 20,000). Both
# sides keep their databases in BENCH_DATA_DIR (build/bench/data unless set), so the figures can be
# taken on the disk the billing database will live on; the report names its file system. Writes
# build/bench/report.{json,md} and build/bench/latency.png. Everything runs on loopback.
# The server is measured on the embedded database and, against the peer again in rounds of their
# own, over a Firebird server of the script's own on 127.0.0.1:3050 (as root; skipped where that
# port is taken). BENCH_CPUS (say 0,1) holds every process of the run to those cores; the report
# names the machine's cores and the ones the run had. BENCH_HOST=::1 runs it all over IPv6 (the
# server, the peer and the echo listen there; 127.0.0.1 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -n ${BENCH_CPUS:-} && -z ${BENCH_HELD:-} ]]; then
    exec env BENCH_HELD=1 taskset -c "$BENCH_CPUS" "$0" "$@"
fi

scripts/install-deps.sh
for p in gnuplot-nox python3; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p"
done
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target radius-server radius-loadgen radius-echo radius-dbceiling

host=${BENCH_HOST:-127.0.0.1}
# The bench NAS names itself 127.0.0.1; over IPv6 it sends from ::1 too.
nas_source=
[[ $host == *:* ]] && nas_source="Source=$host"
seconds=${BENCH_SECONDS:-5}
rounds=${BENCH_ROUNDS:-4}
peer_rounds=${BENCH_PEER_ROUNDS:-3}
log_rounds=${BENCH_LOG_ROUNDS:-3}
subscribers=${BENCH_SUBSCRIBERS:-20000}  # bench1..benchN; db/bench.sql holds 20,000
bin=$(pwd)/build/release/bin
work=$(pwd)/build/bench
data=${BENCH_DATA_DIR:-$work/data}
rm -rf "$work"
mkdir -p "$work/server" "$work/trace-server" "$work/results" "$data"
data=$(cd "$data" && pwd)
rm -rf "$data/billing.fdb" "$data/ceiling.fdb" "$data/trace.fdb" "$data/peer"
python3 -c 'import json,sys; json.dump({"dir": sys.argv[1], "filesystem": sys.argv[2]}, open(sys.argv[3], "w"))' \
    "$data" "$(df --output=fstype "$data" | tail -1)" "$work/results/storage.json"
python3 -c 'import json,sys; json.dump({"cores": int(sys.argv[1]), "usable": int(sys.argv[2]), "held_to": sys.argv[3]}, open(sys.argv[4], "w"))' \
    "$(getconf _NPROCESSORS_ONLN)" "$(nproc)" "${BENCH_CPUS:-}" "$work/results/machine.json"
cp "$bin/radius-server" "$work/server/"
cp "$bin/radius-server" "$work/trace-server/"
db/create-db.sh "$data/billing.fdb" --demo --bench >/dev/null

free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
access_port=$(free_port)
accounting_port=$(free_port)
peer_access_port=$(free_port)
peer_accounting_port=$(free_port)
trace_access_port=$(free_port)
trace_accounting_port=$(free_port)
# At 1 in flight the generator looks for each answer without sleeping, so its own wake-up is not
# counted against the path it measures; with more in flight the server always has a request
# queued, and a spinning generator would only take a core from it.
loadgen() {  # requests in flight, then the generator's other options
    local inflight=$1 spin=()
    shift
    [[ $inflight == 1 ]] && spin=(--spin-us 2000)
    "$bin/radius-loadgen" --host "$host" --access-port "${target_access:-$access_port}" \
        --accounting-port "${target_accounting:-$accounting_port}" --secret bench-secret \
        --inflight "$inflight" "${spin[@]}" "$@"
}

echo "== transport ceiling: a trivial echo"
"$bin/radius-echo" "$access_port" bench-secret 120 "$host" &
echo_access=$!
"$bin/radius-echo" "$accounting_port" bench-secret 120 "$host" &
echo_accounting=$!
sleep 0.5
for inflight in 1 8 32; do
    loadgen "$inflight" --mode flow --duration "$seconds" --user-prefix bench --users "$subscribers" --password pw \
        --session-prefix "echo$inflight" --json "$work/results/echo-flow-$inflight.json"
done
kill "$echo_access" "$echo_accounting"
wait "$echo_access" "$echo_accounting" 2>/dev/null || true


write_settings() {  # trace on or off, the server's directory, its two ports, its database
    local trace=$1 dir=$2
    cat > "$dir/Radius.ini" <<INI
[LOG]
Errors=1
TraceMessages=$trace
QueueLog=$trace
[SERVER]
LocalIP=$host
AccessPort=$3
AccountingPort=$4
[NAS_BENCH]
NAS_IP=127.0.0.1
$nas_source
SharedSecret=bench-secret
DBConnectionSec=BILLING
[BILLING]
PATH=$5
USER_NAME=SYSDBA
CHARSET=WIN1251
INI
}

start_server() {  # the server's directory; its PID in $server
    (cd "$1" && exec ./radius-server run > "$1/console.txt" 2>&1) &
    server=$!
    for _ in $(seq 1 100); do
        grep -q "Listening on" "$1/console.txt" 2>/dev/null && break
        sleep 0.1
    done
    sleep 0.5
}
stop_server() {  # its PID
    kill -INT "$1"
    wait "$1" || true
}

# What a run cost the server whose PID is in $measured: its CPU ticks, its write calls (nearly all
# the embedded engine's synchronous page writes) and the messages its connections sent a Firebird
# server (each waits for its answer: its round trips), from the kernel's counts.
costs() {  # PID
    echo "$(awk '{print $14 + $15}' "/proc/$1/stat") $(awk '/^syscw/ {print $2}' "/proc/$1/io")" \
        "$(scripts/firebird-round-trips.sh "$1")"
}
server_run() {  # mode, requests in flight, name of the result
    local before=
    [[ -n ${measured:-} ]] && before=$(costs "$measured")
    loadgen "$2" --mode "$1" --duration "$seconds" --user-prefix bench --users "$subscribers" --password pw \
        --session-prefix "$3" --json "$work/results/$3.json"
    if [[ -n $before ]]; then
        read -r t0 w0 r0 <<< "$before"
        read -r t1 w1 r1 <<< "$(costs "$measured")"
        echo "{\"cpu_seconds\": $(((t1 - t0) * 1000 / $(getconf CLK_TCK)))e-3, \"write_calls\": $((w1 - w0)), \"round_trips\": $((r1 - r0))}" \
            > "$work/results/$3.cost.json"
    fi
}
peer_run() {  # the same against FreeRADIUS with PostgreSQL
    measured='' target_access=$peer_access_port target_accounting=$peer_accounting_port server_run "$@"
}

echo "== peer: FreeRADIUS with PostgreSQL"
trap 'scripts/peer-freeradius.sh stop "$data/peer"' EXIT
PEER_HOST=$host scripts/peer-freeradius.sh start "$data/peer" "$peer_access_port" "$peer_accounting_port" bench-secret bench "$subscribers" pw
target_access=$peer_access_port target_accounting=$peer_accounting_port \
    loadgen 4 --mode flow --duration 1 --user-prefix bench --users "$subscribers" --password pw --session-prefix peer-warmup >/dev/null

# The database ceiling on a copy of the server's database (the embedded engine keeps a database to
# one process). The disk's speed drifts by ten per cent and more within minutes, so the ceiling and
# the server at 1 in flight are measured in alternating rounds and compared over all of them.
cp "$data/billing.fdb" "$data/ceiling.fdb"
cp "$data/billing.fdb" "$data/trace.fdb"
echo "== server end to end, logging: errors"
write_settings 0 "$work/server" "$access_port" "$accounting_port" "$data/billing.fdb"
start_server "$work/server"
errors_server=$server
measured=$server
# A second of calls first, so caches and prepared statements are warm for every measurement.
loadgen 4 --mode flow --duration 1 --user-prefix bench --users "$subscribers" --password pw \
    --session-prefix errors-warmup >/dev/null
for round in $(seq 1 "$rounds"); do
    echo "-- round $round: each procedure alone (the database ceiling), then the server at 1 in flight"
    "$bin/radius-dbceiling" "$data/ceiling.fdb" "$seconds" "$work/results/database-access-r$round.json" \
        "ceiling$round" access "$subscribers"
    server_run auth 1 "server-errors-auth-1-r$round"
    peer_run auth 1 "peer-auth-1-r$round"
    "$bin/radius-dbceiling" "$data/ceiling.fdb" "$seconds" "$work/results/database-accounting-r$round.json" \
        "ceiling$round" accounting "$subscribers"
    server_run acct 1 "server-errors-acct-1-r$round"
    peer_run acct 1 "peer-acct-1-r$round"
done
# The server (through the run function given) and the peer in alternating rounds, each load at
# each count in flight; the results named PREFIX-MODE-INFLIGHT-rROUND.
against_peer() {  # run function, the server's prefix, the peer's prefix, what to say, counts in flight...
    local run=$1 ours=$2 theirs=$3 where=$4 inflight mode round
    shift 4
    for inflight in "$@"; do
        for mode in auth acct; do
            echo "-- $mode at $inflight in flight$where: the server and the peer in $peer_rounds alternating rounds"
            for round in $(seq 1 "$peer_rounds"); do
                "$run" "$mode" "$inflight" "$ours-$mode-$inflight-r$round"
                peer_run "$mode" "$inflight" "$theirs-$mode-$inflight-r$round"
            done
        done
    done
}
against_peer server_run server-errors peer "" 8 32
for inflight in 1 8 32; do
    server_run flow "$inflight" "server-errors-flow-$inflight"
done

# The full trace costs what its writes cost; a second server, on its own copy of the database and
# with the trace on, takes its rounds in turn with the first, so the disk's drift hits both alike.
echo "== server end to end, logging: trace (a second server), in rounds alternating with errors only"
write_settings 1 "$work/trace-server" "$trace_access_port" "$trace_accounting_port" "$data/trace.fdb"
start_server "$work/trace-server"
trace_server=$server
trace_run() {
    measured=$trace_server target_access=$trace_access_port target_accounting=$trace_accounting_port server_run "$@"
}
trace_run flow 4 trace-warmup >/dev/null
for round in $(seq 1 "$log_rounds"); do
    for inflight in 1 32; do
        for mode in auth acct; do
            echo "-- round $round: $mode at $inflight in flight, errors only, then the full trace"
            server_run "$mode" "$inflight" "logging-errors-$mode-$inflight-r$round"
            trace_run "$mode" "$inflight" "logging-trace-$mode-$inflight-r$round"
        done
    done
done
for mode in auth acct flow; do
    for inflight in 1 8 32; do
        trace_run "$mode" "$inflight" "server-trace-$mode-$inflight"
    done
done
stop_server "$trace_server"
stop_server "$errors_server"

# Where installations keep their billing database: a Firebird server, here one of the script's own
# on 127.0.0.1, its database a copy of the same; the peer again in rounds alternating with it.
if [[ $(id -u) == 0 ]] && ! ss -lnt | grep -q ':3050 '; then
    echo "== server end to end over a Firebird server on 127.0.0.1, against the peer"
    # A folder the server's user can reach, whatever the checkout's folders allow.
    fb_data=$(mktemp -d)
    chmod 755 "$fb_data"
    db/create-db.sh "$fb_data/billing.fdb" --demo --bench >/dev/null
    chown -R firebird:firebird "$fb_data"
    mkdir -p "$work/fb-server"
    cp "$bin/radius-server" "$work/fb-server/"
    setpriv --reuid=firebird --regid=firebird --init-groups /usr/sbin/firebird >/dev/null 2>&1 &
    firebird_pid=$!
    trap 'kill -KILL "$firebird_pid" 2>/dev/null || true; rm -rf "$fb_data"; scripts/peer-freeradius.sh stop "$data/peer"' EXIT
    for _ in $(seq 100); do ss -lnt | grep -q ':3050 ' && break; sleep 0.1; done
    fb_password=$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/firebird/3.0/SYSDBA.password)
    fb_access_port=$(free_port)
    fb_accounting_port=$(free_port)
    write_settings 0 "$work/fb-server" "$fb_access_port" "$fb_accounting_port" "$fb_data/billing.fdb"
    printf 'SERVER=127.0.0.1\nPASSWORD=%s\n' "$fb_password" >> "$work/fb-server/Radius.ini"
    start_server "$work/fb-server"
    fb_server=$server
    fb_run() {
        measured=$fb_server target_access=$fb_access_port target_accounting=$fb_accounting_port server_run "$@"
    }
    fb_run flow 4 fb-warmup >/dev/null
    against_peer fb_run fbserver peer-fb " over a Firebird server" 1 8 32
    stop_server "$fb_server"
    kill -TERM "$firebird_pid" 2>/dev/null || true
    wait "$firebird_pid" 2>/dev/null || true
else
    echo "== no Firebird server of our own (not root, or port 3050 taken): measured on the embedded database only"
fi

measured=
echo "== burst: 20,000 accounting requests as fast as they can be sent"
write_settings 0 "$work/server" "$access_port" "$accounting_port" "$data/billing.fdb"
start_server "$work/server"
loadgen 20000 --mode burst --count 20000 --timeout-ms 120000 --session-prefix burst --json "$work/results/burst.json"
stop_server "$server"
recorded=$(printf "SET HEADING OFF;\nSELECT COUNT(*) FROM CALL_RECORDS WHERE ACCT_SESSION_ID STARTING WITH 'burst-';\n" |
    isql-fb -q -user SYSDBA "$data/billing.fdb" | tr -d ' \n')
echo "{\"recorded\": $recorded}" > "$work/results/burst-recorded.json"

python3 tools/bench_report.py "$work/results" "$work"
echo "report: $work/report.md, $work/report.json, $work/latency.png"
