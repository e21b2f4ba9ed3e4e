#!/usr/bin/env bash
# Installs into a fresh prefix and runs a scripted session with what was
# installed; then builds the Debian package, checks it as a Debian admin
# would (lintian, the conffile, the files), and runs the packaged program.
set -euo pipefail
source=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A session that opens the admin panel, makes a sale and leaves. The
# installed configuration sets no password, so the environment gives one.
session() {
    local bin=$1 out status=0
    mkdir -p "$work/run" "$work/home"
    out=$(cd "$work/run" && printf '2\n5081936\n0\n1\n3\n2\n1\n1\n2\n3\n' |
        env -i PATH=/usr/bin:/bin HOME="$work/home" OVENLARK_PAUSE_SCALE=0 OVENLARK_ADMIN_PASSWORD=5081936 \
            "$bin" 2>&1) || status=$?
    [ "$status" -eq 1 ] || fail "$bin ended with $status: $out"
    grep -qF '>>>> Admin Panel <<<<' <<<"$out" || fail "$bin did not open the panel"
    grep -qF '===>THANK YOU<===' <<<"$out" || fail "$bin did not sell"
    echo "ok: $bin"
}

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/ovenlark etc/ovenlark.conf share/man/man1/ovenlark.1 share/doc/ovenlark/README.md; do
    [ -f "$prefix/$f" ] || fail "$f was not installed"
done
cmp -s "$prefix/etc/ovenlark.conf" "$source/packaging/ovenlark.conf" || fail "the installed configuration is the development one"
grep -q '^admin_password' "$prefix/etc/ovenlark.conf" && fail "the installed configuration sets a password"
session "$prefix/bin/ovenlark"
# Found beside the program: its journal setting points into the state folder.
[ -f "$work/home/.local/state/ovenlark/journal.csv" ] || fail "no journal in the state folder"
[ "$(stat -c %a "$work/home/.local/state/ovenlark")" = 700 ] || fail "the state folder is not 0700"

if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/ovenlark.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page warns: $warnings"
    echo "ok: manual page"
fi

deb=$(PACKAGE_BUILD="$work/package" "$source/scripts/package" | tail -1)
[ -f "$deb" ] || fail "scripts/package printed no .deb: $deb"
if command -v lintian >/dev/null; then
    tags=$(lintian "$deb" 2>&1 | grep -E '^[EW]: ' || true)
    [ -z "$tags" ] || fail "lintian: $tags"
    echo "ok: lintian"
fi
contents=$(dpkg-deb -c "$deb")
for f in ./etc/ovenlark.conf ./usr/bin/ovenlark ./usr/share/man/man1/ovenlark.1.gz \
    ./usr/share/doc/ovenlark/copyright ./usr/share/doc/ovenlark/changelog.gz; do
    grep -qF " $f" <<<"$contents" || fail "the package lacks $f"
done
grep -q '/usr/etc' <<<"$contents" && fail "the package has /usr/etc"
dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles")" = /etc/ovenlark.conf ] || fail "/etc/ovenlark.conf is no conffile"
grep -q '^Depends: .*libc6 (>= ' "$work/control/control" || fail "Depends carries no versions"
for field in Section Priority Maintainer; do
    grep -q "^$field: ." "$work/control/control" || fail "no $field"
done
dpkg-deb -x "$deb" "$work/unpacked"
file "$work/unpacked/usr/bin/ovenlark" 2>/dev/null | grep -q 'not stripped' && fail "the binary is not stripped"
grep -q '^admin_password' "$work/unpacked/etc/ovenlark.conf" && fail "the package sets a password"
echo "ok: package contents"
session "$work/unpacked/usr/bin/ovenlark"
if command -v strace >/dev/null; then
    looked=$(cd "$work/run" && printf '3\n' | env -i PATH=/usr/bin:/bin HOME="$work/home" OVENLARK_PAUSE_SCALE=0 \
        strace -f -e trace=openat "$work/unpacked/usr/bin/ovenlark" 2>&1 >/dev/null || true)
    grep -q '"/etc/ovenlark.conf"' <<<"$looked" || fail "the packaged program does not look for /etc/ovenlark.conf"
    echo "ok: the packaged program looks for /etc/ovenlark.conf"
fi
