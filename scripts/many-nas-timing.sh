#!/bin/sh
# How long the server takes, with many NAS sections, from its start until it listens, and how
# long "check" takes over the same file. Run by hand:
#   scripts/many-nas-timing.sh build/release/bin/radius-server [sections]
# Only 127.0.0.1 is used; the server started here is ended by its PID.
set -eu
server=$(readlink -f "$1")
count=${2:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$server" "$work/radius-server"
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# Every NAS on an address of its own in 10.0.0.0/8, one in four behind a prefix of its own too,
# all on one database.
python3 - "$count" "$port" > "$work/Radius.ini" <<'EOF'
import sys
count, port = int(sys.argv[1]), int(sys.argv[2])
out = ["[LOG]", "Errors=1", "[SERVER]", "LocalIP=127.0.0.1", f"AccessPort={port}", f"AccountingPort={port + 1}"]
for i in range(count):
    a, b, c = 10, (i >> 16) & 255, (i >> 8) & 255
    out += [f"[NAS_{i}]", f"NAS_IP={a}.{b}.{c}.{i & 255}", f"SharedSecret=Xq3v9Lr2Tz8Wm4Kp7Yd1Hs{i:06d}"]
    if i % 4 == 0:
        out.append(f"Source=172.{16 + (i >> 16) % 16}.{(i >> 8) & 255}.{i & 252}/30")
    out.append("DBConnectionSec=DB")
out += ["[DB]", "PATH=/nonexistent/billing.fdb"]
print("\n".join(out))
EOF
chmod 600 "$work/Radius.ini"
echo "$count NAS sections, $(wc -c < "$work/Radius.ini") bytes"

start=$(date +%s.%N)
"$work/radius-server" run > "$work/run.out" 2>&1 &
pid=$!
listening=""
# At most 300 s, in steps of 50 ms.
for _ in $(seq 6000); do
    if ss -Huln "sport = :$port" | grep -q .; then listening=$(date +%s.%N); break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
kill -INT "$pid" 2>/dev/null || true
wait "$pid" || true
if [ -n "$listening" ]; then
    echo "start to listening: $(echo "$listening - $start" | bc) s"
else
    echo "never listened:"; tail -5 "$work/run.out"
fi

start=$(date +%s.%N)
"$work/radius-server" check > "$work/check.out" 2>&1 || true
end=$(date +%s.%N)
echo "check: $(echo "$end - $start" | bc) s, $(wc -l < "$work/check.out") lines; $(tail -1 "$work/check.out")"
