#!/usr/bin/env bash
# Every example command of the README and of the man page's EXAMPLES, run on
# the virtual pager in place of the cable, each checked for its exit status,
# so that the documents cannot drift from the program.
#
# An example is a line of a code block (README: indented or fenced; man page:
# a .B line or a .nf block under EXAMPLES) whose first word is torvexa-prog;
# a line ending in a backslash goes on on the next one. A block with shell
# around its commands (a loop) runs whole, with three Enters on its input.
# The status expected is 0 unless the line's comment says "exit N".
# Editor starts run in tmux and are ended with Esc and Y. And the README's
# list of options must be the help's own.
#
# Usage: run_examples.sh PATH/TO/torvexa-prog SOURCE_DIR
set -u
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
WORK=$(mktemp -d /tmp/tvx-examples-XXXXXX)
SOCK="tvx-examples-$$"
trap 'tmux -L "$SOCK" kill-server 2>/dev/null; stop_examples_server; rm -rf "$WORK"' EXIT
PASSES=0
FAILS=0
pass() { echo "ok: $*"; PASSES=$((PASSES + 1)); }
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }

# --- The files the examples name -------------------------------------------
FIXTURES="$WORK/fixtures"
mkdir -p "$FIXTURES"
(
  cd "$FIXTURES" || exit 1
  printf 'Write format: NORMAL\n' >defaults.txt
  "$BIN" --import defaults.txt BASE.CFG && cp BASE.CFG CUSTOMER.CFG &&
    "$BIN" --show BASE.CFG >base.txt &&
    # A batch as a shop sets one up: four addresses of one frame, each
    # following one in a block of eight of its own.
    printf '%s\n' 'Write format: INCRE1' 'Address 1 PN: 2004000' 'Address 2 PN: 2004024' \
      'Address 3 PN: 2004048' 'Address 4 PN: 2004072' >batch.txt &&
    "$BIN" --import batch.txt BATCH.CFG &&
    # As after the batch's first pager: the virtual pager holds it, and
    # BATCH.CFG (with its .refs) the next pager's addresses.
    "$BIN" --sim pager.bin --fast --write BATCH.CFG >/dev/null &&
    rm -f defaults.txt batch.txt
) || { echo "FAIL: the fixtures could not be made"; exit 1; }

# --- A database for the examples of orders in PostgreSQL --------------------
# A block that names --order runs against a throwaway server: initdb in the
# work folder, a Unix socket there only, run as the postgres user when we are
# root. PGHOST, PGPORT and PGUSER point psql, createdb and the program at it,
# so the examples' connection strings ('dbname=shop user=...') stay as a
# shop writes them. Without the server's programs such blocks are skipped,
# and say so.
PG_DIR="$WORK/pg"
PG_STATE=""   # "", "up" or "none"
pg_bin() { ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1; }
as_server_user() {
  if [ "$(id -u)" = 0 ]; then su postgres -s /bin/sh -c "$1"; else sh -c "$1"; fi
}
start_examples_server() {
  [ "$PG_STATE" = up ] && return 0
  [ "$PG_STATE" = none ] && return 1
  local bin
  bin=$(pg_bin)
  if [ -z "$bin" ] || [ ! -x "$bin/initdb" ] || { [ "$(id -u)" = 0 ] && ! id postgres >/dev/null 2>&1; }; then
    PG_STATE=none
    return 1
  fi
  mkdir -p "$PG_DIR"
  if [ "$(id -u)" = 0 ]; then
    chmod 711 "$WORK"
    chown postgres "$PG_DIR"
    export PGUSER=postgres
  else
    export PGUSER=$(id -un)
  fi
  export PGHOST="$PG_DIR" PGPORT=5441
  if as_server_user "'$bin/initdb' -D '$PG_DIR/data' -A trust -U $PGUSER >'$PG_DIR/initdb.log' 2>&1 &&
      '$bin/pg_ctl' -D '$PG_DIR/data' -w -l '$PG_DIR/log' \
        -o \"-k $PG_DIR -c listen_addresses='' -p $PGPORT -c fsync=off\" start >/dev/null 2>&1"; then
    PG_STATE=up
    export PATH="$bin:$PATH"
    return 0
  fi
  echo "FAIL: the examples' PostgreSQL server did not start:"
  sed 's/^/    /' "$PG_DIR/log" "$PG_DIR/initdb.log" 2>/dev/null | tail -5
  PG_STATE=none
  FAILS=$((FAILS + 1))
  return 1
}
stop_examples_server() {
  [ "$PG_STATE" = up ] || return 0
  as_server_user "'$(pg_bin)/pg_ctl' -D '$PG_DIR/data' -m fast -w stop >/dev/null 2>&1"
  PG_STATE=""
}

