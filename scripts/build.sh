#!/usr/bin/env bash
# Configures and builds into ./build; the program folder is ./build/bin. Builds with Ninja and
# ccache where they are installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if command -v ninja >/dev/null; then
  options+=(-G Ninja)
  # A build folder keeps the generator it was made with: one made with make is made anew
  # (ccache still has its objects).
  if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt"; then
    echo "Making $build anew for Ninja"
    rm -rf "$build"
  fi
fi
if command -v ccache >/dev/null; then
  options+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$build" "${options[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
