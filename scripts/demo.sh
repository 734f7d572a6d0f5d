#!/usr/bin/env bash
# A demonstration without a mail server of your own: starts a throw-away Dovecot on loopback,
# fills its mailbox with the bounces of resources/demo, and starts Vandrel on a throw-away
# program folder with the account "Demo" pointing at that server. Press "Run Check Mail".
# Closing Vandrel stops the server and removes everything the demo made.
#
#   scripts/demo.sh              the desktop program
#   scripts/demo.sh --headless   one run of vandrel-check instead, timed
#   scripts/demo.sh --headless --messages DIR --keep FOLDER
#                                the messages of DIR (*.eml, *.txt) instead of the demo's, and the
#                                program folder copied to FOLDER after the run, to look at what
#                                was stored
#   scripts/demo.sh --installed  the installed programs (vandrel, vandrel-check on the PATH) on
#                                the shipped files of their installation, without building them;
#                                the build tree's demo-account helper must have been built
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=desktop
messages=$top/resources/demo
keep=
installed=
usage() { echo "usage: $0 [--installed] [--headless [--messages DIR] [--keep FOLDER]]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --installed) installed=yes ;;
    --headless) mode=headless ;;
    --messages) [ $# -ge 2 ] || usage; messages=$(cd "$2" && pwd); shift ;;
    --keep) [ $# -ge 2 ] || usage; keep=$2; shift ;;
    *) usage ;;
  esac
  shift
done
[ "$mode" = headless ] || { [ "$messages" = "$top/resources/demo" ] && [ -z "$keep" ]; } || usage

if [ -n "$installed" ]; then
  program=$(command -v vandrel-check) || { echo "vandrel-check is not installed" >&2; exit 1; }
  [ "$mode" = headless ] || program=$(command -v vandrel) || { echo "vandrel is not installed" >&2; exit 1; }
  shipped=$(dirname "$program")/../share/vandrel
  [ -x "$top/build/tools/vandrel-demo-account" ] || { echo "build the tree first: scripts/build.sh" >&2; exit 1; }
else
  "$top/scripts/install-deps.sh"
  "$top/scripts/build.sh"
  bin=$top/build/bin
fi

# Only one Vandrel runs per user: a running one would make the demo's end at once. Its lock
# file (first line: the process id) is in the user's runtime folder or the temporary folder.
if [ "$mode" = desktop ]; then
  for lock in "${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -un)}/Vandrel-$(id -u).lock" "/tmp/Vandrel-$(id -u).lock"; do
    if [ -f "$lock" ] && kill -0 "$(head -n1 "$lock" 2>/dev/null)" 2>/dev/null; then
      echo "Vandrel is already running; close it and start the demo again." >&2
      exit 1
    fi
  done
fi

demo=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-demo.XXXXXX")
dovecot_pid=
stop_demo() {
  if [ -n "$dovecot_pid" ]; then
    kill "$dovecot_pid" 2>/dev/null || true
    wait "$dovecot_pid" 2>/dev/null || true
  fi
  rm -rf "$demo"
}
trap stop_demo EXIT
trap 'exit 130' INT TERM

# --- the mail server -----------------------------------------------------------------------
server=$demo/server
mkdir -p "$server/run" "$server/home" "$server/Maildir/new" "$server/Maildir/cur" "$server/Maildir/tmp"
dovecot=$(command -v dovecot || echo /usr/sbin/dovecot)
[ -x "$dovecot" ] || { echo "dovecot is not installed (Debian packages dovecot-core, dovecot-pop3d)" >&2; exit 1; }

# A free loopback port below 32768: Vandrel keeps the POP3 port as a 16-bit setting.
port=20110
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
  port=$((port + 1))
done

login=demo
password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
if [ "$(id -u)" -eq 0 ]; then
  # Dovecot does not deliver mail as root: the mailbox belongs to nobody.
  mail_user=nobody
  internal_user=$(getent passwd dovecot >/dev/null && echo dovecot || echo nobody)
  login_user=$(getent passwd dovenull >/dev/null && echo dovenull || echo nobody)
  chmod 755 "$demo" "$server"
