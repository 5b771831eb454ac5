#!/usr/bin/env bash
# What the database itself gives a section's partitions, without the server: radius-dbgroups calls
# the reference procedures through the server's own gateway, PARTITIONS threads each committing
# groups of GROUP, for every way of holding 8 and 32 calls in flight (and 1), on the embedded
# database and, as root where port 3050 is free, over a Firebird server of the script's own on
# 127.0.0.1. The best of each row is the most any partition count or grouping could give the
# server there. CEILING_SECONDS (3) per measurement, CEILING_ROUNDS (2) rounds, medians; BENCH_CPUS
# (say 2,3) holds every process to those cores; GROUP_STATEMENTS=compare measures each database
# both ways a group's calls can go (one statement: kinds "embeddedstatement" and "server"; each
# under a savepoint: "embedded" and "serversavepoints"), otherwise each as the server runs it.
# Writes build/groups-ceiling/ceiling.json.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -n ${BENCH_CPUS:-} && -z ${BENCH_HELD:-} ]]; then
    exec env BENCH_HELD=1 taskset -c "$BENCH_CPUS" "$0" "$@"
fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target radius-dbgroups >/dev/null

seconds=${CEILING_SECONDS:-3}
rounds=${CEILING_ROUNDS:-2}
shapes=("1 1" "1 8" "2 4" "4 2" "8 1" "1 32" "2 16" "4 8" "8 4" "16 2" "32 1")  # partitions, group
bin=$(pwd)/build/release/bin
work=$(pwd)/build/groups-ceiling
rm -rf "$work"
mkdir -p "$work/results"
chmod 755 "$work"
db/create-db.sh "$work/template.fdb" --demo --bench >/dev/null

firebird_pid=
trap '[[ -n $firebird_pid ]] && kill -TERM "$firebird_pid" 2>/dev/null; true' EXIT
kinds=(embedded)
if [[ $(id -u) == 0 ]] && ! ss -lnt | grep -q ':3050 '; then
    setpriv --reuid=firebird --regid=firebird --init-groups /usr/sbin/firebird >/dev/null 2>&1 &
    firebird_pid=$!
    for _ in $(seq 100); do ss -lnt | grep -q ':3050 ' && break; sleep 0.1; done
    fb_password=$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/firebird/3.0/SYSDBA.password)
    kinds+=(server)
fi
if [[ ${GROUP_STATEMENTS:-} == compare ]]; then
    for kind in "${kinds[@]}"; do
        [[ $kind == embedded ]] && kinds+=(embeddedstatement) || kinds+=(serversavepoints)
    done
fi

for round in $(seq 1 "$rounds"); do
    for kind in "${kinds[@]}"; do
        for procedure in access accounting; do
            for shape in "${shapes[@]}"; do
                read -r k g <<< "$shape"
                cp "$work/template.fdb" "$work/run.fdb"
                extra=()
                case $kind in
                    embeddedstatement) extra=(GROUP_STATEMENTS=statement) ;;
                    serversavepoints) extra=(GROUP_STATEMENTS=savepoints) ;;
                esac
                if [[ $kind == server* ]]; then
                    chown firebird:firebird "$work/run.fdb"
                    extra+=(SERVER=127.0.0.1 "PASSWORD=$fb_password")
                fi
                "$bin/radius-dbgroups" "$work/run.fdb" "$seconds" "$work/results/$kind-$procedure-$k-$g-r$round.json" \
                    "$procedure" "$k" "$g" "r$round" "${extra[@]}" >/dev/null
            done
        done
    done
    echo "-- round $round done"
done

python3 - "$work" "${BENCH_CPUS:-all}" <<'PY'
import glob, json, os, re, statistics, sys
work, cpus = sys.argv[1], sys.argv[2]
rates = {}
for f in glob.glob(os.path.join(work, "results", "*.json")):
    m = re.match(r"(\w+)-(access|accounting)-(\d+)-(\d+)-r\d+\.json", os.path.basename(f))
    data = json.load(open(f))
    rates.setdefault((m[1], m[2], int(m[3]), int(m[4])), []).append(sum(k["per_second"] for k in data["kinds"]))
table = {k: statistics.median(v) for k, v in rates.items()}
json.dump({"cpus": cpus, "cores": os.cpu_count(),
           "median_per_second": {f"{k[0]} {k[1]} partitions={k[2]} group={k[3]}": v for k, v in sorted(table.items())}},
          open(os.path.join(work, "ceiling.json"), "w"), indent=1)
print(f"cores held: {cpus} (machine: {os.cpu_count()}); calls a second, medians; partitions x group")
for inflight in (1, 8, 32):
    shapes = sorted({(k[2], k[3]) for k in table if k[2] * k[3] == inflight})
    print(f"\n{inflight} in flight\n| database | procedure | " + " | ".join(f"{p}x{g}" for p, g in shapes) + " | best |")
    print("|---|---|" + "---:|" * (len(shapes) + 1))
    for kind in sorted({k[0] for k in table}):
        for procedure in ("access", "accounting"):
            cells = [table.get((kind, procedure, p, g), 0) for p, g in shapes]
            print(f"| {kind} | {procedure} | " + " | ".join(f"{c:.0f}" for c in cells) + f" | {max(cells):.0f} |")
PY
