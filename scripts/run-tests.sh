#!/usr/bin/env bash
# Builds everything and runs every test. The bridge's tests need real databases:
# local PostgreSQL and MariaDB servers are started for the run and stopped after.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
if [ -x "$root/scripts/testDatabases.sh" ]; then
  trap '"$root/scripts/testDatabases.sh" stop' EXIT
  eval "$("$root/scripts/testDatabases.sh" start)"
fi
cd "$root/build"
ctest --output-on-failure --timeout 300 -j "$(nproc)" "$@"