# --- Extraction -------------------------------------------------------------
# Prints the README's code blocks, each line as "B<n>\t<line>".
readme_blocks() {
  awk '
    /^```/ { fenced = !fenced; if (fenced) n++; next }
    fenced { printf "B%d\t%s\n", n, $0; next }
    /^    / && (prev == "" || inblock) { if (!inblock) n++; inblock = 1; printf "B%d\t%s\n", n, substr($0, 5); prev = $0; next }
    { inblock = 0; prev = $0 }
  ' "$SRC/README.md"
}

# The man page's EXAMPLES: each .B line a block of its own, each .nf/.fi one
# block; the roff escapes of a dash and a backslash undone.
man_blocks() {
  awk '
    /^\.SH / { examples = ($2 == "EXAMPLES"); next }
    !examples { next }
    /^\.nf/ { nf = 1; n++; next }
    /^\.fi/ { nf = 0; next }
    nf { printf "M%d\t%s\n", n, $0; next }
    /^\.B torvexa-prog/ { n++; printf "M%d\t%s\n", n, substr($0, 4) }
  ' "$SRC/doc/torvexa-prog.1" | sed -e 's/\\-/-/g' -e 's/\\\\/\\/g' -e 's/\\(aq/'"'"'/g' -e 's/\\e/\\/g'
}

# The expected status of an example line: "exit N" in its comment, else 0.
expected_status() {
  local comment
  case $1 in *'#'*) comment=${1#*#} ;; *) comment= ;; esac
  if [[ $comment =~ exit[[:space:]]+([0-9]+) ]]; then echo "${BASH_REMATCH[1]}"; else echo 0; fi
}

# An example as it runs here: the program by its path, the virtual pager for
# the cable (one that takes itself out for a batch, which waits for that).
localise() {
  local line=$1 sim="--sim pager.bin --fast"
  case $line in *--batch*) sim="$sim --sim-swap 1000" ;; esac
  # Each port its own virtual pager, so that two cables of one example are
  # two pagers; the first is the fixtures' pager.bin.
  local other=${sim/pager.bin/pager@.bin}
  line=$(sed -E -e "s#--port (/dev/parport0|DEVICE)( |\$)#$sim\\2#g" \
      -e "s#--port /dev/parport([1-9][0-9]*)#${other/@/\\1}#g" <<<"$line")
  if ! grep -qE -- '--(sim|port)( |=)' <<<"$line" &&
     grep -qE -- '--(write|read|verify|batch)( |=)|--dump *($|[;#|])' <<<"$line"; then
    line=$(sed -E "s#(^|[[:space:]])torvexa-prog #\\1torvexa-prog $sim #" <<<"$line")
  fi
  sed -E "s#(^|[[:space:](])torvexa-prog( |\$)#\\1'$BIN'\\2#g" <<<"$line"
}

is_editor_start() {
  ! grep -qE -- '--(write|read|verify|show|import|diff|dump|batch|help|version)|(^| )-[hV]( |$)| 5001( |$)' <<<"$1"
}

fresh_folder() {
  local dir="$WORK/run-$1"
  rm -rf "$dir"
  cp -a "$FIXTURES" "$dir"
  echo "$dir"
}

run_line() {
  local doc=$1 line=$2 dir=$3 want got
  want=$(expected_status "$line")
  local command
  command=$(localise "$line")
  if is_editor_start "$line"; then
    tmux -L "$SOCK" kill-server 2>/dev/null
    rm -f "$dir/status"
    tmux -L "$SOCK" -f /dev/null new-session -d -s ex -x 80 -y 25 \
      "cd '$dir' && $command; echo \$? >'$dir/status'; sleep 30"
    local i
    for ((i = 0; i < 100; i++)); do
      tmux -L "$SOCK" capture-pane -p -t ex 2>/dev/null | grep -qF "[ESC] EXIT" && break
      sleep 0.05
    done
    tmux -L "$SOCK" send-keys -t ex Escape
    sleep 0.3
    tmux -L "$SOCK" send-keys -t ex y
    for ((i = 0; i < 100; i++)); do [ -s "$dir/status" ] && break; sleep 0.05; done
    got=$(cat "$dir/status" 2>/dev/null || echo none)
  else
    (cd "$dir" && timeout 60 bash -c "$command" </dev/null >"$dir/out" 2>"$dir/err")
    got=$?
  fi
  if [ "$got" = "$want" ]; then
    pass "$doc: $line"
  else
    fail "$doc: $line: exit status $got, not $want"
    sed 's/^/    /' "$dir/err" 2>/dev/null | head -5
  fi
}

run_script() {
  local doc=$1 script=$2 dir=$3 got
  local localised=""
  while IFS= read -r line; do localised+=$(localise "$line")$'\n'; done <<<"$script"
  # Every command of the block counts, not only its last.
  (cd "$dir" && printf '\n\n\n' | timeout 120 bash -ec "$localised" >"$dir/out" 2>"$dir/err")
  got=$?
  if [ "$got" = 0 ]; then
    pass "$doc: the script from: $(head -1 <<<"$script")"
  else
    fail "$doc: the script from: $(head -1 <<<"$script"): exit status $got"
    sed 's/^/    /' "$dir/err" | head -5
  fi
}

# Runs the blocks of one document ("B1<tab>line" lines on stdin).
run_blocks() {
  local doc=$1 id block="" current=""
  local -a ids=() texts=()
  while IFS=$'\t' read -r id text; do
    if [ "$id" != "$current" ]; then
      [ -n "$current" ] && { ids+=("$current"); texts+=("$block"); }
      current=$id
      block=""
    fi
    block+="$text"$'\n'
  done
  [ -n "$current" ] && { ids+=("$current"); texts+=("$block"); }

  local k
  for k in "${!ids[@]}"; do
    block=${texts[$k]}
    # Only blocks that run the program; the synopsis is no example.
    grep -qE '(^|[[:space:]])torvexa-prog( |$)' <<<"$block" || continue
    grep -qF '[OPTIONS]' <<<"$block" && continue
    if grep -qE -- '--order( |=)' <<<"$block" && ! start_examples_server; then
      [ "$PG_STATE" = none ] && echo "skip: $doc: $(head -1 <<<"$block"): no PostgreSQL server programs here"
      continue
    fi
    local dir
    dir=$(fresh_folder "$doc-${ids[$k]}")
    # Lines joined where they end in a backslash.
    local joined
    joined=$(sed -e ':a' -e '/\\$/N; s/\\\n[[:space:]]*/ /; ta' <<<"$block")
    if grep -vE '^[[:space:]]*(torvexa-prog |#|$)' <<<"$joined" | grep -q .; then
      run_script "$doc" "$joined" "$dir"
    else
      while IFS= read -r line; do
        [[ $line =~ ^[[:space:]]*torvexa-prog ]] || continue
        run_line "$doc" "${line#"${line%%[![:space:]]*}"}" "$dir"
      done <<<"$joined"
    fi
  done
}

run_blocks README < <(readme_blocks)
run_blocks "man page" < <(man_blocks)

# The README's list of options is held against the command table by the
# shell tests (Documents.TheReadmesListOfOptionsIsTheTables).

echo "$PASSES passed, $FAILS failed"
[ "$PASSES" -gt 0 ] || { echo "FAIL: no example found"; exit 1; }
[ "$FAILS" = 0 ]
