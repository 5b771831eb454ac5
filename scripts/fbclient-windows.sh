#!/usr/bin/env bash
# Makes the Windows x64 Firebird client library, fbclient.dll, from Debian's own firebird3.0 and
# libtommath source packages with MinGW-w64, and keeps it with Firebird's licence texts in
# build/fbclient/<the source packages' versions>-<the recipe's hash>/: a second run finds it there
# and builds nothing.
# Called by the Windows build (scripts/wine-test.sh) and the packaging (scripts/package.sh), which
# take the folder it prints last. A step that the source package no longer fits fails the run,
# named, with the tail of its log.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)

scripts/install-deps.sh >&2
source_version() { dpkg-query -W -f='${source:Version}' "$1"; }
firebird=$(source_version firebird3.0-utils)  # its gpre preprocesses the client's .epp files
tommath=$(source_version libtommath1)
recipe=$(cat scripts/fbclient-windows.sh packaging/windows/fbclient/* | sha256sum | cut -c1-12)
cache=$here/build/fbclient/firebird3.0_${firebird//:/_}+libtommath_${tommath//:/_}-$recipe
if [[ -f $cache/fbclient.dll ]]; then
    echo "$cache"
    exit 0
fi
jobs=${FBCLIENT_JOBS:-$(nproc)}
((jobs > 6)) && jobs=6

work=$cache.work
rm -rf build/fbclient
mkdir -p "$work"
log=$work/build.log
: >"$log"
started=$(date +%s)
step() {  # name, command...: runs the command into the log; a failure ends the run, named
    local name=$1
    shift
    echo "fbclient.dll: $name" >&2
    if ! "$@" >>"$log" 2>&1; then
        echo "fbclient.dll: step '$name' failed for firebird3.0 $firebird (libtommath $tommath):" >&2
        tail -n 30 "$log" >&2
        echo "fbclient.dll: the whole log is $log" >&2
        exit 1
    fi
}

# Debian's own archive, as this machine's apt already names it, with its source packages too.
add_source_entries() {
    local file entries=/etc/apt/sources.list.d/radius-billing-sources.sources
    : >"$entries.new"
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ $file == "$entries" ]] && continue
        grep -q debian-archive-keyring "$file" || continue
        sed 's/^Types: deb$/Types: deb-src/' "$file" >>"$entries.new"
        echo >>"$entries.new"
    done
    if [[ -f /etc/apt/sources.list ]]; then
        sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list >/etc/apt/sources.list.d/radius-billing-sources.list
    fi
    grep -q deb-src "$entries.new" /etc/apt/sources.list.d/radius-billing-sources.list 2>/dev/null || return 1
    mv "$entries.new" "$entries"
    apt-get update -qq
}
has_source() { apt-cache showsrc firebird3.0 2>/dev/null | grep -qx "Version: $firebird"; }
has_source || step "adding the deb-src entries of Debian's archive" add_source_entries
step "finding firebird3.0 $firebird among the source packages" has_source
step "fetching the source packages" \
    bash -c "cd '$work' && apt-get source -q firebird3.0='$firebird' libtommath='$tommath'"
src=$(echo "$work"/firebird3.0-*/)
src=${src%/}
tommath_src=$(echo "$work"/libtommath-*/)
tommath_src=${tommath_src%/}

# Debian's patch that lets fbguard wait for the server's start calls kill(), which Windows lacks;
# the client never runs that code, so the patch is taken back for this build.
patch_file=$src/debian/patches/out/fbserver-startup.patch
step "taking back fbserver-startup.patch" bash -c \
    "cd '$src' && patch -R -p1 --dry-run <'$patch_file' && patch -R -p1 <'$patch_file'"

known_layout() {
    local f
    for f in builds/win32/msvc14/yvalve.vcxproj builds/win32/msvc14/remote.vcxproj \
        builds/win32/msvc14/common.vcxproj builds/win32/defs/firebird.def \
        src/include/gen/autoconfig_msvc.h src/include/firebird/FirebirdInterface.idl \
        src/dsql/parse.y src/dsql/btyacc_fb.ske src/yvalve/array.epp src/yvalve/blob.epp \
        src/jrd/build_no.h extern/cloop/Makefile extern/btyacc/Makefile \
        builds/install/misc/IDPLicense.txt builds/install/misc/IPLicense.txt; do
        [[ -f $src/$f ]] || { echo "missing: $f"; return 1; }
    done
    grep -q '^#define FB_MAJOR_VER "3"$' "$src/src/jrd/build_no.h" || { echo "not Firebird 3"; return 1; }
    [[ -f $tommath_src/tommath.h ]] || { echo "missing: libtommath's tommath.h"; return 1; }
}
step "checking the source tree's layout" known_layout

# Host tools, built natively from the same tree.
tools=$work/tools
step "building cloop" make -C "$src/extern/cloop" -j "$jobs" TARGET=release WITH_FPC=0 \
    BUILD_DIR="$tools/cloop-build" OUT_DIR="$tools/cloop"