else
  mail_user=$(id -un)
  internal_user=$mail_user
  login_user=$mail_user
fi
mail_uid=$(id -u "$mail_user")
mail_gid=$(id -g "$mail_user")
internal_group=$(id -gn "$internal_user")

# In the order of their names, one second apart, so the server lists them in that order.
serial=0
for message in "$messages"/*.eml "$messages"/*.txt; do
  [ -f "$message" ] || continue
  serial=$((serial + 1))
  cp "$message" "$server/Maildir/new/$((1700000000 + serial)).M$serial.vandrel-demo"
done
[ "$(id -u)" -eq 0 ] && chown -R "$mail_uid:$mail_gid" "$server/Maildir" "$server/home"

echo "$login:{PLAIN}$password:$mail_uid:$mail_gid::$server/home::" >"$server/passwd"
chmod 644 "$server/passwd"
cat >"$server/dovecot.conf" <<EOF
base_dir = $server/run
state_dir = $server/run/state
instance_name = vandrel-demo-$port
log_path = $server/dovecot.log
protocols = pop3
listen = 127.0.0.1
default_internal_user = $internal_user
default_internal_group = $internal_group
default_login_user = $login_user
first_valid_uid = $mail_uid
first_valid_gid = 0
disable_plaintext_auth = no
auth_mechanisms = plain
ssl = no
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $server/passwd
}
userdb {
  driver = passwd-file
  args = username_format=%u $server/passwd
}
mail_location = maildir:$server/Maildir:INDEX=MEMORY
service pop3-login {
  chroot =
  inet_listener pop3 {
    address = 127.0.0.1
    port = $port
  }
  inet_listener pop3s {
    port = 0
  }
}
service anvil {
  chroot =
}
EOF
"$dovecot" -F -c "$server/dovecot.conf" &
dovecot_pid=$!
for _ in $(seq 1 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port" && head -c 3 <&3 | grep -q '+OK') 2>/dev/null; then
    break
  fi
  kill -0 "$dovecot_pid" 2>/dev/null || { cat "$server/dovecot.log" >&2 2>/dev/null; exit 1; }
  sleep 0.1
done

# --- the program folder ----------------------------------------------------------------------
# The program runs from its own folder, so the demo runs a copy of it on fresh databases.
folder=$demo/Vandrel
if [ -n "$installed" ]; then
  # An installed program's folder is the per-user one, here the demo's own.
  export XDG_DATA_HOME=$demo/data
  folder=$XDG_DATA_HOME/Vandrel/Vandrel
  mkdir -p "$folder"
  cp -r "$shipped"/. "$folder/"
  chmod -R u+w "$folder"
else
  mkdir -p "$folder"
  cp "$bin/Vandrel" "$bin/vandrel-check" "$bin/libVandrelProcess.so" "$folder/"
  program=$folder/vandrel-check
  [ "$mode" = headless ] || program=$folder/Vandrel
  for db in SettingsDB BounceDB Email; do
    sqlite3 -bail "$folder/$db.mdb" <"$top/resources/schema/$db.sql"
  done
  cp "$top/resources/vandrel.ini" "$top/resources/oauth-providers.json" "$folder/"
  cp -r "$top/resources/HelpFiles" "$folder/"
fi
"$top/build/tools/vandrel-demo-account" "$folder" Demo bounces@shop.example.com "$port" "$login" "$password"

echo "Demo: Dovecot on 127.0.0.1:$port with $serial messages; program folder $folder"
if [ "$mode" = headless ]; then
  start=$(date +%s.%N)
  "$program" "$folder" || true
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "The run took %.2f s\n", e - s }'
  if [ -n "$keep" ]; then
    mkdir -p "$keep"
    cp -r "$folder"/. "$keep"/
  fi
else
  echo 'Press "Run Check Mail" to check the Demo account. Closing Vandrel ends the demo.'
  "$program"
fi
