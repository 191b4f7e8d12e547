#!/usr/bin/env bash
# Builds everything and runs every test, twice: the ordinary build, then the
# same tests built under AddressSanitizer and UBSan. The bridge's tests need
# real databases: local PostgreSQL and MariaDB servers are started for the run
# and stopped after.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
"$root/scripts/build.sh" sanitize
if [ -x "$root/scripts/testDatabases.sh" ]; then
  trap '"$root/scripts/testDatabases.sh" stop' EXIT
  eval "$("$root/scripts/testDatabases.sh" start)"
fi
jobs=$(nproc)
echo "== tests (build/)"
(cd "$root/build" && ctest --output-on-failure --timeout 300 -j "$jobs" "$@")
echo "== tests under AddressSanitizer and UBSan (build-sanitize/)"
# Leak checks on: every service's work ends at stop, and the test mains run
# what a test left on the event loop before they exit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$root/build-sanitize" && ctest --output-on-failure --timeout 600 -j "$jobs" "$@")
