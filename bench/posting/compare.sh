#!/usr/bin/env bash
# Builds this bench source at REV in a temporary work tree, builds it here,
# and runs both in alternating rounds:
#   bench/posting/compare.sh REV [--count 2000] [--rounds 5] [--folder DIR]
# BUILD names this tree's build folder (default: build). WORK=DIR puts the
# other tree and its build there and keeps them, for a quicker run again.
set -euo pipefail
rev=${1:?usage: $0 REV [postingBench options]}
shift
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD:-$root/build}
if [ -n "${WORK:-}" ]; then
  tmp=$WORK
  mkdir -p "$tmp"
else
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/postingCompare.XXXXXX")
  cleanup() {
    git -C "$root" worktree remove --force "$tmp/src" 2>/dev/null || true
    rm -rf "$tmp"
  }
  trap cleanup EXIT
fi

if [ -d "$tmp/src" ]; then
  git -C "$tmp/src" checkout --quiet --detach --force "$rev"
else
  git -C "$root" worktree add --quiet --detach "$tmp/src" "$rev"
fi
rm -rf "$tmp/src/bench/posting"
cp -r "$root/bench/posting" "$tmp/src/bench/posting"
# A tree whose bench folder lists its subfolders by hand gets this one added.
if ! grep -q 'tuvek_add_subfolders' "$tmp/src/bench/CMakeLists.txt"; then
  echo 'add_subdirectory(posting)' >>"$tmp/src/bench/CMakeLists.txt"
fi

# The same compilers and build type as this tree's build.
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null; }
type=$(cache CMAKE_BUILD_TYPE)
cc=$(cache CMAKE_C_COMPILER)
cxx=$(cache CMAKE_CXX_COMPILER)
args=(-DCMAKE_BUILD_TYPE="${type:-Release}")
[ -n "$cc" ] && args+=(-DCMAKE_C_COMPILER="$cc")
[ -n "$cxx" ] && args+=(-DCMAKE_CXX_COMPILER="$cxx")
cmake -S "$tmp/src" -B "$tmp/build" -G Ninja "${args[@]}" >"$tmp/configure.log"
cmake --build "$tmp/build" --target postingBench
cmake --build "$build" --target postingBench

"$build/bin/postingBench" --other "$tmp/build/bin/postingBench" "$@"
