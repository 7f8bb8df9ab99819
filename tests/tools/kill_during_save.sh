#!/bin/bash
# Kills saves half way, many times, and counts what each left behind: the old
# file, the new one, a partial one (never allowed) and stray temporary files.
# The file calls are slowed with strace so that the kills land inside saves.
# A measurement, not a test: run by hand, e.g.
#   tests/tools/kill_during_save.sh build 200
set -u
build=${1:?usage: kill_during_save.sh BUILD_DIR [TRIALS]}
trials=${2:-200}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d /tmp/tvx-kill-XXXXXX)
trap 'rm -rf "$work"' EXIT

prog=$work/save_during_kill
c++ -std=c++20 -O1 -I"$root/src" "$here/save_during_kill.cpp" "$build/libtvx.a" -lncursesw -lpthread -o "$prog" ||
    exit 2

# The bytes a complete save of one pattern leaves (as save_during_kill writes them).
expect() { python3 -c "import sys; p=int(sys.argv[1],0); sys.stdout.buffer.write(bytes([p])*256 + bytes([p&1])*114)" "$1"; }
expect 0x5A >"$work/old.bin"
expect 0xA5 >"$work/new.bin"

run() {
    local kind=$1 temps=$2 span=$3
    local dir=$work/$kind-$temps old=0 new=0 partial=0 stray=0 i
    mkdir -p "$dir"
    for ((i = 0; i < trials; i++)); do
        rm -f "$dir"/* "$dir"/.[!.]* 2>/dev/null
        cp "$work/old.bin" "$dir/A.CFG"
        strace -f -qq -o /dev/null -e trace=write,fsync,linkat,renameat,openat \
            -e inject=write:delay_enter=20000 -e inject=fsync:delay_enter=20000 \
            -e inject=openat:delay_enter=5000 \
            "$prog" "$kind" "$temps" "$dir/A.CFG" 0xA5 2>/dev/null &
        local tracer=$!
        local pid=""
        while [ -z "$pid" ]; do pid=$(pgrep -P "$tracer" 2>/dev/null | head -1); done
        # Anywhere from the start of the program to the end of its save.
        sleep "0.$(printf '%03d' $((RANDOM % span)))"
        kill -KILL "$pid" 2>/dev/null
        wait "$tracer" 2>/dev/null
        if cmp -s "$dir/A.CFG" "$work/old.bin"; then
            old=$((old + 1))
        elif cmp -s "$dir/A.CFG" "$work/new.bin"; then
            new=$((new + 1))
        else
            partial=$((partial + 1))
        fi
        local left
        left=$(find "$dir" -mindepth 1 ! -name A.CFG | wc -l)
        [ "$left" -gt 0 ] && stray=$((stray + 1))
    done
    printf '%-7s %-8s trials %4d  old %4d  new %4d  partial %d  left a temporary file %d\n' \
        "$kind" "$temps" "$trials" "$old" "$new" "$partial" "$stray"
}

# Spans in ms: how long each save takes slowed down (four writes or one, and the flush).
for temps in unnamed named; do
    run config "$temps" 180
    run state "$temps" 120
done
