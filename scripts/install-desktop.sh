#!/usr/bin/env bash
# Puts Vandrel's desktop entry and icons where the user's desktop finds them
# (~/.local/share/applications and the hicolor icon theme), pointing at the built program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$top/build/bin/Vandrel}
data=${XDG_DATA_HOME:-$HOME/.local/share}

install -d "$data/applications" "$data/icons/hicolor/48x48/apps" \
  "$data/icons/hicolor/256x256/apps" "$data/icons/hicolor/scalable/apps"
sed "s|@VANDREL_EXEC@|$program|g" "$top/resources/vandrel.desktop.in" >"$data/applications/vandrel.desktop"
chmod 644 "$data/applications/vandrel.desktop"
install -m 644 "$top/resources/icons/vandrel-48.png" "$data/icons/hicolor/48x48/apps/vandrel.png"
install -m 644 "$top/resources/icons/vandrel-256.png" "$data/icons/hicolor/256x256/apps/vandrel.png"
install -m 644 "$top/resources/icons/vandrel.svg" "$data/icons/hicolor/scalable/apps/vandrel.svg"

# Refreshing the caches is a courtesy; desktops also rescan on their own.
command -v update-desktop-database >/dev/null && update-desktop-database -q "$data/applications" || true
command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$data/icons/hicolor" || true
exit 0
