#!/usr/bin/env bash
# Cross-builds the Windows executable and LogClient.dll with MinGW-w64 and checks them under
# Wine, in a fresh Wine prefix: usage and version resource, the service installed and running,
# an Access-Request answered by the service, kill, uninstall, the console run stopped by Ctrl+C,
# the Windows-1251 log, and the client library taken only from where it should (an old one
# refused), all without a Firebird client; then, with the fbclient.dll that
# scripts/fbclient-windows.sh builds (or finds built), the flows of scripts/wine-billing-checks.sh
# against a Firebird server of the test's own. Everything talks to 127.0.0.1 and ::1 only.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake --no-warn-unused-cli >/dev/null
cmake --build build/windows -j "$(nproc)"
fbclient_dir=$(scripts/fbclient-windows.sh | tail -n 1)

work=$(mktemp -d /tmp/radius-wine.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
cleanup() {
    declare -F billing_cleanup >/dev/null && billing_cleanup
    # A failed run leaves its logs for reading.
    if ((${failed:-0})); then
        rm -rf build/wine-test-logs
        cp -r "$work/Logs" build/wine-test-logs 2>/dev/null || true
        cp "$work"/*console*.txt build/wine-test-logs/ 2>/dev/null || true
    fi
    wine "$work/radius-server.exe" uninstall >/dev/null 2>&1 || true
    "$wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# The prefix settles first; then a persistent wineserver (the other order locks the service database).
wine wineboot -i >/dev/null 2>&1
"$wineserver" -w
"$wineserver" -p

cp build/windows/bin/radius-server.exe build/windows/bin/LogClient.dll "$work/"
access=$((28000 + RANDOM % 2000))
cat > "$work/Radius.ini" <<INI
[LOG]
Errors=1
TraceMessages=1
QueueLog=1
[SERVER]
LocalIP=127.0.0.1,::1
AccessPort=$access
AccountingPort=$((access + 1))
[NAS_1]
NAS_IP=127.0.0.1
Source=::1
SharedSecret=s3cret
DBConnectionSec=DB
[DB]
PATH=C:\\billing.fdb
USER_NAME=SYSDBA
[REPLY-MESSAGES]
65535=Billing unavailable
INI

source scripts/checks.sh
exe() { (cd "$work" && wine ./radius-server.exe "$@" 2>/dev/null | tr -d '\r'); }
service_state() { wine sc query Radius_Automatic_Sevice 2>/dev/null | tr -d '\r' | awk '/STATE/ {print $4}'; }
wait_state() {  # wanted state, seconds
    for _ in $(seq 1 $(($2 * 10))); do
        [[ $(service_state) == "$1" ]] && return 0
        sleep 0.1
    done
    return 1
}
service_log() { cat "$work"/Logs/*/service_*_radius-server.exe.log 2>/dev/null | tr -d '\r'; }

usage=$(exe /?)
check "usage shows the version of the resource" grep -qx "KALM Radius Automatic sevice v1.0.0.0" <<<"$usage"
check "usage lists the commands" grep -qF "radius-server [install] | [uninstall] | [/?] | [run [-S]] | [kill]" <<<"$usage"

check "install" grep -qx 'Install "KALM Radius Automatic sevice" - OK' <<<"$(exe install)"
check "the service runs" wait_state RUNNING 20
registry=$(wine reg query 'HKLM\SYSTEM\CurrentControlSet\Services\Radius_Automatic_Sevice' 2>/dev/null | tr -d '\r')
check "the description is in the registry" grep -q "Description *REG_SZ *Billing KALM Automatic sevice for RADIUS protocol" <<<"$registry"
check "the image path is quoted, with its arguments" grep -q 'ImagePath *REG_SZ *".*radius-server.exe" instance 0$' <<<"$registry"

reply=$(echo "User-Name=alice,User-Password=wonderland,NAS-IP-Address=127.0.0.1" |
    radclient -x -r 3 -t 2 "127.0.0.1:$access" auth s3cret 2>&1 || true)
check "the service answers with the reject of a database that is down" grep -q "Received Access-Reject" <<<"$reply"
check "with the message configured for it" grep -q 'Reply-Message = "Billing unavailable"' <<<"$reply"
reply=$(echo "User-Name=alice,User-Password=wonderland,NAS-IP-Address=127.0.0.1" |
    radclient -x -r 3 -t 2 "[::1]:$access" auth s3cret 2>&1 || true)
check "and over IPv6, to the NAS's Source ::1" grep -q "Received Access-Reject" <<<"$reply"

# A backup asked through the manager's user-defined control; without a client library it fails, said.
log_comes_to_say() { for _ in $(seq 1 50); do grep -qF "$1" <<<"$(service_log)" && return 0; sleep 0.1; done; return 1; }
check "backup asks the running service" \
    grep -qx "Backup asked of the running service - OK: its log says where the backup goes and when it ends" <<<"$(exe backup)"
check "which takes the manager's control for it" log_comes_to_say "Backup asked by the service manager"
check "and says in one line why it took none" \
    log_comes_to_say "Backup of database section [DB] failed: Firebird client library not found"

check "kill" grep -qx "Call stopping service - OK" <<<"$(exe kill)"
check "the service stops" wait_state STOPPED 20
check "a second kill finds it not running" grep -qx 'Stop service - FAIL "Service is not running"' <<<"$(exe kill)"
check "the service logged its end" grep -q "Service terminated normally" <<<"$(service_log)"

# Started by hand while installed, the dispatcher fails (slowly under Wine) into the service log.
check "the dispatcher started by hand says nothing on the console" test -z "$(exe instance 0)"
check "and logs its failure with the usage" grep -q 'Start service FAIL \[1063\]' <<<"$(service_log)"

check "uninstall" grep -qx 'Uninstall "KALM Radius Automatic sevice" - OK' <<<"$(exe uninstall)"
check "the service is gone" test -z "$(service_state)"

# Installed as a virtual account instead of LocalSystem.
check "install as a virtual account" grep -qx 'Install "KALM Radius Automatic sevice" - OK' \
    <<<"$(exe install 'NT SERVICE\Radius_Automatic_Sevice')"
registry=$(wine reg query 'HKLM\SYSTEM\CurrentControlSet\Services\Radius_Automatic_Sevice' 2>/dev/null | tr -d '\r')
check "the service runs as that account" grep -qF 'NT SERVICE\Radius_Automatic_Sevice' <<<"$(grep ObjectName <<<"$registry")"
exe kill >/dev/null
wait_state STOPPED 20 || true
exe uninstall >/dev/null
check "and is gone again" test -z "$(service_state)"

(cd "$work" && exec wine ./radius-server.exe run >"$work/console.txt" 2>&1) &
console=$!
for _ in $(seq 1 100); do grep -q "Application started" "$work/console.txt" 2>/dev/null && break; sleep 0.1; done
kill -INT "$console"
for _ in $(seq 1 200); do kill -0 "$console" 2>/dev/null || break; sleep 0.1; done
kill -0 "$console" 2>/dev/null && kill -KILL "$console"
wait "$console" 2>/dev/null || true
console_text=$(tr -d '\r' <"$work/console.txt")
check "Ctrl+C reaches the console control handler" grep -qx "Have a STOP signal..." <<<"$console_text"
check "the console run ends normally" grep -qx "Application terminated normally" <<<"$console_text"

# The debug run: alice's request as a block on the console, bob's hidden by --user.
(cd "$work" && exec wine ./radius-server.exe run -X --user alice >"$work/debug.txt" 2>&1) &
console=$!
for _ in $(seq 1 100); do grep -q "Listening on" "$work/debug.txt" 2>/dev/null && break; sleep 0.1; done
for user in bob alice; do
    echo "User-Name=$user,User-Password=wonderland,NAS-IP-Address=127.0.0.1" |
        radclient -r 3 -t 2 "127.0.0.1:$access" auth s3cret >/dev/null 2>&1 || true
done
for _ in $(seq 1 50); do grep -q "reply to 127.0.0.1 port" "$work/debug.txt" 2>/dev/null && break; sleep 0.1; done
kill -INT "$console"
for _ in $(seq 1 200); do kill -0 "$console" 2>/dev/null || break; sleep 0.1; done
kill -0 "$console" 2>/dev/null && kill -KILL "$console"
wait "$console" 2>/dev/null || true
debug_text=$(tr -d '\r' <"$work/debug.txt")
check "the debug run shows the request's source and listener" \
    grep -Eq "request from 127.0.0.1 port [0-9]+ to the access port $access of 127.0.0.1" <<<"$debug_text"
check "its NAS section" grep -qx "    NAS section \[NAS_1\]" <<<"$debug_text"
check "its attributes, the password hidden" grep -qF "User-Name=alice, User-Password=**" <<<"$debug_text"
check "and its reply decoded" grep -Eq "^    reply to 127.0.0.1 port [0-9]+: Access-Reject " <<<"$debug_text"
check "but not the request of another user" test -z "$(grep -F bob <<<"$debug_text")"
check "nor the password" test -z "$(grep -F wonderland <<<"$debug_text")"

# Exit statuses: usage 0, a refused command non-zero, a console run that cannot bind non-zero.
status() { (cd "$work" && wine ./radius-server.exe "$@" >/dev/null 2>&1); echo $?; }
check "usage exits 0" test "$(status /?)" = 0
check "uninstall of nothing installed exits non-zero" test "$(status uninstall)" != 0
cp "$work/Radius.ini" "$work/Radius.ini.good"
sed -i 's/^LocalIP=.*/LocalIP=no.such.address/' "$work/Radius.ini"
check "a console run that cannot bind exits 1" test "$(status run)" = 1
# The service that cannot bind reports itself stopped with its own non-zero exit code.
check "install of a service that cannot bind" grep -qx 'Install "KALM Radius Automatic sevice" - OK' <<<"$(exe install)"
check "the service stops by itself" wait_state STOPPED 20
query=$(wine sc query Radius_Automatic_Sevice 2>/dev/null | tr -d '\r')
check "with a service-specific exit code" grep -Eq "WIN32_EXIT_CODE *: *1066|SERVICE_EXIT_CODE *: *1( |$)" <<<"$query"
check "its log says it could not start" grep -q "Service stopped: it could not start" <<<"$(service_log)"
exe uninstall >/dev/null
mv "$work/Radius.ini.good" "$work/Radius.ini"

# This build has no TLS: TlsPort is refused by the check and at the start, each saying so.
cp "$work/Radius.ini" "$work/Radius.ini.good"
sed -i "s/^AccountingPort=.*/&\nTlsPort=$((access + 2))/" "$work/Radius.ini"
check "the check refuses TlsPort in a build without TLS" \
    grep -q "TlsPort: this build of the server has no TLS" <<<"$(exe check)"
tls_run=$(exe run 2>&1 || true)
check "and a console run with it ends, saying why" grep -q "this build of the server has no TLS" <<<"$tls_run"
mv "$work/Radius.ini.good" "$work/Radius.ini"

# "Ошибка создания компонентов доступа к данным." as Windows-1251 bytes.
russian=$(printf '\xce\xf8\xe8\xe1\xea\xe0 \xf1\xee\xe7\xe4\xe0\xed\xe8\xff')
check "the log holds a Russian message as Windows-1251 bytes" \
    grep -qaF "$russian" <(cat "$work"/Logs/*/[0-9][0-9]_radius-server.exe.log)

# The Firebird client is never taken from a folder on PATH, where anyone who may write there could
# plant one: a library that leaves a mark when it is loaded, planted there, stays unloaded; the
# same library beside the executable is loaded, and named.
planted=$work/onpath
mkdir -p "$planted"
cat > "$work/planted.c" <<'C'
#include <string.h>
#include <windows.h>
BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH];
        GetModuleFileNameA(self, path, MAX_PATH);
        strcpy(strrchr(path, '\\') + 1, "loaded.txt");
        CloseHandle(CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));
    }
    return TRUE;
}
C
x86_64-w64-mingw32-gcc -shared -o "$planted/fbclient.dll" "$work/planted.c"
on_path=$(cd "$work" && WINEPATH="$(winepath -w "$planted" 2>/dev/null)" wine ./radius-server.exe check 2>/dev/null | tr -d '\r')
check "a client library planted on PATH is not loaded" test ! -e "$planted/loaded.txt"
check "the check says none was found" grep -q "Firebird client library not found" <<<"$on_path"
cp "$planted/fbclient.dll" "$work/fbclient.dll"
beside=$(exe check)
check "one beside the executable is loaded" test -e "$work/loaded.txt"
check "and named" grep -qi 'fbclient.dll is no Firebird client library' <<<"$beside"
rm -f "$work/fbclient.dll"
# An old client (the isc_* calls without the Firebird 3 interface) is refused, saying what is needed.
cat > "$work/old.c" <<'C'
__declspec(dllexport) long isc_attach_database(void) { return 0; }
__declspec(dllexport) long isc_sqlcode(void) { return 0; }
C
x86_64-w64-mingw32-gcc -shared -o "$work/gds32.dll" "$work/old.c"
check "an old gds32.dll is refused: a Firebird 3.0 or later client is needed" \
    grep -q 'gds32.dll lacks the Firebird 3 interface (fb_get_master_interface): a Firebird 3.0 or later client is needed' \
    <<<"$(exe check)"
rm -f "$work/gds32.dll"

# The warnings about a Radius.ini others can read or change follow the file's access list; Wine keeps none
# on files, so the decision is checked on access lists the check program builds.
access_check=$(wine build/windows/bin/file-access-check.exe 2>/dev/null | tr -d '\r')
echo "$access_check"
check "Windows access lists: readable (writable) by others exactly when Everyone, Users or Authenticated Users may read (change) it" \
    grep -q "^file access: [0-9]* passed, 0 failed$" <<<"$access_check"

# The Firebird client's build is kept: asked again, the script finds it and builds nothing.
again=$(scripts/fbclient-windows.sh 2>&1)
check "the Firebird client's second build takes it from the cache" \
    test "$(tail -n 1 <<<"$again")" = "$fbclient_dir" -a -z "$(grep '^fbclient.dll: ' <<<"$again")"
check "and it carries its version resource" grep -qx 'WI-V3\.0\.[0-9.]*' <(strings -el "$fbclient_dir/fbclient.dll")

# Everything above ran without a client library; now with the one built, against a real server.
if [[ $(id -u) == 0 ]]; then
    source scripts/wine-billing-checks.sh
else
    echo "(the checks against a Firebird server need root to start one: not run)"
fi

checks_done wine
