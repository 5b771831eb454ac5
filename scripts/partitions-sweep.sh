#!/usr/bin/env bash
# How the number of partitions of a database section pays, for choosing its default: one server
# per count (SWEEP_PARTITIONS, "1 2 4 8"), each on its own copy of the bench database, measured in
# alternating rounds (SWEEP_ROUNDS, 3, of SWEEP_SECONDS, 4) at 1, 8 and 32 in flight, Access- and
# Accounting-Requests, on the embedded database and, as root where port 3050 is free, over a
# Firebird server of the script's own on 127.0.0.1. Prints the median requests a second of each
# with, over the Firebird server, the round trips a request costs (the messages the server's
# connections sent it, from the kernel's counts), and writes build/sweep/sweep.json. BENCH_CPUS
# (say 2,3) holds every process to those cores. Everything runs on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -n ${BENCH_CPUS:-} && -z ${BENCH_HELD:-} ]]; then
    exec env BENCH_HELD=1 taskset -c "$BENCH_CPUS" "$0" "$@"
fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target radius-server radius-loadgen >/dev/null

counts=(${SWEEP_PARTITIONS:-1 2 4 8})
rounds=${SWEEP_ROUNDS:-3}
seconds=${SWEEP_SECONDS:-4}
subscribers=20000
bin=$(pwd)/build/release/bin
work=$(pwd)/build/sweep
rm -rf "$work"
mkdir -p "$work/results"
chmod 755 "$work"
free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

servers=()
firebird_pid=
cleanup() {
    for pid in "${servers[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
    for pid in "${servers[@]}"; do wait "$pid" 2>/dev/null || true; done
    [[ -n $firebird_pid ]] && kill -TERM "$firebird_pid" 2>/dev/null || true
}
trap cleanup EXIT

start() {  # kind (embedded or server), partitions; prints "access accounting" ports
    local kind=$1 k=$2 dir="$work/$1-$2"
    mkdir -p "$dir"
    chmod 755 "$dir"
    cp "$bin/radius-server" "$dir/"
    db/create-db.sh "$dir/billing.fdb" --demo --bench >/dev/null
    local access accounting
    access=$(free_port)
    accounting=$(free_port)
    cat > "$dir/Radius.ini" <<INI
[LOG]
Errors=1
[SERVER]
LocalIP=127.0.0.1
AccessPort=$access
AccountingPort=$accounting
[NAS_BENCH]
NAS_IP=127.0.0.1
SharedSecret=bench-secret
DBConnectionSec=BILLING
[BILLING]
PATH=$dir/billing.fdb
USER_NAME=SYSDBA
CHARSET=WIN1251
Partitions=$k
INI
    if [[ $kind == server ]]; then
        chown firebird:firebird "$dir/billing.fdb"
        printf 'SERVER=127.0.0.1\nPASSWORD=%s\n' "$fb_password" >> "$dir/Radius.ini"
    fi
    (cd "$dir" && exec ./radius-server run > "$dir/console.txt" 2>&1) &
    servers+=($!)
    for _ in $(seq 1 100); do
        grep -q "Listening on" "$dir/console.txt" 2>/dev/null && break
        sleep 0.1
    done
    sleep 0.5
    echo "$access $accounting"
}

kinds=(embedded)
if [[ $(id -u) == 0 ]] && ! ss -lnt | grep -q ':3050 '; then
    setpriv --reuid=firebird --regid=firebird --init-groups /usr/sbin/firebird >/dev/null 2>&1 &
    firebird_pid=$!
    for _ in $(seq 100); do ss -lnt | grep -q ':3050 ' && break; sleep 0.1; done
    fb_password=$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/firebird/3.0/SYSDBA.password)
    kinds+=(server)
fi

