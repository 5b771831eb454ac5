#!/usr/bin/env bash
# Builds the packages from the builds the test script made (the Release build made first where
# it is missing): a Debian package of build/release
# (program in /usr/lib/radius-billing and on PATH in /usr/sbin, its man page, settings in /etc/radius-billing as a conffile, logs in
# /var/log/radius-billing, the reference database scripts in /usr/share/radius-billing, the
# systemd unit, the service user made on install) and a Windows zip of build/windows, with the
# Firebird client that scripts/fbclient-windows.sh builds (or finds built) and its licences.
# Writes build/package/*.deb and build/package/*.zip.
set -euo pipefail
cd "$(dirname "$0")/.."

# In a fresh clone the program is built first (the Windows zip only where its build exists).
if [[ ! -x build/release/bin/radius-server ]]; then
    scripts/install-deps.sh
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build/release -j "$(nproc)" --target radius-server
fi
# The man page, from the program's own usage and key tables (made by every build; here where an
# older build lacks it, or its template changed).
cmake --build build/release -j "$(nproc)" --target man-page >/dev/null
man_page=build/release/man/radius-server.8

version=$(sed -n 's/^project(RadiusServer VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=build/package
rm -rf "$out"
mkdir -p "$out"

# The Debian package.
root=$out/deb
install -d "$root/DEBIAN" "$root/usr/lib/radius-billing" "$root/etc/radius-billing" \
    "$root/lib/systemd/system" "$root/usr/share/radius-billing/db" "$root/usr/share/doc/radius-billing" \
    "$root/usr/sbin" "$root/usr/share/man/man8"
install -m 0755 -s build/release/bin/radius-server "$root/usr/lib/radius-billing/"
# On PATH for the administrator; it still finds its settings and logs beside the real file.
ln -s ../lib/radius-billing/radius-server "$root/usr/sbin/radius-server"
gzip -9n < "$man_page" > "$root/usr/share/man/man8/radius-server.8.gz"
chmod 0644 "$root/usr/share/man/man8/radius-server.8.gz"
install -m 0640 packaging/debian/Radius.ini "$root/etc/radius-billing/"
# The server finds its settings and writes its logs beside itself.
ln -s /etc/radius-billing/Radius.ini "$root/usr/lib/radius-billing/Radius.ini"
ln -s /var/log/radius-billing "$root/usr/lib/radius-billing/Logs"
install -m 0644 packaging/debian/Radius_Automatic_Sevice.service "$root/lib/systemd/system/"
install -m 0644 db/schema.sql db/demo.sql "$root/usr/share/radius-billing/db/"
install -m 0755 db/create-db.sh "$root/usr/share/radius-billing/db/"
install -m 0644 packaging/debian/copyright "$root/usr/share/doc/radius-billing/"
gzip -9n < README.md > "$root/usr/share/doc/radius-billing/README.md.gz"
printf 'radius-billing (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- Radius Billing Team <radius-billing@example.org>  %s\n' \
    "$version" "$version" "$(date -R -d @"${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}")" |
    gzip -9n > "$root/usr/share/doc/radius-billing/changelog.gz"
install -m 0755 packaging/debian/postinst packaging/debian/prerm packaging/debian/postrm "$root/DEBIAN/"
echo /etc/radius-billing/Radius.ini > "$root/DEBIAN/conffiles"
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
# procps: the unit's reload is /bin/kill, which a minimal system lacks.
cat > "$root/DEBIAN/control" <<CONTROL
Package: radius-billing
Version: $version
Section: net
Priority: optional
Architecture: $(dpkg --print-architecture)
Maintainer: Radius Billing Team <radius-billing@example.org>
Installed-Size: $size
Depends: adduser, init-system-helpers (>= 1.54), procps, libc6 (>= 2.34), libgcc-s1, libstdc++6 (>= 12), libssl3 (>= 3.0), libfbclient2, firebird3.0-server-core
Recommends: firebird3.0-utils
Description: RADIUS server for a telephone-billing installation
 Answers Access-Requests and Accounting-Requests of network access servers and
 voice gateways (with the Cisco H.323 attributes) from the stored procedures of
 a Firebird billing database, which alone decides; an Accounting-Response goes
 out only once the database has recorded the request.
CONTROL
(cd "$root" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
chmod 0644 "$root/DEBIAN/md5sums" "$root/DEBIAN/conffiles" "$root/DEBIAN/control"
deb=$out/radius-billing_${version}_$(dpkg --print-architecture).deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "built $deb"

# The Windows zip.
if [[ -f build/windows/bin/radius-server.exe ]]; then
    zipdir=$out/radius-billing-$version-windows
    mkdir -p "$zipdir"
    cp build/windows/bin/radius-server.exe build/windows/bin/LogClient.dll "$zipdir/"
    fbclient=$(scripts/fbclient-windows.sh | tail -n 1)
    cp "$fbclient/fbclient.dll" "$zipdir/"
    mkdir -p "$zipdir/Firebird"
    for licence in IDPL IPL; do sed 's/\r*$/\r/' "$fbclient/$licence.txt" > "$zipdir/Firebird/$licence.txt"; done
    sed 's/$/\r/' packaging/windows/README-Windows.txt > "$zipdir/README-Windows.txt"
    # The man page as plain text: no overstrikes, no escape sequences.
    groff -man -Tascii -P-cbou "$man_page" | sed 's/$/\r/' > "$zipdir/radius-server.8.txt"
    sed -e 's#/var/lib/radius-billing/billing.fdb#C:\\RadiusBilling\\billing.fdb#' \
        -e 's#/var/log/radius-billing#the Logs folder beside the program#' \
        -e 's#0640 root:radius-billing#readable by administrators only#' \
        -e 's#/usr/lib/radius-billing/radius-server check#radius-server.exe check#' \
        -e 's#systemctl enable --now Radius_Automatic_Sevice#radius-server.exe install#' \
        -e 's#/usr/share/radius-billing/db/create-db.sh#the reference scripts#' \
        -e 's#the first install writes a random one here#write 22 or more random characters#' \
        packaging/debian/Radius.ini | sed 's/$/\r/' > "$zipdir/Radius.ini"
    (cd "$out" && python3 -m zipfile -c "radius-billing-$version-windows.zip" "radius-billing-$version-windows/")
    echo "built $out/radius-billing-$version-windows.zip"
fi
