#!/bin/bash
# The fault matrix: runs of a numbered batch, each with one file system call
# of the configuration's folder (its journal and its save-back) failing with
# ENOSPC or EIO, or the program killed at that call, then the recovery an
# operator follows from the man page, and the invariants counted over the
# pagers it left:
#   - no number on two pagers (address 1 of each pager, read back from its
#     own state file),
#   - no number skipped without a word: every number between the first and
#     the last on a pager is on one, or is named in a run's output or in the
#     production log other than as a pager's "ok",
#   - the journal and CONFIG agree: after the recovery a run on a fresh pager
#     writes the address 1 that --show CONFIG gives.
# Only the program's documented behaviour is used (exit statuses, result
# lines, the files' names, --show, --read, --verify, --resume): nothing here
# knows the journal's format. Which calls touch the configuration's folder
# is found by tracing a run with strace -y, so a changed journal brings its
# own cases.
#
#   tests/tools/fault_matrix.sh PROGRAM          a short matrix (CI)
#   tests/tools/fault_matrix.sh PROGRAM --long   every call, every occurrence
#   add --verbose to name every case and what it left
#
# Exit status 0 when no case broke an invariant, 1 when one did, 2 on a
# failure of the tool's own, 77 (skipped) without strace or where strace
# may not trace (ptrace refused).
set -u
prog=${1:?usage: fault_matrix.sh PROGRAM [--long] [--verbose]}
shift
long=0
verbose=0
for a in "$@"; do
    case $a in
    --long) long=1 ;;
    --verbose) verbose=1 ;;
    *) echo "usage: fault_matrix.sh PROGRAM [--long] [--verbose]" >&2; exit 2 ;;
    esac
done
if ! command -v strace >/dev/null 2>&1; then
    echo "fault_matrix: skipped: strace is not installed (debian-packages: strace)"
    exit 77
fi
if ! strace -qq -o /dev/null -e inject=getpid:error=EIO:when=1 true >/dev/null 2>&1; then
    echo "fault_matrix: skipped: strace may not trace or inject here (ptrace refused)"
    exit 77
fi
[ -x "$prog" ] || { echo "fault_matrix: $prog: no program" >&2; exit 2; }
prog=$(cd "$(dirname "$prog")" && pwd)/$(basename "$prog")
work=$(mktemp -d /tmp/tvx-faults-XXXXXX)
trap 'rm -rf "$work"' EXIT

if [ $long = 1 ]; then
    calls=(write pwrite64 fsync fdatasync linkat renameat renameat2 openat fchmod fchown pread64 fallocate)
    per_call=1000
else
    calls=(write fsync renameat openat)
    per_call=3
fi
kinds=(error=ENOSPC error=EIO signal=KILL)
modes=(write batch)
# Pagers to have written after the faulty run before the end check.
after=3
# Runs the operator tries before giving up on a case.
attempts=10

# --- One case's files ---------------------------------------------------------
# $dir/batchdir holds CONFIG, its journal and the save-back's temporary files
# (the calls of that folder are the matrix); the pagers and the log live
# elsewhere, so their calls are counted but never made to fail.
dir=
cfg=
log=
setup() {
    dir=$work/case
    rm -rf "$dir" && mkdir -p "$dir/batchdir" "$dir/pagers" "$dir/logs" "$dir/runs" || exit 2
    cfg=$dir/batchdir/C.CFG
    log=$dir/logs/production.csv
    printf 'Write format: INCRE1\nAddress 1 PN: 2004000\nAddress 2 PN: 2004024\nAddress 3 PN: 2004048\nAddress 4 PN: 2004072\n' \
        >"$dir/batch.txt"
    "$prog" --import "$dir/batch.txt" "$cfg" >/dev/null || exit 2
    runs=0
}

# The command line of one pager's run in `mode`: --write, or a --batch of one
# pager (each pager has its own state file, so that what it holds is still
# there at the end).
args_for() {
    local mode=$1 pager=$2
    shift 2
    local a=(--sim "$dir/pagers/p$pager.bin" --fast --log "$log")
    case $mode in
    write) a+=(--write "$cfg") ;;
    batch) a+=(--batch "$cfg" --count 1) ;;
    esac
    printf '%s\n' "${a[@]}" "$@"
}

