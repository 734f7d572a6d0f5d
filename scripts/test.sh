#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" -DVANDREL_FUZZ=ON
cd "$top/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2
