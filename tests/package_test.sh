#!/usr/bin/env bash
# Installs into a fresh prefix and builds the Debian package, then runs a
# scripted session with each installed program, finding its configuration
# where it was installed.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A session that opens the admin panel with the shipped password, makes a
# sale and leaves.
session() {
    local bin=$1 out status=0
    mkdir -p "$work/run" "$work/home"
    out=$(cd "$work/run" && printf '2\n5081936\n0\n1\n3\n2\n1\n1\n2\n3\n' |
        env -i PATH=/usr/bin:/bin HOME="$work/home" OVENLARK_PAUSE_SCALE=0 "$bin") || status=$?
    [ "$status" -eq 1 ] || { echo "FAIL: $bin ended with $status"; exit 1; }
    grep -qF '>>>> Admin Panel <<<<' <<<"$out" || { echo "FAIL: $bin did not find its configuration"; exit 1; }
    grep -qF '===>THANK YOU<===' <<<"$out" || { echo "FAIL: $bin did not sell"; exit 1; }
    echo "ok: $bin"
}

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/ovenlark etc/ovenlark.conf share/man/man1/ovenlark.1; do
    [ -f "$prefix/$f" ] || { echo "FAIL: $f was not installed"; exit 1; }
done
session "$prefix/bin/ovenlark"

if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/ovenlark.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "FAIL: the manual page warns: $warnings"; exit 1; }
    echo "ok: manual page"
fi

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/*.deb)
dpkg-deb -x "$deb" "$work/unpacked"
session "$work/unpacked/usr/bin/ovenlark"
