#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs one of them until stopped:
#   scripts/fuzz.sh <target> [libFuzzer options...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: scripts/fuzz.sh <target> [options]}; shift
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVANDREL_FUZZ=ON >/dev/null
cmake --build "$top/build-fuzz" -j"$(nproc)" --target "$target"
bin=$(find "$top/build-fuzz/tests" -type f -name "$target" -perm -u+x | head -n1)
mkdir -p "$top/build-fuzz/corpus-$target"
# AddressSanitizer keeps freed memory in quarantine (256 MB by default) and a deep stack for each
# allocation: over a long run that, not the code, is what grows. A small quarantine still finds
# a use after free of the input just fuzzed. The harnesses keep their database connection open
# until the process ends, as the test runs do, so leaks at exit are not reported.
export ASAN_OPTIONS="quarantine_size_mb=16:malloc_context_size=8:detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
exec "$bin" -rss_limit_mb=1024 "$top/build-fuzz/corpus-$target" "$@"
