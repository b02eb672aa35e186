#!/bin/sh
# The start-up scan of the history files against reading the same files with
# cat, for 1,000 and 1,000,000 records (half in each file), with the peak
# memory of both and the bytes that the spinner and the bar send the caller.
# raw_s is the same files read with plain read() calls of one 64-record block
# (6,528 bytes) each, the requests the scan makes, and nothing else.
#
# Usage: bench/scan.sh [BUILD_DIR]   (default: build; the libraries are built there)
# Results are written to standard output; bench/README.md holds the last ones.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d /tmp/wendle-scan-XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target wendle_core shared_core host_platform host_testmachine >/dev/null
g++ -std=c++20 -O2 -I"$root" "$root/bench/scan.cpp" -o "$work/scan" \
  -Wl,--start-group "$build/libhost_testmachine.a" "$build/libwendle_core.a" \
  "$build/libshared_core.a" "$build/libhost_platform.a" -Wl,--end-group -lpthread

peak_kb() {  # peak RSS of a command, in KB
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}

echo "records  mode   scan_s    raw_s     cat_s     scan_rss_kb  cat_rss_kb  sent_bytes  progress_bytes"
for n in 0 1000 1000000; do
  d="$work/d$n"
  python3 "$root/tools/mkdemo.py" "$d" --records $n >/dev/null
  files="$d/C/IM/INBOUND.HIS $d/C/IM/OUTBOUND.HIS"
  cat $files >/dev/null  # warm the page cache for both readers
  # cat: best of five.
  cat_s=$(python3 - "$d" <<'EOF'
import subprocess, sys, time
d = sys.argv[1]
files = [d + "/C/IM/INBOUND.HIS", d + "/C/IM/OUTBOUND.HIS"]
best = 1e9
for _ in range(5):
    t = time.perf_counter()
    subprocess.run(["cat"] + files, stdout=subprocess.DEVNULL, check=True)
    best = min(best, time.perf_counter() - t)
print("%.6f" % best)
EOF
)
  cat_rss=$(peak_kb cat $files)
  raw_s=$("$work/scan" "$d" --raw --repeat 5 | sed 's/.*seconds=\([^ ]*\).*/\1/')
  for mode in ansi plain; do
    flag=""
    [ $mode = plain ] && flag=--plain
    line=$("$work/scan" "$d" $flag --repeat 5)
    scan_s=$(echo "$line" | sed 's/.*seconds=\([^ ]*\).*/\1/')
    sent=$(echo "$line" | sed 's/.*sent=\([^ ]*\).*/\1/')
    scan_rss=$(peak_kb "$work/scan" "$d" $flag)
    if [ $n = 0 ]; then
      eval "base_$mode=$sent"
      progress=0
    else
      eval "base=\$base_$mode"
      progress=$((sent - base))
    fi
    printf "%-8s %-6s %-9s %-9s %-9s %-12s %-11s %-11s %s\n" \
      $n $mode $scan_s $raw_s $cat_s $scan_rss $cat_rss $sent $progress
  done
done
