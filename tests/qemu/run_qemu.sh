#!/usr/bin/env bash
# The ppdev back end against the real kernel drivers: a QEMU PC with an
# emulated parallel port (whose pager is unpowered: status reads 0xD8, so
# POWER DETECT is low) boots the installed Debian kernel with a busybox
# initramfs, runs the program in a few scenarios (guest_init.sh) and logs
# every guest access to the port's registers. The checks compare the
# program's own trace with that log.
# Usage: run_qemu.sh PATH/TO/torvexa-prog C++-COMPILER
# Exits 77 (skipped) when QEMU, busybox, cpio or the kernel is missing.
# TVX_QEMU_KEEP=1 keeps the work folder; TVX_QEMU_BENCH=N also times N
# rounds of the line-change ioctls in the guest.
set -u

HERE=$(cd "$(dirname "$0")" && pwd)
BIN=$(readlink -f "$1")
CXX=${2:-c++}
SKIP=77

skip() { echo "SKIP: $*"; exit $SKIP; }

command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 not installed (apt-get install qemu-system-x86)"
command -v cpio >/dev/null || skip "cpio not installed"
BUSYBOX=""
for b in /bin/busybox /usr/bin/busybox; do
  if [ -x "$b" ] && ! ldd "$b" >/dev/null 2>&1; then BUSYBOX=$b; break; fi
done
[ -n "$BUSYBOX" ] || skip "no statically linked busybox (apt-get install busybox-static)"

# The newest installed kernel that has the parallel-port modules.
KVER=""
KERNEL=""
for k in $(ls -v /boot/vmlinuz-* 2>/dev/null | sort -rV); do
  v=${k#/boot/vmlinuz-}
  if [ -r "$k" ] && [ -f "/lib/modules/$v/modules.dep" ] &&
     grep -q '/ppdev\.ko' "/lib/modules/$v/modules.dep"; then
    KVER=$v
    KERNEL=$k
    break
  fi
done
[ -n "$KERNEL" ] || skip "no readable /boot/vmlinuz-* with parport, ppdev and lp modules (apt-get install linux-image-amd64)"

WORK=$(mktemp -d /tmp/tvx-qemu-XXXXXX)
cleanup() { if [ "${TVX_QEMU_KEEP:-0}" = 1 ]; then echo "work folder: $WORK"; else rm -rf "$WORK"; fi; }
trap cleanup EXIT
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }

# ---- the initramfs
ROOT=$WORK/root
mkdir -p "$ROOT"/{bin,usr/bin,modules,proc,sys,dev,tmp,etc}
cp "$BUSYBOX" "$ROOT/bin/busybox"
cp "$HERE/guest_init.sh" "$ROOT/init"
chmod 755 "$ROOT/init"
cp "$BIN" "$ROOT/usr/bin/torvexa-prog"
if ! "$CXX" -O2 -std=c++17 -Wall -o "$ROOT/usr/bin/guest_helper" "$HERE/guest_helper.cpp"; then
  echo "FAIL: cannot compile the guest helper"
  exit 1
fi
printf 'root:x:0:0:root:/:/bin/sh\nnobody:x:65534:65534:nobody:/:/bin/false\n' >"$ROOT/etc/passwd"
printf 'root:x:0:\nlp:x:7:\nnogroup:x:65534:\n' >"$ROOT/etc/group"

# The shared libraries and the loader, at the paths ldd names.
for exe in "$BIN" "$ROOT/usr/bin/guest_helper"; do
  ldd "$exe" | grep -o '/[^ ]*' | while read -r lib; do
    mkdir -p "$ROOT$(dirname "$lib")"
    cp -L "$lib" "$ROOT$lib"
  done
done
for t in /usr/share/terminfo/l/linux /lib/terminfo/l/linux; do
  if [ -f "$t" ]; then mkdir -p "$ROOT/usr/share/terminfo/l"; cp "$t" "$ROOT/usr/share/terminfo/l/"; break; fi
done

