#!/usr/bin/env bash
# Builds the packages (scripts/package.sh), checks the Debian package with lintian, installs it,
# runs its server by hand as the service user against the demo database and asks it with
# radclient, reinstalls it over a changed settings mode, then purges it and checks that nothing
# is left but the billing database and the user that owns it. Run as root, after the Release
# and Windows builds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/package.sh
deb=$(ls build/package/radius-billing_*.deb)

source scripts/checks.sh

lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v "running with root privileges" || true)
echo "$lintian_out"
check "lintian finds no error" test -z "$(grep '^E:' <<<"$lintian_out")"
check "lintian finds no maintainer script calling systemctl" \
    test -z "$(grep 'maintainer-script-calls-systemctl' <<<"$lintian_out")"
check "lintian has nothing to say of the man page" test -z "$(grep -iE 'manpage|manual-page|radius-server\.8' <<<"$lintian_out")"
check "the Windows zip holds the executable, the DLL, the settings, a README and the man page as text" \
    test "$(python3 -m zipfile -l build/package/*-windows.zip | grep -cE 'radius-server.exe|LogClient.dll|Radius.ini|README-Windows.txt|radius-server.8.txt')" = 5
check "and the Firebird client with Firebird's licences" \
    test "$(python3 -m zipfile -l build/package/*-windows.zip | grep -cE 'windows/fbclient.dll|Firebird/IDPL.txt|Firebird/IPL.txt')" = 3

dpkg -i "$deb" >/dev/null
check "the service user exists" getent passwd radius-billing
check "the settings are a conffile, 0640 root:radius-billing" \
    test "$(stat -c '%a %U:%G' /etc/radius-billing/Radius.ini)" = "640 root:radius-billing"
check "the unit is installed" test -f /lib/systemd/system/Radius_Automatic_Sevice.service
check "the unit has its short alias and reloads" \
    bash -c 'grep -qx "Alias=radius-billing.service" /lib/systemd/system/Radius_Automatic_Sevice.service &&
        grep -qx "ExecReload=/usr/lib/radius-billing/radius-server reload \$MAINPID" /lib/systemd/system/Radius_Automatic_Sevice.service'
check "the README comes with the package" test -s /usr/share/doc/radius-billing/README.md.gz
check "the program is on PATH" test "$(command -v radius-server)" = /usr/sbin/radius-server
check "and says its version" test "$(radius-server --version)" = "radius-server 1.0.0.0"
man_out=$(MANWIDTH=80 man --warnings -l /usr/share/man/man8/radius-server.8.gz 2>/tmp/radius-man-warnings.txt)
check "man -l renders radius-server(8) without a warning" \
    bash -c "grep -q '^RADIUS-SERVER(8)' <<<\"\$1\" && test ! -s /tmp/radius-man-warnings.txt" _ "$man_out"
check "which lists the settings keys with their defaults" grep -q 'AccessPort (port, default 1812)' <<<"$man_out"
check "and the commands of the usage" grep -q 'have the running service back up its embedded databases' <<<"$man_out"
rm -f /tmp/radius-man-warnings.txt
secret=$(sed -n 's/^SharedSecret=//p' /etc/radius-billing/Radius.ini)
check "the install gave the NAS a random secret of 22 or more characters" test "${#secret}" -ge 22

# The demo database, the service user's, and settings for one NAS on loopback.
/usr/share/radius-billing/db/create-db.sh /var/lib/radius-billing/billing.fdb --demo --owner radius-billing >/dev/null
check "the new database is the service user's" \
    test "$(stat -c '%a %U' /var/lib/radius-billing/billing.fdb)" = "660 radius-billing"
check "an existing database is left alone without --replace" \
    bash -c '! /usr/share/radius-billing/db/create-db.sh /var/lib/radius-billing/billing.fdb 2>/dev/null'
port=$((30000 + RANDOM % 2000))
sed -i -e "s/^LocalIP=.*/LocalIP=127.0.0.1/" -e "s/^AccessPort=.*/AccessPort=$port/" \
    -e "s/^AccountingPort=.*/AccountingPort=$((port + 1))/" \
    /etc/radius-billing/Radius.ini
lock=$(mktemp -d)
chown radius-billing:radius-billing "$lock"
as_service_user() { setpriv --reuid=radius-billing --regid=radius-billing --init-groups env FIREBIRD_LOCK="$lock" "$@"; }
check "the settings check passes as the service user" as_service_user /usr/lib/radius-billing/radius-server check
# Started directly (setpriv and env replace themselves), so $! is the server and the signal
# below reaches it.
setpriv --reuid=radius-billing --regid=radius-billing --init-groups env FIREBIRD_LOCK="$lock" \
    /usr/lib/radius-billing/radius-server run >/tmp/radius-package-run.txt 2>&1 &
server=$!
reply=""
for _ in $(seq 1 50); do
    reply=$(echo 'User-Name = "alice", User-Password = "wonderland", NAS-IP-Address = 127.0.0.1' |
        radclient -r 1 -t 1 -x "127.0.0.1:$port" auth "$secret" 2>&1 || true)
    grep -q "Received Access-" <<<"$reply" && break
    sleep 0.2
done
check "the packaged server answers radclient with an Access-Accept" grep -q "Received Access-Accept" <<<"$reply"
kill -TERM "$server"
for _ in $(seq 1 100); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
check "the server ends on SIGTERM" test -z "$(ps -o pid= -p "$server")"
kill -KILL "$server" 2>/dev/null || true
wait "$server" || true
check "its logs went to /var/log/radius-billing" test -n "$(find /var/log/radius-billing -name '*.log' -print -quit)"
check "and are not for the world" test -z "$(find /var/log/radius-billing -perm /o+r -print -quit)"
rm -rf "$lock"

# The administrator's mode of the settings survives a reinstall of the package.
chmod 0600 /etc/radius-billing/Radius.ini
dpkg -i "$deb" >/dev/null
check "a reinstall keeps the settings' mode" test "$(stat -c '%a %U:%G' /etc/radius-billing/Radius.ini)" = "600 root:radius-billing"

purge_out=$(dpkg -P radius-billing 2>&1)
check "purge keeps the billing database" test -f /var/lib/radius-billing/billing.fdb
check "and says where it stays" grep -q "the billing databases in /var/lib/radius-billing stay" <<<"$purge_out"
for path in /usr/lib/radius-billing /etc/radius-billing /var/log/radius-billing \
    /usr/share/radius-billing /usr/share/doc/radius-billing /lib/systemd/system/Radius_Automatic_Sevice.service \
    /usr/sbin/radius-server /usr/share/man/man8/radius-server.8.gz; do
    check "purge leaves no $path" test ! -e "$path"
done
# The test's own demo database, which the purge left as it leaves an operator's.
rm -rf /var/lib/radius-billing

checks_done package
