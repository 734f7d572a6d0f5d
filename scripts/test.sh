#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite, then builds, installs and tries
# the Debian packages, then a short run of every fuzz target (built separately with clang).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
(cd "$top/build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2)

# The Debian packages: built, checked, installed, used as a fresh user, purged.
"$top/scripts/test-package.sh"

cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVANDREL_FUZZ=ON >/dev/null
targets=$(cmake --build "$top/build-fuzz" --target help)
if grep -q '^\.\.\. fuzzers$' <<<"$targets"; then
  cmake --build "$top/build-fuzz" -j"$(nproc)" --target fuzzers
  (cd "$top/build-fuzz" && ctest --output-on-failure -L fuzz)
fi
