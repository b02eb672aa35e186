#!/bin/sh
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 20) on a
# copy of its seed corpus, one after the other: corpus/NAME beside the
# target's source (tests/formats for the file formats, tests/platform for the
# key decoder and telnet). A crash,
# a sanitizer report or a failed check stops the script with the target's
# name and the input that did it (in the work folder). The work folder keeps
# the grown corpora; the seed corpus in the tree is not changed.
#
#   tools/fuzz.sh [SECONDS] [BUILD_DIR]      CI: 20 s each; a long run: 600
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=${2:-build-fuzz}
CXX=${FUZZ_CXX:-clang++} cmake -S . -B "$build" -G Ninja -DWENDLE_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDLE_WERROR=ON >/dev/null
cmake --build "$build" -j2 >/dev/null
work="$build/fuzz-work"
mkdir -p "$work"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
for target in "$build"/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target" | sed 's/^fuzz_//')
  corpus="$work/$name"
  mkdir -p "$corpus" "$work/$name-crashes"
  for seeds in tests/formats/corpus/"$name" tests/platform/corpus/"$name"; do
    if [ -d "$seeds" ]; then cp -n "$seeds"/* "$corpus"/; fi
  done
  log="$work/$name.log"
  if ! "$target" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=1024 \
      -print_final_stats=1 -artifact_prefix="$work/$name-crashes/" "$corpus" >"$log" 2>&1; then
    echo "FAIL: fuzz target $name; see $log"
    tail -40 "$log"
    exit 1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo '?')
  echo "ok   $name: $runs runs in ${seconds} s, coverage $cov edges, corpus $(ls "$corpus" | wc -l) inputs"
done
