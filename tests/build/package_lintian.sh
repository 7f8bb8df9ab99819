#!/usr/bin/env bash
# The Debian package of this build, checked with lintian: no error and no
# warning. Skips (77) where cpack's DEB generator or lintian is missing.
# Usage: package_lintian.sh BUILD_DIR
set -u
build=$1
command -v lintian >/dev/null && command -v dpkg-deb >/dev/null || { echo "skip: lintian or dpkg-deb missing"; exit 77; }
out=$(mktemp -d /tmp/tvx-package-XXXXXX)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$out"/torvexa-prog_*.deb)
contents=$(dpkg-deb -c "$deb")
for file in usr/share/doc/torvexa-prog/copyright usr/share/doc/torvexa-prog/changelog.gz \
            usr/share/man/man1/torvexa-prog.1.gz; do
  grep -q " \./$file\$" <<<"$contents" || { echo "FAIL: $file not in the package"; exit 1; }
done
lintian --fail-on error,warning "$deb" 2>&1 | grep -v 'running with root privileges'
status=${PIPESTATUS[0]}
[ "$status" = 0 ] || { echo "FAIL: lintian status $status"; exit 1; }
echo "ok: the package is lintian-clean"
