#!/bin/sh
# A program, stripped, must fit in its size budget: MAKE copies the stub in front of
# every program it makes.
# Usage: check_size.sh STRIP PROGRAM LIMIT_BYTES
stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
"$1" -o "$stripped" "$2" || exit 1
size=$(wc -c < "$stripped")
echo "$2 stripped: $size bytes (limit $3)"
[ "$size" -le "$3" ]
