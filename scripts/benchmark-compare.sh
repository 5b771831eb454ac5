#!/usr/bin/env bash
# Two builds of the server side by side against the database ceiling, at 1 request in flight
# (BENCH_INFLIGHT to change it): in each round the procedures alone (radius-dbceiling), then each build (their order swapped
# every round), for authorisation and for accounting. Errors-only logging, the embedded
# reference database (one copy each). Prints each round and the ratios over all rounds, and with
# the embedded engine each build's page writes per request (its write calls, nearly all of them
# the engine's synchronous page writes): a steadier figure than the rates on a drifting disk.
# Usage: scripts/benchmark-compare.sh OLD_BIN_DIR NEW_BIN_DIR   (radius-server in each; the tools
# come from build/release/bin)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
tools=$root/build/release/bin
seconds=${BENCH_SECONDS:-5}
rounds=${BENCH_ROUNDS:-4}
subscribers=${BENCH_SUBSCRIBERS:-20000}  # bench1..benchN, the same for the builds and the ceiling
inflight=${BENCH_INFLIGHT:-1}
# BENCH_SERVER=1: the builds' databases on a Firebird server of the script's own on 127.0.0.1:3050
# (run as root; the ceiling stays embedded, as a measure of the disk).
over_server=${BENCH_SERVER:-0}
work=$(mktemp -d)
pids=()
firebird_pid=""
trap 'for p in "${pids[@]}"; do kill -INT "$p" 2>/dev/null || true; done; [[ -z $firebird_pid ]] || kill -KILL "$firebird_pid"; wait; rm -rf "$work"' EXIT

free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
"$root/db/create-db.sh" "$work/template.fdb" --demo --bench >/dev/null
cp "$work/template.fdb" "$work/ceiling.fdb"
database_lines="USER_NAME=SYSDBA"
if [[ $over_server == 1 ]]; then
    if ss -lnt | grep -q ':3050 '; then
        echo "port 3050 is taken: stop the machine's Firebird service first" >&2
        exit 1
    fi
    chmod 755 "$work"
    setpriv --reuid=firebird --regid=firebird --init-groups /usr/sbin/firebird >/dev/null 2>&1 &
    firebird_pid=$!
    for _ in $(seq 100); do ss -lnt | grep -q ':3050 ' && break; sleep 0.1; done
    password=$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/firebird/3.0/SYSDBA.password)
    database_lines="SERVER=127.0.0.1
USER_NAME=SYSDBA
PASSWORD=$password"
fi

declare -A access accounting server_pid
for build in old new; do
    dir=$work/$build
    mkdir -p "$dir"
    bin=$old
    [[ $build == new ]] && bin=$new
    cp "$bin/radius-server" "$dir/"
    cp "$work/template.fdb" "$dir/billing.fdb"
    [[ $over_server == 1 ]] && chown -R firebird:firebird "$dir"
    access[$build]=$(free_port)
    accounting[$build]=$(free_port)
    cat > "$dir/Radius.ini" <<INI
[LOG]
Errors=1
[SERVER]
LocalIP=127.0.0.1
; The generator sends up to 15,000 requests a second from one NAS, 30 s of which the cache holds.
ReplyCacheEntries=1000000
AccessPort=${access[$build]}
AccountingPort=${accounting[$build]}
[NAS_BENCH]
NAS_IP=127.0.0.1
SharedSecret=bench-secret
DBConnectionSec=BILLING
[BILLING]
PATH=$dir/billing.fdb
$database_lines
CHARSET=WIN1251
INI
    (cd "$dir" && exec ./radius-server run > console.txt 2>&1) &
    pids+=($!)
    server_pid[$build]=$!
done
sleep 1.5

writes() {  # build: the write calls its process has made so far
    awk '/^syscw/ {print $2}' "/proc/${server_pid[$1]}/io"
}
load() {  # build, mode, seconds, session prefix; prints requests per second, then page writes per request
    local before
    before=$(writes "$1")
    "$tools/radius-loadgen" --access-port "${access[$1]}" --accounting-port "${accounting[$1]}" \
        --secret bench-secret --inflight "$inflight" --spin-us 2000 --mode "$2" --duration "$3" \
        --user-prefix bench --users "$subscribers" --password pw --session-prefix "$4" --json "$work/run.json" >/dev/null
    python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); n=sum(k["answered"] for k in r["kinds"]); print("%.1f %.3f" % (n / r["seconds"], (int(sys.argv[3]) - int(sys.argv[2])) / max(n, 1)))' \
        "$work/run.json" "$before" "$(writes "$1")"
}
ceiling() {  # procedure, session prefix
    "$tools/radius-dbceiling" "$work/ceiling.fdb" "$seconds" "$work/ceiling.json" "$2" "$1" "$subscribers" >/dev/null
    python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print("%.1f" % (sum(k["answered"] for k in r["kinds"]) / r["seconds"]))' "$work/ceiling.json"
}

for build in old new; do load "$build" flow 1 "warm-$build" >/dev/null; done
declare -A sum
# Over a Firebird server the pages are written by the server's process, not the builds'.
wcol() { if [[ $over_server == 1 ]]; then echo -; else printf '%.3f' "$1"; fi; }
printf '%-6s %-10s %10s %10s %10s %8s %8s %8s %8s\n' round mode ceiling old new old/c new/c old-w/r new-w/r
for round in $(seq 1 "$rounds"); do
    order=(old new)
    ((round % 2 == 0)) && order=(new old)
    for mode in auth acct; do
        procedure=access
        [[ $mode == acct ]] && procedure=accounting
        declare -A rate per_request
        rate[ceiling]=$(ceiling "$procedure" "c$round$mode")
        for build in "${order[@]}"; do
            read -r rate[$build] per_request[$build] < <(load "$build" "$mode" "$seconds" "$build$round$mode")
        done
        for k in ceiling old new; do sum[$mode-$k]=$(python3 -c "print(${sum[$mode-$k]:-0} + ${rate[$k]})"); done
        for k in old new; do sum[$mode-w$k]=$(python3 -c "print(${sum[$mode-w$k]:-0} + ${per_request[$k]})"); done
        printf '%-6s %-10s %10s %10s %10s %8.3f %8.3f %8s %8s\n' "$round" "$mode" "${rate[ceiling]}" "${rate[old]}" "${rate[new]}" \
            "$(python3 -c "print(${rate[old]} / ${rate[ceiling]})")" "$(python3 -c "print(${rate[new]} / ${rate[ceiling]})")" \
            "$(wcol "${per_request[old]}")" "$(wcol "${per_request[new]}")"
    done
done
for mode in auth acct; do
    line=$(python3 -c "c, o, n = ${sum[$mode-ceiling]}, ${sum[$mode-old]}, ${sum[$mode-new]}; print('all    %-10s %10.1f %10.1f %10.1f %8.3f %8.3f' % ('$mode', c / $rounds, o / $rounds, n / $rounds, o / c, n / c))")
    printf '%s %8s %8s\n' "$line" "$(wcol "$(python3 -c "print(${sum[$mode-wold]} / $rounds)")")" \
        "$(wcol "$(python3 -c "print(${sum[$mode-wnew]} / $rounds)")")"
done
