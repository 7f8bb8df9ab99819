#!/usr/bin/env bash
# End-to-end tests: the real binary in a real terminal (tmux, 80 x 25), keys
# sent with send-keys, the screen read back with capture-pane.
# Usage: run_e2e.sh PATH/TO/torvexa-prog
set -u

BIN=$(readlink -f "$1")
WORK=$(mktemp -d /tmp/tvx-e2e-XXXXXX)
SOCK="tvx-e2e-$$-0"
RUNS=0
FAILS=0
PASSES=0

tm() { tmux -L "$SOCK" -f /dev/null "$@"; }

cleanup() {
  tm kill-server 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; PASSES=$((PASSES + 1)); }

screen_text() { tm capture-pane -p -t e2e 2>/dev/null; }

# Polls the screen until TEXT appears (fixed string), up to SECONDS (default 10).
wait_for() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    if screen_text | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  echo "---- screen while waiting for: $text"
  screen_text
  echo "----"
  return 1
}

# Waits until the command in the pane has ended and printed its status.
wait_exit() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ -s "$WORK/status" ] && { cat "$WORK/status"; return 0; }
    sleep 0.05
  done
  echo "none"
}

# Starts the program in a fresh session of COLS x ROWS with TERM set to TERM
# ("-" leaves it unset); its exit status lands in $WORK/status and the
# terminal's line settings after it in $WORK/stty.
start_on() {
  local term=$1 cols=$2 rows=$3 setenv
  shift 3
  if [ "$term" = - ]; then setenv="env -u TERM"; else setenv="env TERM=$term"; fi
  rm -f "$WORK/status" "$WORK/stty"
  # A fresh server for every run: reusing one races with its shutdown.
  tm kill-server 2>/dev/null
  RUNS=$((RUNS + 1))
  SOCK="tvx-e2e-$$-$RUNS"
  tm new-session -d -s e2e -x "$cols" -y "$rows" \
    "cd '$WORK' && $setenv '$BIN' $*; st=\$?; stty -a > '$WORK/stty'; echo \$st > '$WORK/status'; sleep 30"
  tm set-option -t e2e -g default-terminal tmux-256color >/dev/null 2>&1
}

# Starts the program in a fresh 80 x 25 session.
start() { start_on tmux-256color 80 25 "$@"; }

# The process id of the program in the pane (the pane's shell is its parent).
program_pid() {
  ps -o pid= --ppid "$(tm display-message -p -t e2e '#{pane_pid}')" | tr -d ' ' | head -1
}

# Whether the terminal was left in its ordinary line mode.
terminal_sane() {
  grep -qE '(^| )icanon( |$)' "$WORK/stty" && grep -qE '(^| )echo( |$)' "$WORK/stty" &&
    grep -qE '(^| )isig( |$)' "$WORK/stty"
}

keys() { tm send-keys -t e2e "$@"; }

# Closes a result on the message line and waits for the menu line: the
# program empties the keyboard buffer whenever it paints a message, so a key
# sent before the menu is back would be dropped, as on the pager's own tool.
close_result() {
  keys Space
  wait_for "[ESC] EXIT" || fail "menu line after a result"
}

cd "$WORK" || exit 1

# --- The editor on the virtual pager -------------------------------------
start --sim pager.bin --fast
if wait_for "[F1] WR PAGER" && wait_for "2004000         2004008         2004016         2004024"; then
  pass "starts on page 1 with the defaults"
else
  fail "start screen"
fi

if screen_text | sed -n 2p | grep -qF "WELCOME"; then
  # The banner is light red: bright red (91) on a 256-colour terminal, or bold red.
  if tm capture-pane -p -e -t e2e | sed -n 2p | grep -qE $'\e\\[(91|1;31|31;1)m[^\e]*WELCOME'; then
    pass "banner in light red"
  else
    fail "banner colour: $(tm capture-pane -p -e -t e2e | sed -n 2p | cat -v)"
  fi
fi

keys F1
if wait_for "Verifying...ok!"; then
  pass "F1 writes and verifies"
else
  fail "F1 did not end in ok!"
fi
# The state file holds the image: hello message first, marker 0xAA at 240.
if [ "$(od -An -tx1 -j0 -N2 pager.bin 2>/dev/null | tr -d ' ')" = "544f" ] &&
   [ "$(od -An -tx1 -j240 -N1 pager.bin 2>/dev/null | tr -d ' ')" = "aa" ] &&
   [ "$(stat -c %s pager.bin)" = 370 ]; then
  pass "the virtual pager's state file holds the image"