# A module and what it needs, needed first, in insmod order; compressed
# modules are unpacked since busybox insmod takes only plain ones.
MODDIR=/lib/modules/$KVER
declare -A ADDED=()
add_module() {
  local name=$1 list=$2 path deps dep base
  path=$(grep -E "(^|/)$name\.ko(\.[a-z]+)?:" "$MODDIR/modules.dep" | head -1 | cut -d: -f1)
  [ -n "$path" ] || { echo "FAIL: module $name not in $MODDIR/modules.dep"; exit 1; }
  deps=$(grep -E "^$path:" "$MODDIR/modules.dep" | cut -d: -f2)
  for dep in $deps; do
    base=$(basename "$dep"); base=${base%%.ko*}
    add_module "$base" "$list"
  done
  [ -n "${ADDED[$name]:-}" ] && return
  ADDED[$name]=1
  case $path in
    *.ko) cp "$MODDIR/$path" "$ROOT/modules/$name.ko" ;;
    *.ko.xz) xz -dc "$MODDIR/$path" >"$ROOT/modules/$name.ko" ;;
    *.ko.zst) zstd -dqc "$MODDIR/$path" >"$ROOT/modules/$name.ko" ;;
    *.ko.gz) gzip -dc "$MODDIR/$path" >"$ROOT/modules/$name.ko" ;;
  esac || { echo "FAIL: cannot unpack $path"; exit 1; }
  echo "$name.ko" >>"$ROOT/modules/$list"
}
: >"$ROOT/modules/base"
: >"$ROOT/modules/lp"
for m in parport parport_pc ppdev; do add_module $m base; done
add_module lp lp
[ -n "${TVX_QEMU_BENCH:-}" ] && echo "$TVX_QEMU_BENCH" >"$ROOT/bench"
(cd "$ROOT" && find . | cpio -o -H newc --quiet) >"$WORK/initramfs.cpio"

# ---- the boot
CONSOLE=$WORK/console.log
PORTLOG=$WORK/ports.log
timeout 100 qemu-system-x86_64 -accel tcg -machine pc -m 256 -smp 1 \
  -nodefaults -no-user-config -nographic -monitor none -no-reboot \
  -serial "file:$CONSOLE" \
  -chardev null,id=printer -device isa-parallel,chardev=printer \
  -kernel "$KERNEL" -initrd "$WORK/initramfs.cpio" \
  -append "console=ttyS0 quiet loglevel=1 panic=-1" \
  -trace 'parallel_ioport_*' -D "$PORTLOG" </dev/null
QEMU_RC=$?
tr -d '\r' <"$CONSOLE" >"$WORK/console.txt"
if [ $QEMU_RC -ne 0 ] || ! grep -q '^@@ done' "$WORK/console.txt"; then
  echo "FAIL: the guest did not finish (qemu exit $QEMU_RC); console:"
  tail -40 "$WORK/console.txt"
  exit 1
fi
grep '^@@ insmod' "$WORK/console.txt" && fail "a module did not load"

# ---- results
result_rc() { awk -v n="$1" '$1 == "@@" && $2 == "rc" && $3 == n { print $4 }' "$WORK/console.txt"; }
wrote() { grep -qx "@@ wrote $1" "$WORK/console.txt"; }
section() { awk -v f="$1" '$0 == "@@ end" { p = 0 } p { print } $0 == "@@ begin " f { p = 1 }' "$WORK/console.txt"; }

section read.err | grep -q -- '--read' && grep -qi 'unknown option' <(section read.err) &&
  echo "NOTE: this torvexa-prog has no --read command; every scenario below fails for that reason"

# The register log, one access a line: R|W OFFSET VALUE (offsets 0 data,
# 1 status, 2 control, 3 the guest's marks).
awk 'function num(t,   i, n) {
       t = tolower(t); sub(/^0x/, "", t); n = 0
       for (i = 1; i <= length(t); i++) n = n * 16 + index("0123456789abcdef", substr(t, i, 1)) - 1
       return n
     }
     /parallel_ioport_(read|write)/ {
       for (i = 1; i <= NF; i++) { if ($i == "addr") a = $(i + 1); if ($i == "val") v = $(i + 1) }
       printf "%s %d %d\n", /parallel_ioport_write/ ? "W" : "R", num(a), num(v)
     }' "$PORTLOG" >"$WORK/ports.txt"

