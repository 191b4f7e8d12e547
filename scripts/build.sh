#!/usr/bin/env bash
# Configures (once) and builds everything.
#   scripts/build.sh            into build/ (RelWithDebInfo)
#   scripts/build.sh sanitize   into build-sanitize/, under AddressSanitizer and UBSan
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
case "${1:-}" in
  "")
    dir="$root/build"
    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUVEK_WARNINGS_AS_ERRORS=ON)
    ;;
  sanitize)
    dir="$root/build-sanitize"
    # Line tables are enough for the reports and keep this second build quick;
    # the benchmarks are not run from it.
    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUVEK_WARNINGS_AS_ERRORS=ON -DTUVEK_SANITIZE=ON -DTUVEK_BUILD_BENCH=OFF
          "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
          "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG")
    ;;
  *)
    echo "usage: $0 [sanitize]" >&2
    exit 64
    ;;
esac
# Configured again when an older configuration lacks a setting made here.
if [ ! -f "$dir/build.ninja" ] || ! grep -q '^TUVEK_WARNINGS_AS_ERRORS:BOOL=ON' "$dir/CMakeCache.txt"; then
  cmake -S "$root" -B "$dir" -G Ninja "${args[@]}"
fi
cmake --build "$dir"
