#!/usr/bin/env bash
# After `make test`: the tests that skipped, each with the reason it gave
# (most often a Debian package that is missing), read from CTest's log.
#   skip_reasons.sh BUILD/Testing/Temporary/LastTest.log
log=${1:?usage: skip_reasons.sh LASTTEST_LOG}
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; next }
  /^Output:$/ { out = 1; getline; next }
  /^<end of output>$/ { out = 0; next }
  !out { next }
  # A script that skips says so first (SKIP:, skip:, NAME: skipped: ...);
  # a GoogleTest case gives its reason on the line after ": Skipped".
  /^(SKIP|skip)[: ]|: skipped: / { reasons[++n] = name ": " $0; next }
  after_skip { reasons[++n] = name ": " $0; after_skip = 0; next }
  /: Skipped$/ { after_skip = 1 }
  END {
    if (n == 0) exit
    print "Skipped, and why:"
    for (i = 1; i <= n; ++i) print "  " reasons[i]
  }' "$log"
