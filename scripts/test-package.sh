#!/usr/bin/env bash
# The Debian packages as a user meets them: builds them (lintian clean), validates their desktop
# entry, AppStream metainfo and systemd units, installs them, uses the installed programs as a
# fresh user that is not root, purges them and checks that nothing of them is left behind.
#   scripts/test-package.sh              builds the packages first
#   scripts/test-package.sh --built      tries the packages built last (build-deb/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
fail() { echo "test-package: $*" >&2; exit 1; }

if [ "${1:-}" != --built ]; then
  start=$(date +%s)
  "$top/scripts/package.sh"
  echo "test-package: the packages took $(($(date +%s) - start)) s to build and check"
fi
debs=$top/build-deb

work=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-package.XXXXXX")
user=vandrel-pkg-$$
desktop_pid=
cleanup() {
  [ -n "$desktop_pid" ] && "${sudo_cmd[@]}" kill "$desktop_pid" 2>/dev/null || true
  if id "$user" >/dev/null 2>&1; then "${sudo_cmd[@]}" userdel -r "$user" 2>/dev/null || true; fi
  if dpkg-query -W -f='${Status}' vandrel-check 2>/dev/null | grep -q installed; then
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vandrel vandrel-check >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- what the desktop and the software centre read --------------------------------------------
dpkg-deb -x "$debs"/vandrel_*.deb "$work/unpacked"
dpkg-deb -x "$debs"/vandrel-check_*.deb "$work/unpacked"
desktop-file-validate "$work/unpacked/usr/share/applications/vandrel.desktop"
# --no-net: the screenshots' addresses are not fetched.
appstreamcli validate --pedantic --no-net "$work"/unpacked/usr/share/metainfo/*.metainfo.xml

# The server package must run where no desktop libraries are installed.
for binary in "$work/unpacked/usr/bin/vandrel-check" "$work"/unpacked/usr/lib/*/vandrel/libVandrelProcess.so; do
  if readelf -d "$binary" | grep NEEDED | grep -Eq 'Qt6(Widgets|Gui)'; then
    fail "$binary needs the Qt desktop libraries"
  fi
done

# --- install -------------------------------------------------------------------------------------
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
  "$debs"/vandrel_*.deb "$debs"/vandrel-check_*.deb
installed_files=$(dpkg -L vandrel vandrel-check)
systemd-analyze verify /usr/lib/systemd/user/vandrel-check.service /usr/lib/systemd/user/vandrel-check.timer

# Every installed path a man page names exists.
for page in vandrel vandrel-check; do
  for path in $(MANWIDTH=500 LC_ALL=C man -P cat "$page" 2>/dev/null | col -b |
                grep -o '/usr/[A-Za-z0-9_./+-]*' | sed 's/[.]$//' | sort -u); do
    [ -e "$path" ] || fail "man page $page names $path, which the packages did not install"
  done
done

"${sudo_cmd[@]}" useradd --create-home --shell /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
as_user() { "${sudo_cmd[@]}" runuser -u "$user" -- env -i HOME="$home" USER="$user" PATH=/usr/bin:/bin "$@"; }

as_user vandrel-check --help | grep -q '^Usage: vandrel-check \[FOLDER\]' || fail "vandrel-check --help"

# The desktop program's first start makes the user's program folder from the shipped files; the
# data-source file it writes once its engine is loaded shows that the start got that far.
folder=$home/.local/share/Vandrel/Vandrel
desktop_pid=$(as_user bash -c 'QT_QPA_PLATFORM=offscreen vandrel >"$HOME/desktop.log" 2>&1 & echo $!')
for _ in $(seq 1 300); do
  "${sudo_cmd[@]}" test -f "$folder/Settings.dsn" && break
  "${sudo_cmd[@]}" kill -0 "$desktop_pid" 2>/dev/null || { "${sudo_cmd[@]}" cat "$home/desktop.log" >&2; fail "vandrel ended at start"; }
  sleep 0.2
done
"${sudo_cmd[@]}" kill -0 "$desktop_pid" 2>/dev/null || fail "vandrel ended at start"
"${sudo_cmd[@]}" kill "$desktop_pid"
desktop_pid=
for file in SettingsDB.mdb BounceDB.mdb Email.mdb vandrel.ini oauth-providers.json HelpFiles/help.index.htm Settings.dsn; do
  "${sudo_cmd[@]}" test -f "$folder/$file" || fail "the first start did not make $folder/$file"
done
[ "$("${sudo_cmd[@]}" stat -c %a "$folder")" = 700 ] || fail "$folder is not the user's alone"

# The timer's service, as its unit runs it (no user manager runs here): the exit status must be
# one the unit counts as success.
exec_start=$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/user/vandrel-check.service)
success=$(sed -n 's/^SuccessExitStatus=//p' /usr/lib/systemd/user/vandrel-check.service)
code=0
as_user $exec_start >"$work/service.out" 2>&1 || code=$?
cat "$work/service.out"
[ "$code" -eq 0 ] || [[ " $success " == *" $code "* ]] || fail "the service's run ended with $code"
grep -Eq 'No account is switched on|Finished Checking Mail' "$work/service.out" || fail "the service's run did not finish"
# ... on the folder the desktop program made, not on one of its own.
others=$("${sudo_cmd[@]}" find "$home/.local/share/Vandrel" -mindepth 1 -maxdepth 1 ! -name Vandrel)
[ -z "$others" ] || fail "vandrel-check made another program folder: $others"

# A check of a real Dovecot mailbox by the installed vandrel-check.
as_user bash "$top/scripts/demo.sh" --installed --headless --keep "$home/demo-kept" | tee "$work/demo.out"
grep -q 'Finished Checking Mail$' "$work/demo.out" || fail "the installed vandrel-check did not finish its check"
account_db=$("${sudo_cmd[@]}" find "$home/demo-kept" -maxdepth 1 -name 'Account*.mdb' | head -n1)
[ -n "$account_db" ] || fail "the demo's account has no database"
addresses=$("${sudo_cmd[@]}" sqlite3 "$account_db" 'SELECT COUNT(*) FROM tblAddresses')
[ "$addresses" -gt 0 ] || fail "the installed vandrel-check stored no bounced address"
echo "test-package: the installed vandrel-check stored $addresses bounced addresses"

# --- purge ---------------------------------------------------------------------------------------
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vandrel vandrel-check
left=()
while IFS= read -r path; do
  # Folders the packages share with others (/usr/bin, the icon theme) stay.
  if [ -e "$path" ] && ! [ -d "$path" ]; then left+=("$path"); fi
done <<<"$installed_files"
for folder_of_ours in /usr/share/vandrel /usr/lib/*/vandrel /etc/vandrel; do
  [ -e "$folder_of_ours" ] && left+=("$folder_of_ours")
done
[ ${#left[@]} -eq 0 ] || fail "left after purge: ${left[*]}"
"${sudo_cmd[@]}" test -f "$folder/SettingsDB.mdb" || fail "the purge removed the user's own data"
echo "test-package: installed, used and purged cleanly"
