#!/bin/sh
# Builds the toolchain and runs the sample program with the compiler's RUN.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"
build/bin/twbas32 examples/hello.bas