step "building btyacc" make -C "$src/extern/btyacc" -j "$jobs" CC=gcc
cloop=$tools/cloop/release/bin/cloop
btyacc=$src/extern/btyacc/btyacc

step "generating the interfaces header with cloop" "$cloop" \
    "$src/src/include/firebird/FirebirdInterface.idl" c++ \
    "$src/src/include/firebird/IdlFbInterfaces.h" IDL_FB_INTERFACES_H Firebird I
parser_header() (  # the token numbers common/keywords.cpp includes, as Firebird's POSIX build makes them
    cd "$work" && sed -n '/%type .*/p' <"$src/src/dsql/parse.y" >types.y &&
        sed 's/%type .*//' <"$src/src/dsql/parse.y" >y.y &&
        "$btyacc" -l -d -S "$src/src/dsql/btyacc_fb.ske" y.y && mv y_tab.h "$src/src/include/gen/parse.h"
)
step "generating the parser's token header with btyacc" parser_header

# MSVC's configuration header, taught MinGW's names for the two architectures.
autoconfig() {
    local out=$src/src/include/gen/autoconfig.h
    sed -e '/^#pragma warning/d' \
        -e 's/^#if defined(_M_IX86)$/#if defined(_M_IX86) || defined(__i386__)/' \
        -e 's/^#elif defined(_M_AMD64)$/#elif defined(_M_AMD64) || defined(__x86_64__)/' \
        "$src/src/include/gen/autoconfig_msvc.h" >"$out"
    grep -q '__x86_64__' "$out" && grep -q '__i386__' "$out"
}
step "deriving gen/autoconfig.h from autoconfig_msvc.h" autoconfig

# gpre reads the empty database's system tables for array.epp and blob.epp; it runs embedded, its
# lock files in a folder of its own, never in the one a running server shares.
preprocess() (
    gen=$src/gen/yvalve
    mkdir -p "$gen" "$work/gpre-lock"
    export FIREBIRD_LOCK=$work/gpre-lock ISC_USER=SYSDBA
    cd "$work" && rm -f yachts.lnk &&
        echo "create database 'yachts.lnk';" | isql-fb -q &&
        gpre -m -z -n "$src/src/yvalve/array.epp" "$gen/array.cpp" &&
        gpre -m -z -n "$src/src/yvalve/blob.epp" "$gen/blob.cpp"
)
step "preprocessing array.epp and blob.epp with gpre" preprocess

# The sources name some Windows headers in MSVC's mixed case; MinGW's are lower case, and the file
# system here tells the two apart.
forward_headers() {
    local case_dir=$work/case name lower
    mkdir -p "$case_dir"
    grep -rhoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<[A-Za-z0-9_]*[A-Z][A-Za-z0-9_]*\.h>' \
        "$src/src" | sed 's/.*<\(.*\)>/\1/' | sort -u | while read -r name; do
        lower=${name,,}
        [[ -f /usr/x86_64-w64-mingw32/include/$name || ! -f /usr/x86_64-w64-mingw32/include/$lower ]] && continue
        echo "#include <$lower>" >"$case_dir/$name"
    done
    ls "$case_dir" | grep -q .
}
step "forwarding the mixed-case Windows headers" forward_headers
mkdir -p "$work/icu"
ln -sfn /usr/include/unicode "$work/icu/unicode"

step "compiling and linking fbclient.dll ($jobs jobs)" make -f packaging/windows/fbclient/fbclient.mk \
    -j "$jobs" SRC="$src" TOMMATH="$tommath_src" OUT="$work/out" CASE="$work/case" \
    ICU_INCLUDE="$work/icu"

# Only Windows's own DLLs may be needed beside it, and the Firebird 3 interface must be there.
check_dll() {
    local dll=$work/out/fbclient.dll imports
    x86_64-w64-mingw32-objdump -p "$dll" >"$work/objdump.txt"
    grep -q '\bfb_get_master_interface\b' "$work/objdump.txt" || { echo "no fb_get_master_interface"; return 1; }
    imports=$(sed -n 's/^\s*DLL Name: //p' "$work/objdump.txt" | tr 'a-z' 'A-Z' | sort -u)
    echo "imports: $imports"
    ! grep -vxE 'KERNEL32.DLL|MSVCRT.DLL|WS2_32.DLL|ADVAPI32.DLL|MPR.DLL|USER32.DLL|SHELL32.DLL|OLE32.DLL' <<<"$imports"
}
step "checking the DLL's exports and imports" check_dll

mkdir -p "$cache.new"
cp "$work/out/fbclient.dll" "$cache.new/"
cp "$src/builds/install/misc/IDPLicense.txt" "$cache.new/IDPL.txt"
cp "$src/builds/install/misc/IPLicense.txt" "$cache.new/IPL.txt"
cp "$log" "$cache.new/build.log"
mv "$cache.new" "$cache"
rm -rf "$work"
echo "fbclient.dll: built in $(($(date +%s) - started)) s ($jobs jobs)" >&2
echo "$cache"
