#!/usr/bin/env bash
# Draws the main window with two accounts under Xvfb into docs/main-window.png.
# scripts/screenshot.sh [build folder] [picture name in docs/] [menu item to open] [smallest|shutting-down|check-run|admin|export|export-server|search|removal|tree-menu|trends|evidence|unrecognised|sign-in]
# A check run of the demo's bounces on a throw-away Dovecot:
#   scripts/screenshot.sh build check-run.png "" check-run
# The same run on an account that has collected bounces before, its list paged:
#   scripts/screenshot.sh build admin-screen.png "" admin
# The export frame of that account:
#   scripts/screenshot.sh build export-frame.png "" export
# The same frame set to a database server with its driver list; the address list searched and
# sorted; the account tree's context menu:
#   scripts/screenshot.sh build export-server.png "" export-server
#   scripts/screenshot.sh build address-search.png "" search
#   scripts/screenshot.sh build tree-menu.png "" tree-menu
# The address list with the removal rule's "Remove" column, sorted by it:
#   scripts/screenshot.sh build address-removal.png "" removal
# The trends window of an account with four weeks of archive:
#   scripts/screenshot.sh build trends-chart.png "" trends
# The archived bounces of an address, and the unrecognised mail of an account:
#   scripts/screenshot.sh build evidence-view.png "" evidence
#   scripts/screenshot.sh build unrecognised-mail.png "" unrecognised
# The mail-server frame of an account signed in with OAuth 2.0:
#   scripts/screenshot.sh build sign-in.png "" sign-in
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
picture=$top/docs/${2:-main-window.png}
cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target vandrel_screenshot VandrelResources VandrelProcess
xvfb-run -a -s "-screen 0 1600x1000x24 -dpi 96" \
  "$build/tests/desktop/vandrel_screenshot" "$picture" "${@:3}"
echo "$picture"
