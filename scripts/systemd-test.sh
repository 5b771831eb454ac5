#!/usr/bin/env bash
# Boots a real systemd and runs the package under it: a Debian 12 rootfs made with debootstrap
# from the machine's apt mirror (kept in build/systemd/base for the next run), booted with
# systemd-nspawn, so the host needs no systemd of its own. The package goes in with apt; then the
# service is started, restarted, sent SIGHUP, reloaded with a bad and a good edit, checked beside
# by root, killed, upgraded and purged, and asked with radclient after each step. Skipped, and
# said, where the machine cannot do it (not root, no debootstrap or systemd-nspawn, no mirror, a
# container that does not boot). Run as root; builds the package first (scripts/package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

started=$(date +%s)
unit=Radius_Automatic_Sevice.service
work=build/systemd
base=$work/base
machine=$work/machine
# The Firebird engine and tools the package needs are in the rootfs already (they are most of
# the download); whatever else it depends on apt fetches at the install, so a dependency the
# package fails to name shows there. dbus keeps logind from failing the boot.
include=systemd,systemd-sysv,dbus,adduser,init-system-helpers,libfbclient2,firebird3.0-server-core,firebird3.0-utils

skip() {
    echo "systemd test skipped: $1"
    echo "systemd: 0 passed, 0 failed, 1 skipped"
    exit 0
}

((EUID == 0)) || skip "it needs root (debootstrap and systemd-nspawn)"
for tool in debootstrap systemd-nspawn nsenter pgrep radclient; do
    command -v "$tool" >/dev/null || skip "no $tool here (scripts/install-deps.sh installs it)"
done

