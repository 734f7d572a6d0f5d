#!/usr/bin/env bash
# Builds the Debian packages vandrel and vandrel-check from a clean copy of this tree and checks
# them with lintian (no errors, no warnings). The packages end up in ./build-deb/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/build-deb
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

# The build dependencies as debian/control names them.
if ! (cd "$top" && dpkg-checkbuilddeps) 2>/dev/null; then
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq "$top"
fi
for tool in dpkg-buildpackage lintian; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

# A clean tree: the files git knows of (committed or not), nothing of any build. The path stays
# the same from build to build, so ccache finds the objects of the last one.
rm -rf "$out"
src=$out/src/vandrel
mkdir -p "$src"
(cd "$top" && git ls-files --cached --others --exclude-standard | while IFS= read -r file; do
  if [ -e "$file" ]; then cp --parents -- "$file" "$src"; fi
done)

(cd "$src" && dpkg-buildpackage -us -uc -b)
mv "$out"/src/*.deb "$out"/src/*.changes "$out"/src/*.buildinfo "$out"/
rm -rf "$out/src"

changes=$(ls "$out"/*.changes)
echo "lintian:"
lintian --fail-on error,warning --display-level '>=info' "$changes"
ls -l "$out"/*.deb
