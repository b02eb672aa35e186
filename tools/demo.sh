#!/bin/sh
# Builds the programs, makes demo data and runs the door as a local ANSI
# session in this terminal. Extra arguments go to the door (e.g. --headless).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target wendle wendset
python3 tools/mkdemo.py build/demo >/dev/null
exec build/wendle --drive=C:build/demo/C build/demo/WENDLE.CFG LOCAL ANSI "$@"
