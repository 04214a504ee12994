#!/bin/sh
# Builds the fuzz targets (clang, libFuzzer, ASan, UBSan) and runs each for SECONDS
# (default 60), one after the other. Seeds come from the golden programs and examples;
# each target keeps its corpus in build-fuzz/corpus/TARGET, and a finding is written to
# build-fuzz/findings/. The status is not 0 when a target finds a fault.
# FUZZ_TARGETS picks some of the targets; FUZZ_FLAGS adds libFuzzer options. A target's
# fuzz/TARGET.dict, when there is one, gives libFuzzer the words of its input language.
set -e
cd "$(dirname "$0")/.."
seconds=${1:-60}
root=$(pwd)
sh scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTW_FUZZ=ON >/dev/null
targets=${FUZZ_TARGETS:-"fuzz_image fuzz_compile fuzz_shell fuzz_numbers"}
cmake --build build-fuzz -j "$jobs" --target twbas32 $targets

seeds="$root/build-fuzz/seeds"
if [ ! -d "$seeds" ]; then
  mkdir -p "$seeds/fuzz_image" "$seeds/fuzz_compile" "$seeds/fuzz_shell" "$seeds/fuzz_numbers"
  for f in "$root"/tests/golden/*/*.bas "$root"/examples/*.bas; do
    cp "$f" "$seeds/fuzz_compile/"
  done
  # Images: each seed source made into a .TVM by the shell (those that compile).
  work=$(mktemp -d)
  n=0
  for f in "$seeds"/fuzz_compile/*.bas; do
    n=$((n + 1))
    cp "$f" "$work/P$n.BAS"
    (cd "$work" && printf 'MAKE P%s.BAS FOR NULL\n' "$n" | "$root/build-fuzz/bin/twbas32" >/dev/null 2>&1) || true
    [ -f "$work/P$n.TVM" ] && mv "$work/P$n.TVM" "$seeds/fuzz_image/$n.tvm"
  done
  rm -rf "$work"
  printf 'COMPILE P.BAS\nRUN\n' >"$seeds/fuzz_shell/run"
  printf 'MAKE P.BAS FOR NULL\nVERBOSE ON\nMAKE FOR NULL\nHELP\n' >"$seeds/fuzz_shell/make"
  printf 'RUN P.BAS extra\nEDITOR\nVERBOSE maybe\n? RUN\nEXIT\n' >"$seeds/fuzz_shell/errors"
  for t in '12' '-1.5E+300' '&HFFFFFFFF' '  .5D-3x' '1e400' '0.1000000000000000055511151231257827'; do
    printf '%s' "$t" >"$seeds/fuzz_numbers/$(printf '%s' "$t" | od -An -tx1 | tr -d ' \n')"
  done
  # PRINT USING: a DOUBLE (1.5, 1E10), how the three items are laid out, the format.
  printf '\000\000\000\000\000\000\370\077\000+##.##  $$#,###.##-  **$#.#^^^^' >"$seeds/fuzz_numbers/using_numbers"
  printf '\000\000\000\040\137\240\002\102\002##,.## \\  \\ _# & ! ###.###^^^^^' >"$seeds/fuzz_numbers/using_strings"
fi

status=0
out="$root/build-fuzz"
mkdir -p "$out/findings"
for t in $targets; do
  mkdir -p "$out/corpus/$t"
  echo "== $t for $seconds s"
  dict=
  [ -f "fuzz/$t.dict" ] && dict="-dict=$root/fuzz/$t.dict"
  # Whole paths: a target moves into a scratch folder of its own, as programs may write files.
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$out/bin/$t" -max_total_time="$seconds" -close_fd_mask=3 -timeout=20 -rss_limit_mb=4096 \
    -artifact_prefix="$out/findings/$t-" $dict $FUZZ_FLAGS \
    "$out/corpus/$t" "$seeds/$t" </dev/null || status=1
done
exit $status
