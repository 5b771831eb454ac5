#!/usr/bin/env bash
# How exposed the service is, as systemd rates its sandbox: the packaged unit and the one
# `install` writes (through stand-ins for systemctl and adduser, so nothing is installed) each
# score at most 2.0 in `systemd-analyze security --offline=true`. Prints both scores.
# Usage: unit_security.sh SERVER_EXECUTABLE PROJECT_ROOT
set -euo pipefail
server_exe=$1
root=$2
if ! command -v systemd-analyze >/dev/null; then
    echo "unit security check skipped: no systemd-analyze"
    exit 77
fi
source "$root/scripts/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/units"
cp "$server_exe" "$work/radius-server"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/systemctl"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/adduser"
chmod 755 "$work/bin/systemctl" "$work/bin/adduser"
(cd "$work" && PATH="$work/bin:$PATH" RADIUS_SERVICE_UNIT_DIR="$work/units" ./radius-server install >/dev/null)

# The overall exposure, a number from 0 (shut in) to 10 (root, unconfined).
exposure() {
    systemd-analyze security --offline=true "$1" 2>/dev/null |
        sed -n 's/^→ Overall exposure level for .*: \([0-9.]*\) .*/\1/p'
}
at_most_2() { awk -v s="$1" 'BEGIN { exit !(s != "" && s <= 2.0) }'; }

packaged=$(exposure "$root/packaging/debian/Radius_Automatic_Sevice.service")
installed=$(exposure "$work/units/Radius_Automatic_Sevice.service")
echo "exposure: packaged unit ${packaged:-?}, installed unit ${installed:-?}"
check "the packaged unit's exposure is at most 2.0 (${packaged:-?})" at_most_2 "$packaged"
check "the unit install writes has an exposure of at most 2.0 (${installed:-?})" at_most_2 "$installed"
checks_done "unit security"
