#!/bin/bash
# Kills saves half way, many times, and counts what each left behind: the old
# file, the new one, a partial one (never allowed) and stray temporary files.
# Then kills whole --write runs of an INCRE1 batch at random moments and
# carries the batch on as an operator would (a refused unknown outcome is
# checked with --verify and resumed), and counts pagers given one address
# twice and pagers whose following addresses left the uninterrupted batch's.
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

# --- A batch of --write runs, each killed somewhere ---------------------------
tvx=$build/torvexa-prog
# Address 1 of a pager's state file, or "-" when it holds no configuration.
pager_number() {
    "$tvx" --sim "$1" --fast --read "$2/read.cfg" --force >/dev/null 2>&1 || { echo -; return; }
    "$tvx" --show "$2/read.cfg" | sed -n 's/^Address 1 PN: //p;s/^Address 2 PN: /+/p' | paste -sd ' '
}
batch() {
    local dir=$work/batch pagers=$1 span=$2 i refused=0 completed=0 killed_runs=0
    rm -rf "$dir" && mkdir -p "$dir/ref"
    printf 'Write format: INCRE1\nAddress 1 PN: 1000000\nAddress 2 PN: 1200000\nAddress 3 PN: 1400000\nAddress 4 PN: 1600000\n' >"$dir/b.txt"
    # References far from address 1, so that no batch here runs out of numbers.
    "$tvx" --import "$dir/b.txt" "$dir/B.CFG" || exit 2
    cp "$dir/B.CFG" "$dir/ref/B.CFG"
    # The numbers an uninterrupted batch gives, address 1 and address 2 of each pager.
    for ((i = 0; i < 2 * pagers + 2; i++)); do
        "$tvx" --sim "$dir/ref/p.bin" --fast --write "$dir/ref/B.CFG" >/dev/null 2>&1
        pager_number "$dir/ref/p.bin" "$dir/ref"
    done >"$dir/reference"
    local pager=0
    for ((i = 0; i < pagers; i++)); do
        # A run on pager i killed anywhere from its start to its end.
        strace -f -qq -o /dev/null -e trace=write,fsync,linkat,renameat,renameat2,openat,flock \
            -e inject=fsync:delay_enter=20000 -e inject=renameat:delay_enter=20000 \
            -e inject=linkat:delay_enter=20000 -e inject=openat:delay_enter=3000 \
            "$tvx" --sim "$dir/p$pager.bin" --fast --write "$dir/B.CFG" >/dev/null 2>&1 &
        local tracer=$! pid=""
        while [ -z "$pid" ]; do pid=$(pgrep -P "$tracer" 2>/dev/null | head -1); done
        sleep "0.$(printf '%03d' $((RANDOM % span)))"
        kill -KILL "$pid" 2>/dev/null && killed_runs=$((killed_runs + 1))
        wait "$tracer" 2>/dev/null
        # The operator writes the pager in the cable again; a refused unknown
        # outcome is checked first, and a pager that verified is taken out.
        local out status
        out=$("$tvx" --sim "$dir/p$pager.bin" --fast --write "$dir/B.CFG" 2>&1)
        status=$?
        if [ $status = 4 ]; then
            refused=$((refused + 1))
            if "$tvx" --sim "$dir/p$pager.bin" --fast --verify "$dir/B.CFG" >/dev/null 2>&1; then
                pager=$((pager + 1))
                out=$("$tvx" --sim "$dir/p$pager.bin" --fast --write "$dir/B.CFG" --resume next 2>&1)
            else
                out=$("$tvx" --sim "$dir/p$pager.bin" --fast --write "$dir/B.CFG" --resume again 2>&1)
            fi
        fi
        case $out in *"it now holds the next pager"*) completed=$((completed + 1)) ;; esac
        pager=$((pager + 1))
    done
    local numbers=$dir/numbers twice off p n
    for ((p = 0; p < pager; p++)); do
        [ -f "$dir/p$p.bin" ] || continue
        n=$(pager_number "$dir/p$p.bin" "$dir")
        [ "$n" = - ] || echo "$n"
    done >"$numbers"
    twice=$(cut -d' ' -f1 "$numbers" | sort | uniq -d | wc -l)
    off=$(grep -cvxFf "$dir/reference" "$numbers")
    # Numbers below the highest given that no pager holds: a verified pager written over by a retry.
    local highest skipped
    highest=$(cut -d' ' -f1 "$numbers" | sort -n | tail -1)
    skipped=$(cut -d' ' -f1 "$dir/reference" | awk -v h="$highest" '$1 <= h' | grep -cvxFf <(cut -d' ' -f1 "$numbers"))
    printf 'batch   %d runs killed  pagers programmed %d  one address twice %d  off the uninterrupted numbers %d  numbers on no pager %d  unknown outcomes refused and resumed %d  advances completed %d\n' \
        "$killed_runs" "$(wc -l <"$numbers")" "$twice" "$off" "$skipped" "$refused" "$completed"
}
# Span in ms: a slowed --write from its start to its end.
batch $((trials / 4 > 0 ? trials / 4 : 1)) 400
