#!/bin/sh
# Builds everything (warnings are errors) and runs all tests, installing the
# Debian packages they need first, when missing.
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDLE_WERROR=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j2
