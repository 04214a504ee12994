#!/bin/bash
# Builds a Release build in build-release and times the programs of bench/programs:
# twwinrun on the image MAKE writes, twbas32 compiling and running the source, and
# lua5.4 on the twin .lua when it is installed. Prints milliseconds per unit of work
# (a program's time divided by its reps) and twwinrun / lua5.4.
#
#   scripts/bench.sh [program ...]     RUNS=5 takes the best of five runs (default 3)
#   PROGRAMS=dir LUA=dir scripts/bench.sh  other .bas programs and their .lua twins
#
# Each program prints one checksum line; the twins must print the same line.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${RUNS:-3}
sh "$ROOT/scripts/deps.sh"
launcher=""
command -v ccache >/dev/null 2>&1 && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
cmake -S "$ROOT" -B "$ROOT/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release $launcher >/dev/null
cmake --build "$ROOT/build-release" --target twbas32 twwinrun stub >/dev/null
BIN=$ROOT/build-release/bin

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
PROGRAMS=$(cd "${PROGRAMS:-$ROOT/bench/programs}" && pwd)
LUA=$(cd "${LUA:-$PROGRAMS}" && pwd)
programs=${*:-$(cd "$PROGRAMS" && ls *.bas | sed 's/\.bas$//')}

# reps of a source: the number on its first "reps" assignment.
reps_of() { sed -n 's/^ *\(local \)\{0,1\}reps&\{0,1\} *= *\([0-9][0-9]*\).*/\2/p' "$1" | head -n 1; }

# Best wall time of RUNS runs in milliseconds; the output must equal $expect.
best_ms() {
  best=""
  for _ in $(seq "$RUNS"); do
    start=$(date +%s%N)
    out=$("$@" 2>&1) || { echo "FAIL"; return; }
    stop=$(date +%s%N)
    [ "$out" = "$expect" ] || { echo "FAIL"; return; }
    ms=$(( (stop - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}
per_unit() { if [ "$1" = FAIL ]; then echo FAIL; else awk -v t="$1" -v n="$2" 'BEGIN { printf "%.3f", t / n }'; fi; }

printf '| program | twwinrun ms/unit | twbas32 ms/unit | lua5.4 ms/unit | twwinrun / lua5.4 |\n'
printf '|---|---:|---:|---:|---:|\n'
for p in $programs; do
  cp "$PROGRAMS/$p.bas" .
  expect=$("$BIN/twbas32" "$p.bas" 2>&1)
  printf 'MAKE %s.bas FOR NULL\nEXIT\n' "$p" | "$BIN/twbas32" >/dev/null 2>&1
  image=$(echo "$p" | tr '[:lower:]' '[:upper:]').TVM
  n=$(reps_of "$p.bas")
  run=$(per_unit "$(best_ms "$BIN/twwinrun" "$image")" "$n")
  compile=$(per_unit "$(best_ms "$BIN/twbas32" "$p.bas")" "$n")
  lua="-"
  ratio="-"
  if command -v lua5.4 >/dev/null 2>&1 && [ -f "$LUA/$p.lua" ]; then
    lua=$(per_unit "$(best_ms lua5.4 "$LUA/$p.lua")" "$(reps_of "$LUA/$p.lua")")
    if [ "$lua" != FAIL ] && [ "$run" != FAIL ]; then
      ratio=$(awk -v a="$run" -v b="$lua" 'BEGIN { printf "%.2f", a / b }')
    fi
  fi
  printf '| %s | %s | %s | %s | %s |\n' "$p" "$run" "$compile" "$lua" "$ratio"
done
