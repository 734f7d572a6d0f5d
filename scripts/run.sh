#!/usr/bin/env bash
# Installs what is missing, builds, registers the desktop entry and icons for this user, and
# starts Vandrel.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
"$top/scripts/install-desktop.sh" "$top/build/bin/Vandrel"
exec "$top/build/bin/Vandrel"