else
  fail "state file: $(od -An -tx1 -N16 pager.bin 2>/dev/null)"
fi
close_result

keys F3
wait_for "Filename:" || fail "save prompt"
keys -l "conf1"
keys Enter
if wait_for "Saving to file... ok!" && [ "$(stat -c %s CONF1 2>/dev/null)" = 370 ]; then
  pass "F3 saves a 370-byte file"
else
  fail "save: $(ls -l)"
fi
close_result
# Change address 1, then load the file back.
keys -l "1111111"
wait_for "1111111" || fail "typing into address 1"
keys F4
wait_for "Load file to config." || fail "load prompt"
keys -l "conf1"
keys Enter
if wait_for "2004000         2004008" && ! screen_text | grep -qF "1111111"; then
  pass "F4 loads the saved file"
else
  fail "load"
fi

keys PageDown
if wait_for "Hello   message   :" && wait_for "544F5256452056473C2F4D452020202020202020"; then
  pass "PgDn shows page 2"
else
  fail "page 2"
fi

keys Escape
wait_for "Exit? (Y/N)" || fail "exit question"
keys y
status=$(wait_exit)
if [ "$status" = 0 ]; then
  pass "Esc, y ends with status 0"
else
  fail "exit status $status"
fi
if [ "$(tm display-message -p -t e2e '#{alternate_on}')" = 0 ] && ! screen_text | grep -qF "WELCOME"; then
  pass "terminal restored"
else
  fail "terminal not restored"
fi

# --- A batch of three INCRE1 pagers with the production log ---------------
start --sim batch.bin --fast --log batch.csv
wait_for "[F1] WR PAGER" || fail "start with a log"
# Followers in blocks of their own, then INCRE1 on page 2 and back to address 1.
keys -l "2004000200402420040482004072"
wait_for "2004000         2004024         2004048         2004072" || fail "batch addresses typed"
keys PageDown
wait_for "Hello   message   :" || fail "page 2 for the write format"
for _ in 1 2 3 4 5 6; do keys Down; done
keys Space
wait_for "INCRE1" || fail "write format INCRE1"
keys PageUp
wait_for "[ESC] EXIT" || fail "page 1 in INCRE1"
batch_ok=1
for n in 0 1 2; do
  keys F1
  if ! wait_for "Verifying...ok! 200400$n"; then batch_ok=0; fail "batch pager $((n + 1)): no ok! naming 200400$n"; fi
  # The line is on disk before the result is painted.
  lines[$n]=$(tail -1 batch.csv)
  close_result
done
if [ $batch_ok = 1 ] && [ "$(wc -l < batch.csv)" = 4 ] && head -1 batch.csv | grep -q '^time,cable,command,result'; then
  pass "three batch pagers: ok! names each address, three log lines under one header"
else
  fail "batch log: $(cat batch.csv)"
fi
expected=("2004000,1,2004024,1,2004048,1,2004072,1" "2004001,1,2004017,1,2004041,1,2004065,1"
  "2004002,1,2004018,1,2004042,1,2004066,1")
log_ok=1
for n in 0 1 2; do
  case "${lines[$n]}" in
    *",sim:batch.bin,write,ok,,INCRE1,${expected[$n]},"*) ;;
    *) log_ok=0; fail "log line $((n + 1)): ${lines[$n]}" ;;
  esac
done
[ $log_ok = 1 ] && pass "each log line holds the addresses its pager was given"
keys Escape
wait_for "Exit? (Y/N)" || fail "exit question after the batch"
keys y
st=$(wait_exit)
if [ "$st" = 0 ]; then pass "exit after the batch"; else fail "exit after the batch: $st"; fi

# --- A hands-free batch: the virtual pager swapped by itself ---------------
printf 'Address 1 PN: 2004000\nAddress 2 PN: 2004024\nAddress 3 PN: 2004048\nAddress 4 PN: 2004072\nWrite format: INCRE1\n' > HANDS.TXT
"$BIN" --import HANDS.TXT HANDS.CFG >/dev/null 2>&1 || fail "import of the batch configuration"
start --sim hands.bin --fast --sim-swap 1000 --log hands.csv --batch HANDS.CFG --count 3
st=$(wait_exit)
if [ "$st" = 0 ] && wait_for "pager 3: ok 2004002" 2 && screen_text | grep -qF "pager 1: ok 2004000" &&
   screen_text | grep -qF "pager 2: ok 2004001" && screen_text | grep -qF "batch: 3 ok (2004000-2004002), 0 failed"; then
  pass "--batch of three with --sim-swap: three numbers and the summary"
