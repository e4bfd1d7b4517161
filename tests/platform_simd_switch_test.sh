#!/usr/bin/env bash
# The fast paths have one switch: platform/simd.h decides whether SSE2 is
# there and wanted (RANKELLE_HAVE_SSE2). No other C++ file asks __SSE2__
# itself, which would skip the RANKELLE_SIMD=OFF build's choice, and every
# file that tests RANKELLE_HAVE_SSE2 includes platform/simd.h, without which
# the test would quietly read as "no SSE2".
#
#   platform_simd_switch_test.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
failures=0

mapfile -t files < <(find . \( -path './build*' -o -path './.git' \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)

for file in "${files[@]}"; do
    [ "$file" = ./platform/simd.h ] && continue
    if grep -n '__SSE2__' "$file"; then
        echo "$file asks __SSE2__ itself; test RANKELLE_HAVE_SSE2 (platform/simd.h)"
        failures=$((failures + 1))
    fi
    if grep -q 'RANKELLE_HAVE_SSE2' "$file" &&
        ! grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"platform/simd.h"' "$file"; then
        echo "$file tests RANKELLE_HAVE_SSE2 without including platform/simd.h"
        failures=$((failures + 1))
    fi
done
[ "${#files[@]}" -gt 0 ] || { echo "no C++ files found under $1"; exit 1; }
[ "$failures" -eq 0 ] && echo "one switch for the fast paths"
[ "$failures" -eq 0 ]
