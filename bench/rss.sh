#!/bin/sh
# Peak memory of the real door for history files of 1,000 and 1,000,000
# records: a local ANSI session, headless, that scans both files at start-up
# and ends at its inactivity timeout (faketime makes that quick). Address
# space randomisation is off so that the two runs lay out memory alike.
#
# Usage: bench/rss.sh [BUILD_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d /tmp/wendle-rss-XXXXXX)
trap 'rm -rf "$work"' EXIT
for n in 1000 1000000; do
  python3 "$root/tools/mkdemo.py" "$work/d$n" --records $n >/dev/null
  kb=$(setarch "$(uname -m)" -R /usr/bin/time -f %M faketime -f "+0 x200" \
    "$build/wendle" --headless --drive=C:"$work/d$n/C" "$work/d$n/WENDLE.CFG" LOCAL ANSI \
    </dev/null 2>&1 >/dev/null | tail -1)
  echo "records=$n peak_rss_kb=$kb"
done
