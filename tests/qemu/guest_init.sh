#!/bin/busybox sh
# /init of the test guest. Runs each scenario once, between marks written to
# an otherwise unused register of the port (see guest_helper.cpp), and then
# prints every result on the console for the host to check.
/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin TERM=linux TERMINFO=/usr/share/terminfo
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs -o mode=1777 tmp /tmp

P=/usr/bin/torvexa-prog
H=/usr/bin/guest_helper
DEV=/dev/parport0

for m in $(cat /modules/base); do insmod /modules/$m || echo "@@ insmod $m failed"; done
i=0
while [ ! -c $DEV ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done

# run NAME CMD...: status, stdout and stderr of CMD kept under /tmp/NAME.*
run() {
  name=$1
  shift
  "$@" >/tmp/$name.out 2>/tmp/$name.err
  echo $? >/tmp/$name.rc
}

# 1: a scripted read on a port whose pager has no power.
$H mark 1
start=$($H now)
run read $P --port $DEV --read /tmp/read.bin --trace /tmp/read.vcd
end=$($H now)
echo $(((end - start) / 1000)) >/tmp/read.us

# 2-5: a first instance claims the port and then waits to write its trace:
# the trace is a FIFO that has a reader (fd 3, which reads nothing yet) and a
# full pipe, so the program's first trace write blocks while it holds the
# port. A second instance tries the port meanwhile.
$H mark 2
mkfifo /tmp/first.fifo
exec 3<>/tmp/first.fifo
head -c 65536 /dev/zero >&3
$P --port $DEV --read /tmp/first.bin --trace /tmp/first.fifo >/tmp/first.out 2>/tmp/first.err &
first=$!
i=0
while kill -0 $first 2>/dev/null && ! grep -Eq 'pipe|fifo' /proc/$first/wchan 2>/dev/null &&
  [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
echo "$(cat /proc/$first/wchan 2>&1)" >/tmp/first.wchan
$H mark 3
run second $P --port $DEV --read /tmp/second.bin --trace /tmp/second.vcd
$H mark 4
# Drain the filler, let the first instance finish, then take its trace.
# Bounded: fd 3 also writes, so the pipe never ends by itself.
head -c 65536 <&3 >/dev/null
wait $first
echo $? >/tmp/first.rc
timeout 2 cat <&3 >/tmp/first.vcd
exec 3<&-

# 5-6: another program leaves the data lines turned to input.
$H mark 5
run reverse-helper $H reverse $DEV
$H mark 6
run reverse $P --port $DEV --read /tmp/reverse.bin --trace /tmp/reverse.vcd

# 7: a user without access to the device node.
$H mark 7
chown 0:0 $DEV
chmod 600 $DEV
run perm $H as-user 65534 $P --port $DEV --read /tmp/perm.bin --trace /tmp/perm.vcd
chmod 660 $DEV

# 8-9: the printer module holds the port.
$H mark 8
for m in $(cat /modules/lp); do insmod /modules/$m || echo "@@ insmod $m failed"; done
$H mark 9
run lp $P --port $DEV --read /tmp/lp.bin --trace /tmp/lp.vcd
$H mark 10
rmmod lp

if [ -e /bench ]; then $H bench $DEV "$(cat /bench)" >/tmp/bench.out 2>&1; fi

echo "@@ results"
for name in read second first reverse-helper reverse perm lp; do
  echo "@@ rc $name $(cat /tmp/$name.rc 2>/dev/null)"
  [ -e /tmp/$name.bin ] && echo "@@ wrote $name"
  echo "@@ begin $name.err"
  cat /tmp/$name.err 2>/dev/null
  echo "@@ end"
done
for f in read.vcd first.vcd reverse.vcd first.wchan read.us bench.out; do
  [ -e /tmp/$f ] || continue
  echo "@@ begin $f"
  cat /tmp/$f
  echo "@@ end"
done
echo "@@ done"
poweroff -f
