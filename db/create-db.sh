#!/usr/bin/env bash
# Creates the reference billing database file with the embedded engine (no server needed).
# Usage: db/create-db.sh PATH [--demo] [--bench]   (an existing file is replaced)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
target=$1
[[ $target = /* ]] || target="$PWD/$target"
rm -f "$target"
isql=$(command -v isql-fb || command -v isql)
{
    echo "CREATE DATABASE '$target' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1251;"
    cat "$here/schema.sql"
    for extra in "${@:2}"; do
        case $extra in
            --demo) cat "$here/demo.sql" ;;
            --bench) cat "$here/bench.sql" ;;
            *) echo "unknown option $extra" >&2; exit 2 ;;
        esac
    done
} | "$isql" -q -bail -user SYSDBA
echo "created $target"
