#!/usr/bin/env bash
# Draws the main window with two accounts under Xvfb into docs/main-window.png.
# scripts/screenshot.sh [build folder] [picture name in docs/] [menu item to open] [smallest|shutting-down|check-run|admin|export]
# A check run of the demo's bounces on a throw-away Dovecot:
#   scripts/screenshot.sh build check-run.png "" check-run
# The same run on an account that has collected bounces before, its list paged:
#   scripts/screenshot.sh build admin-screen.png "" admin
# The export frame of that account:
#   scripts/screenshot.sh build export-frame.png "" export
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
picture=$top/docs/${2:-main-window.png}
cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target vandrel_screenshot VandrelResources VandrelProcess
xvfb-run -a -s "-screen 0 1280x900x24 -dpi 96" \
  "$build/tests/desktop/vandrel_screenshot" "$picture" "${@:3}"
echo "$picture"