mirror=${SYSTEMD_TEST_MIRROR:-$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)}
mirror=${mirror:-http://deb.debian.org/debian}

# The rootfs is made once for a package set; a debootstrap cut short never becomes the cache.
rootfs_made=cached
if [[ "$(cat "$base/.radius-systemd-test" 2>/dev/null)" != "bookworm $include" ]]; then
    rootfs_made=made
    rm -rf "$base" "$base.new"
    mkdir -p "$work"
    echo "Making a Debian 12 rootfs from $mirror (once; kept in $base)"
    if ! debootstrap --variant=minbase --include="$include" bookworm "$base.new" "$mirror" >"$work/debootstrap.log" 2>&1; then
        tail -n 5 "$work/debootstrap.log"
        rm -rf "$base.new"
        skip "debootstrap could not make a Debian 12 rootfs from $mirror (see $work/debootstrap.log)"
    fi
    rm -rf "$base.new/var/cache/apt/archives/"*.deb
    echo "bookworm $include" >"$base.new/.radius-systemd-test"
    mv "$base.new" "$base"
fi

# The package of the tree as it is: a build left from before is brought up to date first.
[[ -f build/release/build.ninja ]] && cmake --build build/release --target radius-server >/dev/null
scripts/package.sh >/dev/null
deb=$(ls build/package/radius-billing_*.deb)
version=$(dpkg-deb -f "$deb" Version)
# The upgrade: the same tree with a higher version, as the next release would come.
upgrade_version=$version+systemdtest1
rm -rf "$work/upgrade"
mkdir -p "$work/upgrade"
cp -a build/package/deb "$work/upgrade/deb"
sed -i "s/^Version: .*/Version: $upgrade_version/" "$work/upgrade/deb/DEBIAN/control"
upgrade_deb=$work/upgrade/radius-billing_${upgrade_version}_$(dpkg --print-architecture).deb
dpkg-deb --root-owner-group -Zxz --build "$work/upgrade/deb" "$upgrade_deb" >/dev/null

rm -rf "$machine"
cp -a "$base" "$machine"
cp "$deb" "$upgrade_deb" "$machine/root/"

# No systemd on the host: no machined to register with (--register=no), no manager to make a
# scope for the container (--keep-unit: it stays in this process's cgroup). The host's network
# is shared, so radclient here reaches the container's loopback and nothing else comes in.
systemd-nspawn --boot --directory="$machine" --machine=radius-systemd-test --register=no --keep-unit \
    --console=read-only >"$work/console.log" 2>&1 &
nspawn=$!
finish() {
    if kill -0 "$nspawn" 2>/dev/null; then
        kill -TERM "$nspawn"  # the container's orderly shutdown
        for _ in $(seq 1 100); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.2; done
        kill -KILL "$nspawn" 2>/dev/null || true
    fi
    wait "$nspawn" 2>/dev/null || true
}
trap finish EXIT

leader=""
for _ in $(seq 1 100); do
    leader=$(pgrep -P "$nspawn" -x systemd || true)
    [[ -n $leader ]] && break
    kill -0 "$nspawn" 2>/dev/null || break
    sleep 0.1
done
[[ -n $leader ]] || { tail -n 5 "$work/console.log"; skip "systemd-nspawn could not boot the container (see $work/console.log)"; }
inside() {
    timeout 120 nsenter --target "$leader" --all -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
# Until its manager listens, systemctl cannot ask it anything.
state=""
for _ in $(seq 1 300); do
    state=$(inside systemctl is-system-running 2>/dev/null || true)
    [[ $state == running || $state == degraded ]] && break
    sleep 0.2
done
[[ $state == running || $state == degraded ]] ||
    skip "the container's systemd did not come up ($state; see $work/console.log)"
echo "systemd $(inside systemctl --version | sed -n '1s/^systemd \([0-9]*\).*/\1/p') is PID 1 in the container ($state)"

source scripts/checks.sh

main_pid() { inside systemctl show --property=MainPID --value "$unit"; }
active() { test "$(inside systemctl is-active "$unit")" = active; }
# One Status-Server, sent once: answered or not.
status_answered() {  # port secret
    echo "Message-Authenticator = 0x00" | radclient -r 1 -t 2 -x "127.0.0.1:$1" status "$2" 2>&1 |
        grep -q "Received Access-Accept"
}
# Asked once a quarter of a second until answered, for at most the seconds given.
answered_within() {  # seconds port secret
    local deadline=$((SECONDS + $1))
    while ((SECONDS < deadline)); do
        echo "Message-Authenticator = 0x00" | radclient -r 1 -t 1 -x "127.0.0.1:$2" status "$3" 2>&1 |
            grep -q "Received Access-Accept" && return 0
        sleep 0.25
    done
    return 1
}
alice_accepted() {  # port secret
    echo 'User-Name = "alice", User-Password = "wonderland", NAS-IP-Address = 127.0.0.1' |
        radclient -r 1 -t 3 -x "127.0.0.1:$1" auth "$2" 2>&1 | grep -q "Received Access-Accept"
}
# The service's words, in the journal since the step began or in its logs.
logs=$machine/var/log/radius-billing
since=$(date +%s)
service_said() {  # text
    inside journalctl --unit "$unit" --since "@$since" --no-pager 2>/dev/null | grep -qF "$1" ||
        grep -rqaF "$1" "$logs"
}
journal_names() {  # text: in the journal alone, not in the logs
    inside journalctl --unit "$unit" --no-pager 2>/dev/null | grep -qF "$1"
}
said_within() {  # seconds text
    local deadline=$((SECONDS + $1))
    while ((SECONDS < deadline)); do
        service_said "$2" && return 0
        sleep 0.25
    done
    return 1
}
not() { ! "$@"; }
same_process_active() { test "$1" = "$(main_pid)" && active; }
new_process() { local now; now=$(main_pid); test "$now" != "$1" && test "$now" != 0; }
radius_running() {
    inside sh -c 'for e in /proc/[0-9]*/exe; do readlink "$e"; done' | grep -q radius-server
}
# What a step prints goes to its log, and is shown when the step fails.
steps_log=$work/steps.log
: >"$steps_log"
logged() {
    echo "+ $*" >>"$steps_log"
    "$@" >>"$steps_log" 2>&1 || { tail -n 15 "$steps_log"; return 1; }
}
ini=/etc/radius-billing/Radius.ini
set_setting() {  # key value
    inside sed -i "s/^$1=.*/$1=$2/" "$ini"
}

# The install as an operator does it. The lists debootstrap left may be older than the mirror,
# where what the package depends on beyond the rootfs comes from.
logged inside apt-get update -qq || true
check "apt installs the package" logged inside apt-get install -y -qq "/root/$(basename "$deb")"
check "the demo database is made for the service user" \
    logged inside /usr/share/radius-billing/db/create-db.sh /var/lib/radius-billing/billing.fdb --demo --owner radius-billing
port=$((32000 + RANDOM % 1000 * 4))
secret=$(sed -n 's/^SharedSecret=//p' "$machine$ini")
set_setting LocalIP 127.0.0.1
set_setting AccessPort "$port"
set_setting AccountingPort "$((port + 1))"
set_setting QueueLog 1
check "systemctl enable --now starts the service" logged inside systemctl enable --now "$unit"
check "and it is active" active
check "the demo user alice is accepted" alice_accepted "$port" "$secret"
check "the service's own lines reach the journal" journal_names "Listening on"
check "the short alias names the same service" test "$(inside systemctl is-active radius-billing)" = active

# Ready means listening: a request the moment restart returns.
# The manager allows five starts in ten seconds; the test clears that count before each one, as
# it asks about readiness, not about the limit.
answers=0
for _ in $(seq 1 20); do
    inside systemctl reset-failed "$unit"
    inside systemctl restart "$unit" && status_answered "$port" "$secret" && answers=$((answers + 1))
done
echo "answered right after systemctl restart: $answers of 20"
check "a request right after each of 20 restarts is answered" test "$answers" = 20

pid=$(main_pid)
inside systemctl kill --signal=HUP "$unit"
sleep 1
check "SIGHUP leaves the service serving" answered_within 10 "$port" "$secret"
check "in the same process, active" same_process_active "$pid"

# A bad edit: the reload is refused and the old settings go on serving.
inside cp -p "$ini" /root/Radius.ini.good
set_setting AccessPort 70000
reload_fails() { ! inside systemctl reload "$unit"; }
check "a refused reload fails systemctl reload" reload_fails
check "the journal says why the reload was refused" journal_names "Settings reload refused:"
check "and names the error" journal_names "AccessPort"
check "a bad edit's reload is refused, and the service says why" said_within 10 "Settings reload refused:"
status_says_refused() { inside systemctl show -p StatusText --value "$unit" | grep -q "Settings reload refused: .* error(s), see the error log"; }
check "and systemctl status shows the refusal" status_says_refused
check "the old settings go on serving" alice_accepted "$port" "$secret"
check "in the same process, active" same_process_active "$pid"

# A good edit: a new port and a new secret take effect.
inside cp -p /root/Radius.ini.good "$ini"
new_port=$((port + 2))
new_secret=systemd-test-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
set_setting AccessPort "$new_port"
set_setting AccountingPort "$((new_port + 1))"
inside sed -i "s/^SharedSecret=.*/SharedSecret=$new_secret/" "$ini"
check "a good edit's reload succeeds once applied" inside systemctl reload "$unit"
check "a good edit's reload is applied" said_within 10 "Settings reload applied"
# The line goes to the manager a moment after the log's.
status_running_again() {
    for _ in $(seq 1 50); do
        [[ $(inside systemctl show -p StatusText --value "$unit") == Running ]] && return 0
        sleep 0.1
    done
    return 1
}
check "and systemctl status is plain running again" status_running_again
check "the new port and secret serve" answered_within 10 "$new_port" "$new_secret"
check "the old port no longer does" not status_answered "$port" "$secret"
check "in the same process, active" same_process_active "$pid"
port=$new_port
secret=$new_secret

# check as root beside the running service, and the logs stay the service's.
check "radius-server check as root beside the service exits 0" inside /usr/lib/radius-billing/radius-server check
check "the log folders and files are all still the service user's" \
    test -z "$(inside find /var/log/radius-billing ! -user radius-billing)"
queue_bytes() { cat "$machine"/var/log/radius-billing/*/QUEUE_* 2>/dev/null | wc -c; }
before=$(queue_bytes)
alice_accepted "$port" "$secret" || true
grew() {
    for _ in $(seq 1 20); do
        (($(queue_bytes) > before)) && return 0
        sleep 0.25
    done
    return 1
}
check "and the service still writes its log records" grew
check "it never lost a log record" not service_said "cannot be written"

# kill -9: the manager starts it again (RestartSec=5).
pid=$(main_pid)
inside kill -KILL "$pid"
killed=$SECONDS
sleep 1
check "after kill -9 it answers again within 12 s" answered_within 11 "$port" "$secret"
echo "answering again $((SECONDS - killed)) s after kill -9"
check "in a new process" new_process "$pid"

# The upgrade restarts the service with the new program.
pid=$(main_pid)
check "apt installs the upgrade over it" logged inside apt-get install -y -qq "/root/$(basename "$upgrade_deb")"
check "the upgrade is installed" test "$(inside dpkg-query -W -f='${Version}' radius-billing)" = "$upgrade_version"
new_pid=$(main_pid)
exe=$(inside readlink "/proc/$new_pid/exe" || true)
echo "after the upgrade MainPID $new_pid runs $exe"
check "the upgrade restarted the service" new_process "$pid"
check "and its MainPID runs the new program, not a deleted one" \
    test "$exe" = /usr/lib/radius-billing/radius-server
check "the very file the upgrade installed" test "$(inside stat -L -c %i "/proc/$new_pid/exe")" = \
    "$(inside stat -c %i /usr/lib/radius-billing/radius-server)"
check "the upgraded service answers" alice_accepted "$port" "$secret"

# Purge: the service goes, the billing database stays.
check "apt purges the package" logged inside apt-get purge -y -qq radius-billing
check "the service is gone" test "$(inside systemctl show --property=LoadState --value "$unit")" = not-found
check "and so is its alias" test ! -e "$machine/etc/systemd/system/radius-billing.service"
check "no radius-server runs" not radius_running
check "nothing answers on its port" not status_answered "$port" "$secret"
check "the billing database stays" test -f "$machine/var/lib/radius-billing/billing.fdb"
check "the settings and logs go" test ! -e "$machine/etc/radius-billing" -a ! -e "$machine/var/log/radius-billing"

# Without the package: the program's own install, as an operator of a copied build does it. Its
# unit runs as the service's user (still there, owning the database), which gets the log folder
# root's install started.
own=/opt/radius-server
install -d -m 0755 "$machine$own"
install -m 0755 build/package/deb/usr/lib/radius-billing/radius-server "$machine$own/"
inside cp /root/Radius.ini.good "$own/Radius.ini"
inside chown root:radius-billing "$own/Radius.ini"
ini=$own/Radius.ini
port=$((port + 2))
set_setting AccessPort "$port"
set_setting AccountingPort "$((port + 1))"
secret=$(sed -n 's/^SharedSecret=//p' "$machine$ini")
check "radius-server install registers and starts the service" logged inside "$own/radius-server" install
check "which answers" answered_within 10 "$port" "$secret"
check "as the service's user" test "$(inside systemctl show --property=User --value "$unit")" = radius-billing
logs=$machine$own/Logs
since=$(date +%s)
reload_applied() { inside systemctl reload "$unit" && said_within 10 "Settings reload applied"; }
check "and it reloads" reload_applied
check "its Logs folder is the service user's" test "$(inside stat -c %U "$own/Logs")" = radius-billing
check "and so is all in it" test -z "$(inside find "$own/Logs" ! -user radius-billing)"
check "where the service writes its records" grep -rqa "Listening on" "$logs"
check "radius-server uninstall stops and removes it" logged inside "$own/radius-server" uninstall
check "so nothing answers" not status_answered "$port" "$secret"

echo "systemd: the rootfs $rootfs_made, $(($(date +%s) - started)) s in all"
finish
trap - EXIT
((failed == 0)) && rm -rf "$machine"
checks_done systemd