MARKS=$(awk '$1 == "W" && $2 == 3 { printf "%s ", $3 }' "$WORK/ports.txt")
if [ "$MARKS" != "1 2 3 4 5 6 7 8 9 10 " ]; then
  fail "the register log does not hold the guest's marks 1-10 in order (found: $MARKS)"
fi

# compare NAME SEGMENT: the program's writes in the log segment after mark
# SEGMENT against the program's trace NAME.vcd.
compare() {
  local name=$1 seg=$2 out
  section "$name.vcd" >"$WORK/$name.vcd"
  out=$(awk -v seg="$seg" -f "$HERE/compare_trace.awk" "$WORK/ports.txt" "$WORK/$name.vcd")
  if [ $? -eq 0 ]; then pass "$name: $out"; else fail "$name: $out"; fi
}

# segment_writes SEGMENT: the number of register writes between mark
# SEGMENT and the next one.
segment_writes() {
  awk -v seg="$1" '$1 == "W" && $2 == 3 { m = $3; next } m == seg && $1 == "W" { n++ } END { print n + 0 }' "$WORK/ports.txt"
}

check_refusal() {
  local name=$1 pattern=$2 what=$3 rc
  rc=$(result_rc "$name")
  if [ "$rc" = 2 ] && section "$name.err" | grep -Eqi -- "$pattern"; then
    pass "$name: $what, exit 2: $(section "$name.err" | head -1)"
  else
    fail "$name: expected exit 2 with a $what message, got exit ${rc:-none}: $(section "$name.err" | head -3)"
  fi
}

check_no_power() {
  local name=$1 rc
  rc=$(result_rc "$name")
  if [ "$rc" = 3 ] && section "$name.err" | grep -qi 'no power'; then
    pass "$name: exit 3 with the no-power line"
  else
    fail "$name: expected exit 3 and the no-power line, got exit ${rc:-none}: $(section "$name.err" | head -3)"
  fi
  if wrote "$name"; then fail "$name: wrote its output file without power"; fi
}

# 1: the read on an unpowered pager.
check_no_power read
compare read 1

# 2-4: a second instance while the first holds the port.
section first.wchan | grep -Eq 'pipe|fifo' || fail "first: did not wait to write its trace (wchan: $(section first.wchan))"
check_refusal second 'holds the port|busy|in use' "busy-port"
n=$(segment_writes 3)
[ "$n" = 0 ] && pass "second: no register write" || fail "second: wrote $n registers of a port it did not hold"
check_no_power first
# Its cable work comes before it blocks on the trace, its way out after.
compare first 2,4

# 5-6: the port left with its data lines turned to input.
[ "$(result_rc reverse-helper)" = 0 ] || fail "reverse-helper: $(section reverse-helper.err)"
awk '$1 == "W" && $2 == 3 { m = $3; next }
     (m == 5 || m == 6) && $1 == "W" && $2 == 2 {
       printf "info: control write after mark %d: 0x%02x (data lines %s)\n", m, $3, int($3 / 32) % 2 ? "input" : "output"
     }' "$WORK/ports.txt"
check_no_power reverse
compare reverse 6

# 7: no access to the device node.
check_refusal perm 'permission denied' "permission"
n=$(segment_writes 7)
[ "$n" = 0 ] && pass "perm: no register write" || fail "perm: wrote $n registers"

# 9: the printer module holds the port.
check_refusal lp 'holds the port|busy|in use|rmmod lp' "busy-port"
n=$(segment_writes 9)
[ "$n" = 0 ] && pass "lp: no register write" || fail "lp: wrote $n registers"

# Measurements, printed for the record and never judged.
echo "info: the read took $(section read.us) us in the guest"
section bench.out

if [ $FAILS -ne 0 ]; then
  echo "$FAILS check(s) failed"
  TVX_QEMU_KEEP=1
  exit 1
fi
echo "all QEMU checks passed"