else
  fail "--batch of three: status $st: $(screen_text | head -8)"
fi
if [ "$(grep -c ',write,ok,' hands.csv)" = 3 ] && "$BIN" --show HANDS.CFG | grep -qx "Address 1 PN: 2004003"; then
  pass "--batch: three log lines, CONFIG holds the fourth pager's number"
else
  fail "--batch log and CONFIG: $(cat hands.csv)"
fi

# In real time: the operator is told what to do, and Ctrl-C between pagers ends it with the summary.
start --sim hands.bin --sim-swap 1000 --batch HANDS.CFG
if wait_for "pager 1: ok 2004003" 15 && wait_for "Remove pager 1" 5 && wait_for "Seat pager 2 (2004004)" 5; then
  pass "--batch on a terminal: the result, then Remove and Seat naming the next number"
else
  fail "--batch prompts"
fi
keys C-c
st=$(wait_exit)
if [ "$st" = 130 ] && wait_for "batch: 1 ok (2004003), 0 failed" 2; then
  pass "Ctrl-C while waiting for a pager ends the batch with its summary, status 130"
else
  fail "Ctrl-C between pagers: status $st: $(screen_text | tail -5)"
fi

# --- The editor's F1 of a held INCRE1 file keeps the batch on disk ------
"$BIN" --import HANDS.TXT EDIT.CFG >/dev/null 2>&1 || fail "import of the editor's batch configuration"
start --sim edit.bin --fast EDIT.CFG
wait_for "[F1] WR PAGER" || fail "start with an INCRE1 FILE"
keys F1
wait_for "Verifying...ok! 2004000" || fail "F1 of the FILE argument"
close_result
# Killed with no F3: the file already holds the next pager's number.
kill -9 "$(program_pid)"
st=$(wait_exit)
if [ "$st" = 137 ] && "$BIN" --show EDIT.CFG | grep -qx "Address 1 PN: 2004001" &&
   "$BIN" --sim edit2.bin --fast --write EDIT.CFG 2>/dev/null | grep -qx "ok 2004001"; then
  pass "a killed editor after a verified F1 loses no number: the next --write gives 2004001"
else
  fail "editor F1 then kill: status $st, $("$BIN" --show EDIT.CFG | head -1)"
fi
# A journal that cannot be kept: nothing is written, and the exit says a file failed.
start --sim edit.bin --fast EDIT.CFG
wait_for "[F1] WR PAGER" || fail "start again with EDIT.CFG"
rm -f EDIT.CFG.refs && mkdir EDIT.CFG.refs
keys F1
if wait_for "Write to pager...fail! (EDIT.CFG.refs: not a regular file; nothing written)"; then
  pass "F1 whose journal cannot be written: fail!, nothing written"
else
  fail "F1 with no journal to keep"
fi
close_result
keys Escape
wait_for "Exit? (Y/N)" || fail "exit question after a journal failure"
keys y
st=$(wait_exit)
if [ "$st" = 5 ]; then pass "exit after a journal failure: status 5"; else fail "exit after a journal failure: $st"; fi
rmdir EDIT.CFG.refs

# --- A faulty pager never ends a write in ok! -----------------------------
start --sim faulty.bin --fast --sim-fault write-protect
wait_for "[F1] WR PAGER" || fail "start with a fault"
keys F1
if wait_for "Verifying...fail!"; then pass "write-protected pager: fail!"; else fail "write-protect fault"; fi
close_result
keys Escape
wait_for "Exit? (Y/N)" || fail "exit question after a fault"
keys y
st=$(wait_exit)
if [ "$st" = 0 ]; then pass "exit after a fault"; else fail "exit after a fault: $st"; fi

# --- "5001" ends at once ---------------------------------------------------
start 5001
status=$(wait_exit)
if [ "$status" = 0 ]; then pass "5001 ends at once with status 0"; else fail "5001: status $status"; fi

