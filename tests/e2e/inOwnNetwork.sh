#!/usr/bin/env bash
# Runs a program in a network namespace of its own with only loopback up, so the
# app's fixed ports are free whatever else runs on this machine. Where namespaces
# cannot be made (no privilege), it runs the program as it is.
set -euo pipefail
if unshare --net true 2>/dev/null; then
  exec unshare --net -- bash -c 'ip link set lo up && exec "$@"' inOwnNetwork "$@"
fi
echo "inOwnNetwork: no network namespace here; running on the host's network" >&2
exec "$@"
