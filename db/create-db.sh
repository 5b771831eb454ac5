#!/usr/bin/env bash
# Creates the reference billing database file with the embedded engine (no server needed).
# Usage: db/create-db.sh PATH [--demo] [--bench] [--replace] [--owner USER]
#   --replace  an existing file is replaced (without it, an existing file is left as it is and
#              the script fails: a live billing database is never emptied by mistake)
#   --owner    the new file is given to USER (say the service's, radius-billing), mode 0660
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if (($# < 1)) || [[ $1 == --* ]]; then
    echo "usage: $0 PATH [--demo] [--bench] [--replace] [--owner USER]" >&2
    exit 2
fi
target=$1
shift
[[ $target = /* ]] || target="$PWD/$target"
replace=0
owner=""
extras=()
while (($#)); do
    case $1 in
        --demo | --bench) extras+=("$1") ;;
        --replace) replace=1 ;;
        --owner)
            (($# > 1)) || { echo "--owner needs a user" >&2; exit 2; }
            owner=$2
            shift
            ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
if [[ -n $owner ]] && ! id -u "$owner" >/dev/null 2>&1; then
    echo "no such user: $owner" >&2
    exit 2
fi
isql=$(command -v isql-fb || command -v isql || true)
if [[ -z $isql ]]; then
    echo "isql-fb not found: install the firebird3.0-utils package (apt-get install firebird3.0-utils)" >&2
    exit 1
fi
if [[ -e $target ]]; then
    if ((replace == 0)); then
        echo "$target exists: left as it is (--replace replaces it, and everything it records)" >&2
        exit 1
    fi
    rm -f "$target"
fi
{
    echo "CREATE DATABASE '$target' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1251;"
    cat "$here/schema.sql"
    for extra in "${extras[@]}"; do
        case $extra in
            --demo) cat "$here/demo.sql" ;;
            --bench) cat "$here/bench.sql" ;;
        esac
    done
} | "$isql" -q -bail -user SYSDBA
if [[ -n $owner ]]; then
    chown "$owner:" "$target"
    chmod 0660 "$target"
fi
echo "created $target"
