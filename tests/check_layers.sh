#!/bin/sh
# The layer rules that a build would not catch: host/ includes nothing of ours,
# codegen includes no parser header, the lexer none above it, and the runtimes carry
# no compiler code.
# Usage: check_layers.sh SOURCE_DIR [COMPILER_LIBRARY RUNTIME...]
src=$1
shift
status=0

bad=$(grep -n '#include "' "$src"/host/*.cpp "$src"/host/*.h | grep -v '#include "host/')
if [ -n "$bad" ]; then
  echo "host/ must include only host/ headers:"; echo "$bad"; status=1
fi
bad=$(grep -n '#include "compiler/parser/' "$src"/compiler/codegen/* "$src"/compiler/lexer/*)
if [ -n "$bad" ]; then
  echo "the lexer and codegen must include no parser header:"; echo "$bad"; status=1
fi
bad=$(grep -n '#include "compiler/\(codegen\|linker\)/' "$src"/compiler/lexer/*)
if [ -n "$bad" ]; then
  echo "the lexer must include no codegen or linker header:"; echo "$bad"; status=1
fi

if [ $# -ge 2 ]; then
  library=$1
  shift
  compiler_symbols=$(mktemp)
  nm --defined-only "$library" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }' | sort -u > "$compiler_symbols"
  for program in "$@"; do
    found=$(nm --defined-only "$program" | awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }' | sort -u | comm -12 - "$compiler_symbols" | head -5)
    if [ -n "$found" ]; then
      echo "$program carries compiler symbols, e.g.:"; echo "$found"; status=1
    fi
  done
  rm -f "$compiler_symbols"
fi
exit $status
