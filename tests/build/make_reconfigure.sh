#!/usr/bin/env bash
# make test with other CMAKE_FLAGS than the last time must configure again,
# and a flag left out must be gone from the cache, not kept from before.
# Usage: make_reconfigure.sh SOURCE_DIR
set -u
src=$1
work=$(mktemp -d /tmp/tvx-make-XXXXXX)
trap 'rm -rf "$work"' EXIT
cache="$work/b/CMakeCache.txt"
werror() { sed -n 's/^TVX_WERROR:BOOL=//p' "$cache"; }

make -s -C "$src" configure BUILD="$work/b" CMAKE_FLAGS="-DTVX_WERROR=ON -DTVX_E2E=OFF" >/dev/null || exit 1
[ "$(werror)" = ON ] || { echo "FAIL: the first flags not taken: $(werror)"; exit 1; }
before=$(stat -c %Y "$cache")
sleep 1
make -s -C "$src" configure BUILD="$work/b" CMAKE_FLAGS="-DTVX_WERROR=ON -DTVX_E2E=OFF" >/dev/null || exit 1
[ "$(stat -c %Y "$cache")" = "$before" ] || { echo "FAIL: configured again with the same flags"; exit 1; }
make -s -C "$src" configure BUILD="$work/b" CMAKE_FLAGS="-DTVX_E2E=OFF" >/dev/null || exit 1
[ "$(werror)" = OFF ] || { echo "FAIL: -DTVX_WERROR=ON left out but still set: $(werror)"; exit 1; }
echo "ok: make configures again when CMAKE_FLAGS change, and only then"
