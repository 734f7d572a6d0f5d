#!/usr/bin/env bash
# What a real check stores for a folder of bounces: the messages on a throw-away Dovecot, one run
# of vandrel-check, and the account's stored rows compared with the folder's expected.tsv
# (file, failed recipients in lower case comma-separated, ...).
#
#   bench/recognition/measure_stored.sh <folder>
#
# Prints the stored addresses that no message expects (wrong), the expected ones not stored
# (missed), the right ones, and the stored rows by class.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
folder=$(cd "${1:?usage: $0 <folder>}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-measure.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$top/scripts/demo.sh" --headless --messages "$folder" --keep "$work/folder" >"$work/run.log" 2>&1 || {
  cat "$work/run.log" >&2
  exit 1
}
grep -E '^The run took' "$work/run.log"

db=$work/folder/Account1.mdb
sqlite3 "$db" "Select lower(Email) from tblAddresses" | sort -u >"$work/stored"
awk -F'\t' '!/^#/ && NF >= 2 { n = split($2, r, ","); for (i = 1; i <= n; i++) if (r[i] != "") print tolower(r[i]) }' \
  "$folder/expected.tsv" | sort -u >"$work/expected"

right=$(comm -12 "$work/stored" "$work/expected" | wc -l)
wrong=$(comm -23 "$work/stored" "$work/expected" | wc -l)
missed=$(comm -13 "$work/stored" "$work/expected" | wc -l)
echo "stored addresses: $(wc -l <"$work/stored"), expected: $(wc -l <"$work/expected")"
echo "right $right, wrong $wrong, missed $missed"
comm -23 "$work/stored" "$work/expected" | sed 's/^/  wrong  /'
comm -13 "$work/stored" "$work/expected" | sed 's/^/  missed /'
echo "stored rows by class:"
sqlite3 "$db" "Select Coalesce(BounceClass, '(none)'), Count(*) from tblAddresses Group by 1 Order by 1" |
  sed 's/|/ /; s/^/  /'
