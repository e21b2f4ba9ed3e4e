#!/usr/bin/env bash
# Installs into a fresh prefix and runs a scripted session with what was
# installed; then builds the Debian package, checks it as a Debian admin
# would (lintian, the conffile, the files), and runs the packaged program.
set -euo pipefail
# Installed files with their usual modes, whatever the caller's umask.
umask 022
source=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A session that opens the admin panel, makes a sale and leaves, from a
# fresh HOME and working folder, with none of the caller's settings; the
# configuration is the one the caller names, or else the one found beside the
# program. The installed configuration sets no password, so the environment
# gives one.
session() {
    local bin=$1 home=$2 config=() out status=0
    [ -z "${3:-}" ] || config=(OVENLARK_CONFIG="$3")
    mkdir "$home" "$home.run"
    out=$(cd "$home.run" && printf '2\n5081936\n0\n1\n3\n2\n1\n1\n2\n3\n' |
        env -i PATH=/usr/bin:/bin HOME="$home" "${config[@]}" OVENLARK_PAUSE_SCALE=0 OVENLARK_ADMIN_PASSWORD=5081936 \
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
# Run without naming a configuration: the one beside the program comes before
# the system's, and the caller's own are out of reach of the fresh HOME.
session "$prefix/bin/ovenlark" "$work/home"
# Found beside the program: its journal setting points into the state folder.
[ -f "$work/home/.local/state/ovenlark/journal.csv" ] || fail "no journal in the state folder"
[ "$(stat -c %a "$work/home/.local/state/ovenlark")" = 700 ] || fail "the state folder is not 0700"

if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/ovenlark.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page warns: $warnings"
    echo "ok: manual page"
fi

if ! command -v dpkg-deb >/dev/null; then
    echo "SKIP: no dpkg-deb to build the Debian package with"
    exit 77
fi
deb=$(PACKAGE_BUILD="$work/package" "$source/scripts/package" | tail -1)
[ -f "$deb" ] || fail "scripts/package printed no .deb: $deb"
if command -v lintian >/dev/null; then
    # lintian leaves a cache file in TMPDIR; keep it in the scratch folder.
    mkdir "$work/lintian"
    tags=$(TMPDIR="$work/lintian" lintian "$deb" 2>&1 | grep -E '^[EW]: ' || true)
    [ -z "$tags" ] || fail "lintian: $tags"
    echo "ok: lintian"
fi
contents=$(dpkg-deb -c "$deb")
for f in ./etc/ovenlark.conf ./usr/bin/ovenlark ./usr/share/man/man1/ovenlark.1.gz \
    ./usr/share/doc/ovenlark/copyright ./usr/share/doc/ovenlark/changelog.gz ./usr/share/ovenlark/office.sql \
    ./usr/lib/systemd/user/ovenlark-ship.service ./usr/lib/systemd/user/ovenlark-ship.timer; do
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
# Unpacked, the program would look for the machine's /etc/ovenlark.conf.
session "$work/unpacked/usr/bin/ovenlark" "$work/packaged-home" "$work/unpacked/etc/ovenlark.conf"
# The lookup itself: whatever the machine's /etc/ovenlark.conf says, no
# journal is written.
if ! command -v strace >/dev/null; then
    echo "skip: no strace to see where the packaged program looks for its configuration"
elif [ "$(id -u)" -ne 0 ]; then
    echo "skip: strace shows the paths a process that is not dumpable opens only to root"
else
    mkdir "$work/traced"
    looked=$(cd "$work/traced" && printf '3\n' | env -i PATH=/usr/bin:/bin HOME="$work/traced" OVENLARK_PAUSE_SCALE=0 \
        OVENLARK_JOURNAL=off strace -f -e trace=openat "$work/unpacked/usr/bin/ovenlark" 2>&1 >/dev/null || true)
    grep -q '"/etc/ovenlark.conf"' <<<"$looked" || fail "the packaged program does not look for /etc/ovenlark.conf"
    echo "ok: the packaged program looks for /etc/ovenlark.conf"
fi
