# Sourced: a Firebird server of the caller's own on 127.0.0.1, in a private root (its own
# firebird.conf, lock folder, security database and log), so it shares no file with another
# server on the machine. Run as root; the server runs as the firebird user.
#   firebird_private_setup PORT        makes the root (firebird_root, a folder of its own in /tmp
#                                      that the server's user can reach), with a copy of the
#                                      package's security database and the demo billing database
#                                      as the alias "billing" (and "empty", one without tables)
#   firebird_private_start             starts it (bounded wait for its port); firebird_pid is set
#   firebird_private_kill              ends it abruptly, as a crash would
#   firebird_private_stop              ends it in order
#   firebird_private_remove            ends it and removes its root
# firebird_password is the SYSDBA password of the copied security database.
firebird_lib=/usr/lib/x86_64-linux-gnu/firebird/3.0
firebird_pid=""

firebird_private_setup() {
    firebird_port=$1
    firebird_root=$(mktemp -d /tmp/radius-firebird.XXXXXX)
    mkdir -p "$firebird_root/lock" "$firebird_root/data"
    local part
    for part in plugins lib UDF firebird.msg plugins.conf; do
        ln -sfn "$firebird_lib/$part" "$firebird_root/$part"
    done
    # The character sets' module is copied: reached through a link, it is found and loaded, yet
    # none of its character sets is there (WIN1251 "is not installed").
    mkdir -p "$firebird_root/intl"
    cp "$firebird_lib/intl/libfbintl.so" "$firebird_lib/intl/fbintl.conf" "$firebird_root/intl/"
    cp /var/lib/firebird/3.0/system/security3.fdb "$firebird_root/security3.fdb"
    cat >"$firebird_root/firebird.conf" <<CONF
RemoteServicePort = $firebird_port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $firebird_root/security3.fdb
WireCrypt = Required
AuthServer = Srp
ServerMode = Super
CONF
    printf 'billing = %s\nempty = %s\n' "$firebird_root/data/billing.fdb" "$firebird_root/data/empty.fdb" \
        >"$firebird_root/databases.conf"
    # Made with the embedded engine, its lock files in the private folder too.
    FIREBIRD_LOCK=$firebird_root/lock db/create-db.sh "$firebird_root/data/billing.fdb" --demo >/dev/null
    echo "CREATE DATABASE '$firebird_root/data/empty.fdb' USER 'SYSDBA';" |
        FIREBIRD_LOCK=$firebird_root/lock isql-fb -q >/dev/null
    chmod 755 "$firebird_root"
    chown -R firebird:firebird "$firebird_root"
    firebird_password=$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/firebird/3.0/SYSDBA.password)
}

firebird_private_accepts() { ss -lnt | grep -q " 127.0.0.1:$firebird_port "; }

firebird_private_start() {
    FIREBIRD=$firebird_root FIREBIRD_LOCK=$firebird_root/lock \
        setpriv --reuid=firebird --regid=firebird --init-groups /usr/sbin/firebird >/dev/null 2>&1 &
    firebird_pid=$!
    local _
    for _ in $(seq 1 150); do
        firebird_private_accepts && return 0
        kill -0 "$firebird_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

firebird_private_kill() {
    [[ -n $firebird_pid ]] || return 0
    kill -KILL "$firebird_pid" 2>/dev/null || true
    wait "$firebird_pid" 2>/dev/null || true
    firebird_pid=""
}

firebird_private_remove() {
    firebird_private_kill
    [[ -n ${firebird_root:-} ]] && rm -rf "$firebird_root"
    firebird_root=""
}

firebird_private_stop() {
    [[ -n $firebird_pid ]] || return 0
    kill -TERM "$firebird_pid" 2>/dev/null || true
    local _
    for _ in $(seq 1 50); do kill -0 "$firebird_pid" 2>/dev/null || break; sleep 0.1; done
    firebird_private_kill
}

# SQL run on the private server's billing database through the Linux client, as SYSDBA.
firebird_private_sql() {
    FIREBIRD_LOCK=$firebird_root/lock isql-fb -q -user SYSDBA -password "$firebird_password" \
        "127.0.0.1/$firebird_port:billing"
}