# Runs the program (under `trace...` when given) for pager $2; its output in
# $dir/runs/N, the status in $status, the output in $out.
runs=0
status=0
out=
run() {
    local mode=$1 pager=$2
    shift 2
    local extra=() before=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do extra+=("$1"); shift; done
    [ $# -gt 0 ] && { shift; before=("$@"); }
    local a
    mapfile -t a < <(args_for "$mode" "$pager" "${extra[@]}")
    runs=$((runs + 1))
    # The braces take the shell's own "Killed" note off the terminal. Under
    # strace a sanitizer build's leak check cannot stop the process to look.
    if [ ${#before[@]} -gt 0 ]; then
        { ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "${before[@]}" "$prog" "${a[@]}" \
            >"$dir/runs/$runs" 2>&1; } 2>/dev/null
    else
        { "$prog" "${a[@]}" >"$dir/runs/$runs" 2>&1; } 2>/dev/null
    fi
    status=$?
    out=$(cat "$dir/runs/$runs")
}

# A pager's result said "ok NUMBER" (--write) or "pager N: ok NUMBER" (--batch).
said_ok() { grep -Eq '^(pager [0-9]+: )?ok [0-9]{7}' <<<"$out"; }
# The run refused a journal that says a pager's outcome is unknown.
said_unknown() { [ "$status" = 4 ] && grep -q -- '--resume' <<<"$out"; }

# Address 1 of the pager in state file $1, or nothing when it holds none.
pager_number() {
    rm -f "$dir/read.cfg"
    "$prog" --sim "$1" --fast --read "$dir/read.cfg" --force >/dev/null 2>&1 || return 0
    "$prog" --show "$dir/read.cfg" 2>/dev/null | sed -n 's/^Address 1 PN: \([0-9]\{7\}\)$/\1/p'
}
config_number() { "$prog" --show "$cfg" 2>/dev/null | sed -n 's/^Address 1 PN: \([0-9]\{7\}\)$/\1/p'; }

# --- The calls of a run ---------------------------------------------------------
# "CALL K" for each occurrence K (counted as strace's when= counts: every call
# of that name in the run) that touches the configuration's folder, for the
# second run of a fresh batch in `mode` (the first leaves a journal to replace).
occurrences() {
    local mode=$1 list
    setup
    run "$mode" 0
    said_ok || { echo "fault_matrix: a clean $mode run failed: $out" >&2; exit 2; }
    list=$(IFS=,; echo "${calls[*]}")
    run "$mode" 1 -- strace -f -y -qq -o "$dir/trace" -e trace="$list"
    said_ok || { echo "fault_matrix: a traced $mode run failed: $out" >&2; exit 2; }
    awk -v want=",$list," '
        { name = $2; sub(/\(.*/, "", name); if (index(want, "," name ",") == 0) next
          k = ++seen[name]
          if (index($0, "/batchdir") || index($0, "\"batchdir\"")) print name, k }' "$dir/trace"
}

# --- One case --------------------------------------------------------------------
cases=0
twice_total=0
skipped_total=0
disagree_total=0
stuck_total=0
bad_cases=0

one_case() {
    local mode=$1 call=$2 k=$3 kind=$4
    setup
    run "$mode" 0
    said_ok || { echo "fault_matrix: a clean $mode run failed: $out" >&2; exit 2; }
    # pager: the one in the cable; written: the one the last run that was not
    # refused worked on (a refusal writes nothing); accepted: taken out as done.
    local pager=1 written=1 highest=1 done=0 tries=0 resume=() accepted=" "
    run "$mode" "$pager" -- strace -f -qq -o /dev/null -e trace="$call" -e inject="$call:$kind:when=$k"
    # The operator as the man page has it: a pager that said ok is taken out;
    # a refused unknown outcome is checked with --verify on the pager that was
    # being written, and resumed with next when it is the same (that pager is
    # done) or again on it when it differs; any other end (killed, failed, a
    # file not written) is tried again on the pager in the cable.
    while [ $done -lt $after ] && [ $tries -lt $attempts ]; do
        tries=$((tries + 1))
        resume=()
        if said_ok; then
            written=$pager
            case $accepted in *" $pager "*) ;; *) accepted+="$pager "; done=$((done + 1)) ;; esac
            highest=$((highest + 1))
            pager=$highest
        elif said_unknown; then
            if "$prog" --sim "$dir/pagers/p$written.bin" --fast --verify "$cfg" >/dev/null 2>&1; then
                case $accepted in *" $written "*) ;; *) accepted+="$written "; done=$((done + 1)) ;; esac
                if [ "$pager" = "$written" ]; then
                    highest=$((highest + 1))
                    pager=$highest
                fi
                resume=(--resume next)
            else
                pager=$written
                resume=(--resume again)
            fi
        else
            written=$pager
        fi
        [ $done -lt $after ] || break
        run "$mode" "$pager" "${resume[@]}"
    done
    local stuck=0
    [ $done -ge $after ] || stuck=1

    # The journal and CONFIG agree: a fresh pager gets what CONFIG says.
    local expected disagree=0
    expected=$(config_number)
    pager=$((highest + 1))
    run "$mode" "$pager"
    if ! said_ok || ! grep -Eq "ok $expected\$" <<<"$out"; then disagree=1; fi

    # The numbers on the pagers.
    local numbers=$dir/numbers p n
    : >"$numbers"
    for ((p = 0; p <= pager; p++)); do
        [ -f "$dir/pagers/p$p.bin" ] || continue
        n=$(pager_number "$dir/pagers/p$p.bin")
        [ -n "$n" ] && echo "$n p$p" >>"$numbers"
    done
    local twice skipped=0 first last words
    twice=$(cut -d' ' -f1 "$numbers" | sort | uniq -d | wc -l)
    first=$(cut -d' ' -f1 "$numbers" | sort -n | head -1)
    last=$(cut -d' ' -f1 "$numbers" | sort -n | tail -1)
    # Words about a number: any output line or log line that is not a pager's ok.
    words=$dir/words
    cat "$dir"/runs/* | grep -Ev '^(pager [0-9]+: )?ok [0-9]{7}$' >"$words"
    [ -f "$log" ] && grep -v ',write,ok,' "$log" >>"$words"
    local missing=()
    if [ -n "$first" ]; then
        for ((n = 10#$first; n <= 10#$last; n++)); do
            grep -q "^$(printf %07d $n) " "$numbers" && continue
            grep -q "$(printf %07d $n)" "$words" && continue
            skipped=$((skipped + 1))
            missing+=("$(printf %07d $n)")
        done
    fi

    cases=$((cases + 1))
    twice_total=$((twice_total + twice))
    skipped_total=$((skipped_total + skipped))
    disagree_total=$((disagree_total + disagree))
    stuck_total=$((stuck_total + stuck))
    local verdict=ok
    if [ $((twice + skipped + disagree + stuck)) -gt 0 ]; then
        bad_cases=$((bad_cases + 1))
        verdict="twice $twice"
        [ "$twice" -gt 0 ] && verdict+=" ($(cut -d' ' -f1 "$numbers" | sort | uniq -d | paste -sd' '))"
        verdict+=", skipped $skipped${missing[*]:+ (${missing[*]})}, journal and CONFIG disagree $disagree, stuck $stuck"
    fi
    if [ $verbose = 1 ] || [ "$verdict" != ok ]; then
        printf '%-6s %-10s when=%-3s %-12s %s (%d runs)\n' "$mode" "$call" "$k" "$kind" "$verdict" "$runs"
    fi
}

for mode in "${modes[@]}"; do
    mapfile -t found < <(occurrences "$mode")
    [ ${#found[@]} -gt 0 ] || { echo "fault_matrix: no call of the configuration's folder in a $mode run" >&2; exit 2; }
    declare -A taken=()
    for entry in "${found[@]}"; do
        call=${entry% *}
        k=${entry#* }
        taken[$call]=$((${taken[$call]:-0} + 1))
        [ "${taken[$call]}" -le $per_call ] || continue
        for kind in "${kinds[@]}"; do one_case "$mode" "$call" "$k" "$kind"; done
    done
    unset taken
done

printf 'fault matrix: %d cases run, %d numbers on two pagers, %d numbers skipped without a word, %d journal and CONFIG disagreeing, %d recoveries stuck\n' \
    "$cases" "$twice_total" "$skipped_total" "$disagree_total" "$stuck_total"
[ $bad_cases = 0 ]
