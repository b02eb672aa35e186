#!/bin/sh
# Builds the programs, makes demo data and runs the door in this terminal
# (installing the Debian packages the build needs first, when missing):
#
#   tools/demo.sh [DOOR ARGS]              a local ANSI session (Q quits)
#   tools/demo.sh --telnet [PORT] [ARGS]   a caller's session on a telnet line on
#                                          127.0.0.1:PORT (default 2323); this
#                                          terminal shows the sysop's screen
#
# Other arguments go to the door (e.g. --headless).
set -eu
cd "$(dirname "$0")/.."
port=""
if [ "${1:-}" = "--telnet" ]; then
  shift
  port=2323
  case ${1:-} in
    '' | -*) ;;
    *[!0-9]*) echo "tools/demo.sh: bad port ${1} (want --telnet [PORT])" >&2; exit 1 ;;
    *) port=$1; shift ;;
  esac
fi
tools/deps.sh demo
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target wendle wendset
python3 tools/mkdemo.py build/demo >/dev/null
if [ -z "$port" ]; then
  exec build/wendle --drive=C:build/demo/C build/demo/WENDLE.CFG LOCAL ANSI "$@"
fi
echo
echo "Call the door from another terminal with:  telnet 127.0.0.1 $port"
echo "(the sysop's screen comes up here in 3 seconds; F5 sends the caller back)"
sleep 3
exec build/wendle --drive=C:build/demo/C build/demo/WENDLE.CFG \
  --com1=telnet-listen:127.0.0.1:"$port" --caller-charset=auto "$@"
