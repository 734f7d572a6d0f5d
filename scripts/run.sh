#!/usr/bin/env bash
# Installs what is missing, builds, registers the desktop entry and icons for this user, and
# starts Vandrel. With --demo: the demonstration of scripts/demo.sh instead (a throw-away
# mail server and program folder).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --demo ]; then
  shift
  exec "$top/scripts/demo.sh" "$@"
fi
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
"$top/scripts/install-desktop.sh" "$top/build/bin/Vandrel"
exec "$top/build/bin/Vandrel"
