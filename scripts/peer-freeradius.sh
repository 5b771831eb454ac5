#!/usr/bin/env bash
# The benchmark's peer, what users would pick instead: FreeRADIUS 3.2 (Debian's freeradius and
# freeradius-postgresql) with rlm_sql on PostgreSQL 15 (Debian's postgresql), both on 127.0.0.1
# (FreeRADIUS on PEER_HOST where it is set, ::1 say)
# in a work directory. PostgreSQL keeps its durable defaults (fsync and synchronous_commit on);
# FreeRADIUS runs its default PostgreSQL queries: sql authorize against the users loaded here,
# the post-auth log, and accounting Start/Stop into radacct.
#   scripts/peer-freeradius.sh start WORK_DIR ACCESS_PORT ACCOUNTING_PORT SECRET USER_PREFIX USERS PASSWORD
#   scripts/peer-freeradius.sh stop WORK_DIR
#   scripts/peer-freeradius.sh count WORK_DIR SQL     (prints the first column of the first row)
set -euo pipefail

pgbin=/usr/lib/postgresql/15/bin
raddb=/etc/freeradius/3.0

psql_in() {  # work dir, database, then psql arguments
    local work=$1 db=$2
    shift 2
    runuser -u postgres -- psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$(cat "$work/pg/port")" -U postgres -d "$db" "$@"
}

start() {
    local work=$1 access=$2 accounting=$3 secret=$4 prefix=$5 users=$6 password=$7
    for p in freeradius freeradius-postgresql postgresql; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p" >/dev/null
    done
    mkdir -p "$work/pg" "$work/fr"
    chown postgres "$work/pg"
    local pgport
    pgport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    echo "$pgport" > "$work/pg/port"
    runuser -u postgres -- "$pgbin/initdb" -D "$work/pg/data" -A trust -U postgres >/dev/null
    runuser -u postgres -- "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w start \
        -o "-c listen_addresses=127.0.0.1 -c port=$pgport -c unix_socket_directories=$work/pg -c fsync=on -c synchronous_commit=on" >/dev/null
    psql_in "$work" postgres -c "CREATE DATABASE radius"
    # Debian keeps the schema readable by root and FreeRADIUS only: psql reads it from us.
    psql_in "$work" radius < "$raddb/mods-config/sql/main/postgresql/schema.sql" >/dev/null
    psql_in "$work" radius -c "INSERT INTO radcheck (username, attribute, op, value)
        SELECT '$prefix' || g, 'Cleartext-Password', ':=', '$password' FROM generate_series(1, $users) g"

    # A copy of Debian's configuration, with only what this site uses enabled.
    cp -a "$raddb/." "$work/fr/"
    rm -f "$work/fr/sites-enabled/"* "$work/fr/mods-enabled/"*
    for m in always expr pap preprocess attr_filter; do ln -s "../mods-available/$m" "$work/fr/mods-enabled/$m"; done
    sed -e 's/^\s*dialect = .*/\tdialect = "postgresql"/' \
        -e 's/^\s*driver = "rlm_sql_null"/\tdriver = "rlm_sql_${dialect}"/' \
        -e "s/^#\s*server = \"localhost\"/\tserver = \"127.0.0.1\"/" \
        -e "s/^#\s*port = 3306/\tport = $pgport/" \
        -e 's/^#\s*login = "radius"/\tlogin = "postgres"/' \
        -e 's/^#\s*password = "radpass"/\tpassword = ""/' \
        "$raddb/mods-available/sql" > "$work/fr/mods-enabled/sql"
    cat > "$work/fr/clients.conf" <<CONF
client bench {
    ipaddr = ${PEER_HOST:-127.0.0.1}
    secret = $secret
}
CONF
    cat > "$work/fr/sites-enabled/bench" <<CONF
server bench {
    listen {
        type = auth
        ipaddr = ${PEER_HOST:-127.0.0.1}
        port = $access
    }
    listen {
        type = acct
        ipaddr = ${PEER_HOST:-127.0.0.1}
        port = $accounting
    }
    authorize {
        preprocess
        sql
        pap
    }
    authenticate {
        Auth-Type PAP {
            pap
        }
    }
    preacct {
        preprocess
        acct_unique
    }
    accounting {
        sql
    }
    post-auth {
        sql
        Post-Auth-Type REJECT {
            sql
            attr_filter.access_reject
        }
    }
}
CONF
    # As root in the work directory, logging to a file there: no user, no system directories.
    sed -i -e "s|^logdir = .*|logdir = $work/fr|" -e "s|^run_dir = .*|run_dir = $work/fr|" \
        -e "s|^raddbdir = .*|raddbdir = $work/fr|" -e 's/^\s*user = freerad/#&/' -e 's/^\s*group = freerad/#&/' \
        "$work/fr/radiusd.conf"
    freeradius -d "$work/fr" -C >/dev/null || freeradius -d "$work/fr" -XC | tail -20
    freeradius -d "$work/fr" -f -l "$work/fr/radius.log" &
    echo $! > "$work/fr/pid"
    for _ in $(seq 1 100); do
        ss -uln | grep -q ":$accounting " && break
        sleep 0.1
    done
}

stop() {
    local work=$1
    if [[ -f $work/fr/pid ]]; then
        kill "$(cat "$work/fr/pid")" 2>/dev/null || true
        rm -f "$work/fr/pid"
    fi
    if [[ -f $work/pg/data/postmaster.pid ]]; then
        runuser -u postgres -- "$pgbin/pg_ctl" -D "$work/pg/data" -m fast -w stop >/dev/null || true
    fi
}

count() {
    psql_in "$1" radius -At -c "$2"
}

"$@"
