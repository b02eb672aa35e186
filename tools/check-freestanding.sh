#!/bin/sh
# Compiles every file of the portable core for the 16-bit DOS target and
# checks that the objects need nothing but the platform's functions, the
# core's own symbols and memcpy/memset/memmove: no operator new, no C++
# runtime, no std:: symbols, no 64-bit division helpers.
set -eu
src=${1:-.}
out=${2:-build/freestanding}
mkdir -p "$out"
cxx=${CXX16:-g++}
nm=${NM16:-nm}
flags="-std=c++20 -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pie -Os -Wall -Wextra -Werror -fno-asynchronous-unwind-tables -fno-threadsafe-statics"

files=$(cd "$src" && ls common/*.cpp formats/*.cpp setup/*.cpp door/*.cpp door/reports/*.cpp doorio/*.cpp 2>/dev/null || true)
[ -n "$files" ] || { echo "no core sources found under $src"; exit 1; }
fail=0
for f in $files; do
  o="$out/$(echo "$f" | tr / _).o"
  if ! $cxx $flags -I"$src" -c "$src/$f" -o "$o"; then
    echo "FAIL: $f does not compile for the 16-bit target"
    fail=1
  fi
done
[ $fail = 0 ] || exit 1

# Symbols the core defines itself.
"$nm" -C --defined-only "$out"/*.o | awk 'NF>=3 {$1="";$2=""; sub(/^  /,""); print}' | sort -u > "$out/defined.txt"
# Declarations of the platform: names of the functions and variables in platform/*.h.
platform_names=$(grep -hoE '\b(Port(In|Out)|DisableInterrupts|EnableInterrupts|GetInterruptVector|SetInterruptVector|InterruptEntry|Bios[A-Za-z]+|Dos[A-Za-z]+|RunError|Crt[A-Za-z]+|CurrentAttr|PlugCallerLine|DoorInfoOverride|NoCarrierAdvice|DoorInfoIsFile|SerialService[A-Za-z]*|FarByte|ChosenLine)\b' "$src"/platform/*.h | sort -u | tr '\n' '|' | sed 's/|$//')

for o in "$out"/*.o; do
  "$nm" -C --undefined-only "$o" | sed 's/^ *U //' | while IFS= read -r sym; do
    case "$sym" in
      memcpy|memset|memmove) continue ;;
    esac
    if grep -qxF "$sym" "$out/defined.txt"; then continue; fi
    base=$(echo "$sym" | sed 's/(.*//')
    if echo "$base" | grep -qxE "($platform_names)"; then continue; fi
    echo "FAIL: $(basename "$o") needs $sym"
    echo x >> "$out/failures"
  done
done
if [ -f "$out/failures" ]; then rm -f "$out/failures"; exit 1; fi
echo "core is freestanding: $(echo $files | wc -w) files"
