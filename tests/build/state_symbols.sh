#!/usr/bin/env bash
# Every mutable variable of the program that outlives a call is a module's
# state struct (reset by reset_program_state) or one of the few named
# exceptions of state_symbols.allowed. A new global shows up here, so that
# the reset cannot silently miss it.
#   state_symbols.sh LIBRARY ALLOWED
set -euo pipefail
lib=$1
allowed=$2
command -v objdump >/dev/null || { echo "SKIP: objdump (binutils) is not installed"; exit 77; }

# Objects in writable data (.bss, .data and their per-symbol sections), not
# the read-only-after-relocation tables (.data.rel.ro) nor compiler helpers.
found=$(objdump -t -C "$lib" 2>/dev/null | awk -F'\t' '
  {
    split($1, head, " ");
    section = head[length(head)];
    if (head[length(head) - 1] != "O") next;
    if (section !~ /^\.(bss|data|tbss|tdata)(\.|$)/ || section ~ /\.rel\.ro/) next;
    name = $2; sub(/^[0-9a-f]+ +/, "", name); sub(/^\.hidden +/, "", name);
    # An ABI tag (clang writes "g[abi:cxx11]" where gcc writes "g") names no other variable.
    gsub(/\[abi:[A-Za-z0-9_]+\]/, "", name);
    # Compiler and sanitizer bookkeeping (__odr_asan..., __sancov...) is no state of ours.
    if (name ~ /^(guard variable|DW\.ref|typeinfo|vtable|__)/) next;
    print name
  }' | sort -u)

expected=$(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$allowed" | sort -u)
extra=$(comm -23 <(printf '%s\n' "$found") <(printf '%s\n' "$expected"))
gone=$(comm -13 <(printf '%s\n' "$found") <(printf '%s\n' "$expected"))
status=0
if [ -n "$extra" ]; then
  echo "Mutable variables outside the state structs (make them members of their module's state, or name the exception in $(basename "$allowed")):"
  printf '%s\n' "$extra" | sed 's/^/  /'
  status=1
fi
# An optimising build may fold a listed variable away; a listed name that no
# build has any more is worth taking off the list, but is no fault.
if [ -n "$gone" ]; then
  echo "Listed in $(basename "$allowed") but not in this build of the library (gone, or optimised away):"
  printf '%s\n' "$gone" | sed 's/^/  /'
fi
[ $status -eq 0 ] && echo "$(printf '%s\n' "$found" | wc -l) state variables, each a state struct or a named exception"
exit $status
