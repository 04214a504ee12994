#!/bin/sh
# Builds the three programs (not the tests or benchmarks) and runs the sample program.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target twbas32 twwinrun stub
build/bin/twbas32 examples/hello.bas
