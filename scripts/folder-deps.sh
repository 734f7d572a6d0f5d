#!/usr/bin/env bash
# Prints which program folder includes headers of which other, from the #include "..." lines:
#   folder-deps.sh            every arrow "A -> B  (n)", n = include lines, then any circle
#   folder-deps.sh A B        the include lines of folder A that reach into folder B
# A folder is a top-level folder of the program (subfolders count as their top: engine/pop3 is
# engine); tests/, bench/ and tools/ stand outside and are left out. A bare name is resolved
# the way the build finds it: beside the including file first, then the one program header of
# that name. Exit status 1 when there is a circle.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

folders=()
for dir in */; do
  dir=${dir%/}
  case $dir in build|build-*|tests|bench|tools|resources|docs|scripts) continue ;; esac
  if find "$dir" -name '*.h' -o -name '*.cpp' | grep -q .; then folders+=("$dir"); fi
done

# One line per include: including folder, included folder, including file, included name.
edges() {
  find "${folders[@]}" \( -name '*.h' -o -name '*.cpp' \) -print | sort | awk '
    { files[NR] = $0; n = split($0, parts, "/"); base[parts[n]] = base[parts[n]] ? "?" : $0 }
    END {
      for (i = 1; i <= NR; ++i) {
        file = files[i]; dir = file; sub(/\/[^\/]*$/, "", dir)
        from = file; sub(/\/.*/, "", from)
        while ((getline line < file) > 0) {
          if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
          name = line; sub(/^[^"]*"/, "", name); sub(/".*/, "", name)
          target = ""
          if ((getline probe < (dir "/" name)) >= 0) { close(dir "/" name); target = dir "/" name }
          else if ((getline probe < name) >= 0) { close(name); target = name }
          else {
            n = split(name, parts, "/")
            if (base[parts[n]] != "" && base[parts[n]] != "?") target = base[parts[n]]
          }
          if (target == "") continue
          to = target; sub(/\/.*/, "", to)
          if (to != from) print from, to, file, name
        }
        close(file)
      }
    }'
}

if [ $# -eq 2 ]; then
  edges | awk -v a="$1" -v b="$2" '$1 == a && $2 == b { print $3 ": #include \"" $4 "\"" }'
  exit 0
fi

arrows=$(edges | awk '{ print $1, $2 }' | sort | uniq -c | awk '{ printf "%s -> %s  (%d)\n", $2, $3, $1 }')
echo "$arrows"
# Folders that reach each other, through any number of arrows, are one circle.
circles=$(echo "$arrows" | awk 'NF {
    r[$1, $3] = 1; node[$1]; node[$3]
  }
  END {
    for (k in node) for (i in node) for (j in node)
      if (r[i, k] && r[k, j]) r[i, j] = 1
    for (i in node) {
      if (done[i]) continue
      group = i
      for (j in node) if (j != i && r[i, j] && r[j, i]) { group = group ", " j; done[j] = 1 }
      if (group != i) print "circle: " group
    }
  }')
if [ -n "$circles" ]; then
  echo "$circles"
  exit 1
fi
echo "no circle"