declare -A ports pids
for kind in "${kinds[@]}"; do
    for k in "${counts[@]}"; do
        start "$kind" "$k" > "$work/ports"
        ports[$kind-$k]=$(cat "$work/ports")
        pids[$kind-$k]=${servers[-1]}
        read -r a c <<< "${ports[$kind-$k]}"
        "$bin/radius-loadgen" --access-port "$a" --accounting-port "$c" --secret bench-secret --inflight 4 \
            --mode flow --duration 1 --user-prefix bench --users "$subscribers" --password pw \
            --session-prefix warm >/dev/null
    done
done

for round in $(seq 1 "$rounds"); do
    for inflight in 1 8 32; do
        for mode in auth acct; do
            for kind in "${kinds[@]}"; do
                for k in "${counts[@]}"; do
                    read -r a c <<< "${ports[$kind-$k]}"
                    spin=()
                    [[ $inflight == 1 ]] && spin=(--spin-us 2000)
                    name="$kind-$k-$mode-$inflight-r$round"
                    before=$(scripts/firebird-round-trips.sh "${pids[$kind-$k]}")
                    "$bin/radius-loadgen" --access-port "$a" --accounting-port "$c" --secret bench-secret \
                        --inflight "$inflight" "${spin[@]}" --mode "$mode" --duration "$seconds" \
                        --user-prefix bench --users "$subscribers" --password pw \
                        --session-prefix "s$round-$inflight-$k" --json "$work/results/$name.json" >/dev/null || true
                    [[ $kind == server ]] &&
                        echo $(($(scripts/firebird-round-trips.sh "${pids[$kind-$k]}") - before)) > "$work/results/$name.trips"
                done
            done
        done
    done
    echo "-- round $round done"
done

python3 - "$work" "${BENCH_CPUS:-all}" <<'PY'
import glob, json, os, re, statistics, sys
work, cpus = sys.argv[1], sys.argv[2]
runs, trips = {}, {}
for f in glob.glob(os.path.join(work, "results", "*.json")):
    m = re.match(r"(\w+)-(\d+)-(auth|acct)-(\d+)-r\d+\.json", os.path.basename(f))
    if not m:
        continue
    data = json.load(open(f))
    rate = sum(k["per_second"] for k in data["kinds"])  # verified answers only
    runs.setdefault((m[1], int(m[2]), m[3], int(m[4])), []).append(rate)
    trips_file = f[:-5] + ".trips"
    answered = sum(k["answered"] for k in data["kinds"])
    if os.path.exists(trips_file) and answered:
        trips.setdefault((m[1], int(m[2]), m[3], int(m[4])), []).append(int(open(trips_file).read()) / answered)
table = {f"{k[0]} partitions={k[1]} {k[2]} inflight={k[3]}": statistics.median(v) for k, v in sorted(runs.items())}
json.dump({"cpus": cpus, "cores": os.cpu_count(), "median_per_second": table,
           "round_trips_per_request": {f"{k[0]} partitions={k[1]} {k[2]} inflight={k[3]}": statistics.median(v) for k, v in sorted(trips.items())}}, open(os.path.join(work, "sweep.json"), "w"), indent=1)
print(f"cores held: {cpus} (machine: {os.cpu_count()}); requests a second, medians; rt: round trips to the Firebird server per request")
kinds = sorted({k[0] for k in runs}); counts = sorted({k[1] for k in runs})
print("| database | kind | in flight | " + " | ".join(f"K={c}" for c in counts) + " |")
print("|---|---|---:|" + "---:|" * len(counts))
for kind in kinds:
    for mode in ("auth", "acct"):
        for inflight in (1, 8, 32):
            cells = []
            for c in counts:
                cell = f"{statistics.median(runs.get((kind, c, mode, inflight), [0])):.0f}"
                if (kind, c, mode, inflight) in trips:
                    cell += f" ({statistics.median(trips[(kind, c, mode, inflight)]):.2f} rt)"
                cells.append(cell)
            print(f"| {kind} | {mode} | {inflight} | " + " | ".join(cells) + " |")
PY
