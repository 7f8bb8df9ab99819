#!/usr/bin/env bash
# Builds the fuzz targets with clang in their own build folder and runs each
# for the given number of seconds from a seed corpus written now; any finding
# fails (non-zero exit). Without clang or its fuzzer runtime it says so in
# one line and succeeds, so that a machine without them can still run CI.
#   fuzz/run.sh BUILD_DIR SECONDS [JOBS]
# With JOBS above 1 each target runs in that many worker processes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-60}
jobs=${3:-1}

probe=$(mktemp -d)
scratch=""
trap 'rm -rf "$probe" ${scratch:+"$scratch"}' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/p.cpp"
if ! command -v clang++ >/dev/null 2>&1; then
  echo "make fuzz: skipped, clang++ is missing (Debian packages clang and libclang-rt-14-dev)"
  exit 0
fi
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
  echo "make fuzz: skipped, clang's fuzzer runtime is missing (Debian package libclang-rt-14-dev)"
  exit 0
fi

[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DTVX_FUZZ=ON -DTVX_WERROR=ON -DTVX_E2E=OFF
cmake --build "$build" --target fuzz_targets

# The session target works in a scratch folder of its own, so every path it
# is given is absolute.
build=$(cd "$build" && pwd)
mkdir -p "$build/seeds/editor_session" "$build/seeds/state_file" "$build/seeds/config_text" "$build/findings"
"$build/fuzz/fuzz_seeds" "$build/seeds/editor_session" "$build/seeds/state_file" "$build/seeds/config_text"

# The targets' scratch folders, on tmpfs where there is one; removed at the
# end even when a worker aborted or was stopped before it could clean up.
scratch=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo /tmp )/tvx-fuzz.XXXXXX")
export TVX_FUZZ_SCRATCH="$scratch"

status=0
for target in editor_session state_file config_text; do
  corpus="$build/corpus/$target"
  seeds="$build/seeds/$target"
  findings="$build/findings"
  mkdir -p "$corpus"
  parallel=()
  [ "$jobs" -gt 1 ] && parallel=(-fork="$jobs")
  common=(-max_len=4096 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$findings/$target-")
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # The workers of -fork drop seeds that crash without a word, so every seed
  # and every input kept from earlier runs is replayed once on its own first.
  echo "== fuzz_$target: replaying the corpus =="
  if ! "$build/fuzz/fuzz_$target" -runs=0 "${common[@]}" "$corpus" "$seeds"; then
    echo "fuzz_$target: finding in $findings (replay: $build/fuzz/fuzz_$target FILE)"
    status=1
    continue
  fi
  echo "== fuzz_$target for ${seconds}s in $jobs process(es) =="
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 "${parallel[@]}" "${common[@]}" \
      "$corpus" "$seeds"; then
    echo "fuzz_$target: finding in $findings (replay: $build/fuzz/fuzz_$target FILE)"
    status=1
  fi
done
exit $status