# --- Refusals on the command line -----------------------------------------
"$BIN" --bogus >/dev/null 2>"$WORK/err"; st=$?
if [ $st = 2 ] && [ "$(cat "$WORK/err")" = "torvexa-prog: unknown option --bogus
Try 'torvexa-prog --help'." ]; then
  pass "unknown option: one line and the hint, status 2"
else
  fail "unknown option: $st $(cat "$WORK/err")"
fi
"$BIN" 5001 foo >/dev/null 2>"$WORK/err"; st=$?
if [ $st = 2 ] && [ "$(wc -l <"$WORK/err")" = 2 ] && grep -q "5001 takes no further argument: foo" "$WORK/err"; then
  pass "5001 with a further argument: a usage error, status 2"
else
  fail "5001 foo: $st $(cat "$WORK/err")"
fi
# A result that never reached standard output is no success.
"$BIN" --show CONF1 >/dev/full 2>"$WORK/err"; st=$?
if [ $st = 5 ] && [ "$(cat "$WORK/err")" = "torvexa-prog: standard output: No space left on device" ]; then
  pass "--show >/dev/full: stdout named, status 5"
else
  fail "--show >/dev/full: $st $(cat "$WORK/err")"
fi
# The reader is gone before the program starts to write: quietly 141.
{ sleep 0.3; "$BIN" --show CONF1 2>"$WORK/err"; echo $? >"$WORK/pipe-status"; } | true
if [ "$(cat "$WORK/pipe-status")" = 141 ] && [ ! -s "$WORK/err" ]; then
  pass "--show into a closed pipe: status 141, no message"
else
  fail "--show into a closed pipe: $(cat "$WORK/pipe-status") $(cat "$WORK/err")"
fi
"$BIN" --port "$WORK/no-such-port" >/dev/null 2>"$WORK/err"; st=$?
if [ $st = 2 ] && grep -q "no-such-port" "$WORK/err" && grep -q -- "--sim" "$WORK/err"; then
  pass "missing port device: one line naming it, status 2"
else
  fail "missing port: $st $(cat "$WORK/err")"
fi
for opt in --port --sim --trace; do
  "$BIN" "$opt" '' >/dev/null 2>"$WORK/err"; st=$?
  if [ $st = 2 ] && [ "$(head -1 "$WORK/err")" = "torvexa-prog: option $opt needs a value" ]; then
    pass "$opt '': needs a value, status 2"
  else
    fail "$opt '': status $st: $(head -1 "$WORK/err")"
  fi
done
"$BIN" --help >/dev/null; st=$?
[ $st = 0 ] && pass "--help exits 0" || fail "--help: $st"

# --- Terminals without some keys, or without a screen ---------------------
# vt100 knows neither PgUp nor PgDn; the xterm sequences tmux sends for them
# work all the same, and sequences no one knows (Ctrl+Up, a bracketed paste
# mark) are dropped whole instead of opening the exit question.
start_on vt100 80 25 --sim vt.bin --fast
wait_for "[F1] WR PAGER" || fail "start under TERM=vt100"
keys PageDown
if wait_for "Hello   message   :"; then pass "vt100: PgDn shows page 2"; else fail "vt100: PgDn"; fi
keys C-Up
tm send-keys -t e2e -H 1b 5b 32 30 30 7e 1b 5b 31 3b 35 44 1b 4f 7a
keys Home
sleep 0.5
if ! screen_text | grep -qF "Exit? (Y/N)" && screen_text | grep -qF "Hello   message   :"; then
  pass "vt100: unknown sequences dropped whole"
else
  fail "vt100: unknown sequences: $(screen_text | tail -3)"
fi
keys PageUp
if wait_for "P.1 [PgDn for P.2]"; then pass "vt100: PgUp back to page 1"; else fail "vt100: PgUp"; fi
keys Escape
wait_for "Exit? (Y/N)" || fail "vt100: Esc alone still asks"
keys y
st=$(wait_exit)
if [ "$st" = 0 ]; then pass "vt100: exit 0"; else fail "vt100: exit $st"; fi

for term in dumb "" -; do
  start_on "$term" 80 25 --sim refused.bin --fast
  st=$(wait_exit)
  want="TERM is not set" label="TERM ${term:-empty}"
  [ "$term" = - ] && label="TERM unset"
  [ "$term" = dumb ] && want="terminal type dumb cannot place the cursor"
  if [ "$st" = 2 ] && wait_for "torvexa-prog: $want" 2 && [ "$(screen_text | grep -c 'torvexa-prog')" = 1 ]; then
    pass "$label: refused in one line, status 2"
  else
    fail "$label: status $st: $(screen_text | head -3)"
  fi
done

# --- Too small a window: a notice with the way on, and Ctrl-C out ---------
start_on tmux-256color 60 20 --sim small.bin --fast
if wait_for "resize or Ctrl-C"; then pass "small window: notice says how to go on"; else fail "small notice"; fi
keys Escape
sleep 0.2
keys y
sleep 0.3
[ -s "$WORK/status" ] && fail "small window: Esc, y was taken as an answer"
keys C-c
st=$(wait_exit)
if [ "$st" = 130 ] && terminal_sane; then
  pass "small window: Ctrl-C ends with 130, terminal restored"
else
  fail "small window: Ctrl-C: status $st, $(cat "$WORK/stty" 2>/dev/null | tr '\n' ' ' | cut -c1-200)"
fi

# --- 80 x 24, where most terminals open: all but the frame's bottom edge --
start_on tmux-256color 80 24 --sim tall.bin --fast
if wait_for "[F1] WR PAGER" && screen_text | sed -n 2p | grep -q "WELCOME" &&
   screen_text | sed -n 24p | grep -qF "[SP] SELECT" && ! screen_text | grep -q "needs 80 x 25"; then
  pass "80 x 24: rows 1-24 shown, the menu on the last row"
else
  fail "80 x 24: $(screen_text | head -3)"
fi
keys Escape
wait_for "Exit? (Y/N)" || fail "80 x 24: the exit question"
keys y
st=$(wait_exit)
if [ "$st" = 0 ]; then pass "80 x 24: Esc, y ends with 0"; else fail "80 x 24: exit status $st"; fi

# --- Signals: the orderly way out, status 128 + n ------------------------
for sig in TERM HUP INT QUIT USR1 USR2 ALRM XCPU; do
  rm -f sig.bin
  start --sim sig.bin --fast
  wait_for "[F1] WR PAGER" || fail "start before SIG$sig"
  kill -s "$sig" "$(program_pid)"
  st=$(wait_exit)
  n=$(kill -l "$sig")
  if [ "$st" = $((128 + n)) ] && terminal_sane && [ "$(stat -c %s sig.bin 2>/dev/null)" = 370 ]; then
    pass "SIG$sig: status $st, terminal restored, state saved"
  else
    fail "SIG$sig: status $st (want $((128 + n))), state $(stat -c %s sig.bin 2>&1), $(head -c 200 "$WORK/stty" 2>/dev/null)"
  fi
done
for sig in PIPE XFSZ; do
  start --sim sig.bin --fast
  wait_for "[F1] WR PAGER" || fail "start before SIG$sig"
  kill -s "$sig" "$(program_pid)"
  sleep 0.3
  keys Escape
  wait_for "Exit? (Y/N)" || fail "SIG$sig: still running"
  keys y
  st=$(wait_exit)
  if [ "$st" = 0 ]; then pass "SIG$sig ignored"; else fail "SIG$sig: status $st"; fi
done

# --- Messages at exit stay on screen once the terminal is restored -------
# A state file whose folder is gone by then, and a trace on a full device.
for what in state trace; do
  if [ "$what" = state ]; then
    mkdir -p gone
    start --sim gone/p.bin --fast
    want="gone/p.bin"
  else
    start --sim exit.bin --fast --trace /dev/full
    want="/dev/full"
  fi
  wait_for "[F1] WR PAGER" || fail "start before the $what fails"
  rm -rf gone
  keys Escape
  wait_for "Exit? (Y/N)" || fail "exit question before the $what fails"
  keys y
  wait_exit >/dev/null
  if [ "$(tm display-message -p -t e2e '#{alternate_on}')" = 0 ] && wait_for "torvexa-prog: " 2 &&
     screen_text | grep "torvexa-prog: " | grep -qF "$want"; then
    pass "$what failure at exit shown after the terminal is restored"
  else
    fail "$what failure at exit: $(screen_text | head -3)"
  fi
done

# --- F1 cut short by a signal is on record --------------------------------
# In real time a write lasts seconds; SIGTERM in the middle of it.
rm -f cut.csv
start --sim cut.bin --log cut.csv
wait_for "[F1] WR PAGER" || fail "start before the cut write"
keys F1
wait_for "Write to pager..." || fail "F1 before the cut"
sleep 1
kill -s TERM "$(program_pid)"
st=$(wait_exit)
if [ "$st" = 143 ] && grep -q ',write,interrupted,"SIGTERM during ' cut.csv &&
   grep ',write,interrupted,' cut.csv | grep -qF ',NORMAL,2004000,1,2004008,1,2004016,1,2004024,1' &&
   wait_for "torvexa-prog: the write was cut short (SIGTERM during " 2 &&
   screen_text | grep -qF "must be written again"; then
  pass "F1 cut short by SIGTERM: logged as interrupted and said after the terminal is restored"
else
  fail "F1 cut short: status $st, log $(tail -1 cut.csv 2>/dev/null), screen $(screen_text | grep torvexa-prog)"
fi

echo "$PASSES passed, $FAILS failed"
[ "$FAILS" = 0 ]
