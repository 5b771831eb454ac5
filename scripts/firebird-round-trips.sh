#!/usr/bin/env bash
# The messages a process's connections have sent a Firebird server on port 3050 so far, from the
# kernel's counts (ss -ti, data_segs_out): each waits for its answer, so the difference over a run
# is that run's round trips. Usage: scripts/firebird-round-trips.sh PID
set -euo pipefail
ss -tinpH state established '( dport = :3050 )' 2>/dev/null |
    awk -v pid="pid=$1," 'index($0, pid) { mine = 1; next } mine && /data_segs_out/ {
        for (i = 1; i <= NF; i++) if ($i ~ /^data_segs_out:/) { split($i, f, ":"); total += f[2] } }
        { mine = 0 } END { print total + 0 }'
