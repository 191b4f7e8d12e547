#!/usr/bin/env bash
# Builds and starts the desktop app (it starts the database bridge beside itself).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting with Qt's offscreen platform (no window will be visible)."
  export QT_QPA_PLATFORM=offscreen
fi
exec "$root/build/bin/tuvek_poc" "$@"
