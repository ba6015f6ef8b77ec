#!/usr/bin/env bash
# Runs a command on a desktop keychain of its own, so that tests can use a real Secret Service
# without touching the user's session bus or keychain:
#   bash tools/keychain-session.sh unlocked COMMAND [ARG...]
#       a private D-Bus session bus with gnome-keyring on it, its login keyring created in a
#       throw-away folder and unlocked with a throw-away password;
#   bash tools/keychain-session.sh missing COMMAND [ARG...]
#       the same private bus with no Secret Service at all.
# The bus starts nothing on demand (no prompt window, no second keyring daemon), and the bus, the
# daemon and their folder end with the command. The command finds the mode in CORVANTHE_KEYCHAIN
# and the private bus's address in CORVANTHE_KEYCHAIN_BUS. Where the session cannot be had (no
# dbus-run-session or gnome-keyring-daemon), the command runs without both variables: keychain
# tests then skip, and fail when CI is set.
set -euo pipefail

usage() { echo "usage: $0 unlocked|missing COMMAND [ARG...]" >&2; exit 2; }
[ $# -ge 2 ] || usage
mode=$1
shift
case "$mode" in unlocked|missing) ;; *) usage ;; esac

without_session() {
  echo "keychain-session: $1; running without a keychain session" >&2
  unset CORVANTHE_KEYCHAIN CORVANTHE_KEYCHAIN_BUS CORVANTHE_KEYCHAIN_FOLDER
  exec "$@"
}

if [ -z "${CORVANTHE_KEYCHAIN_FOLDER:-}" ]; then
  tools=(dbus-run-session dbus-send)
  [ "$mode" = missing ] || tools+=(gnome-keyring-daemon)
  for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null 2>&1 || without_session "$tool is not installed" "$@"
  done
  folder=$(mktemp -d "${TMPDIR:-/tmp}/corvanthe-keychain.XXXXXX")
  trap 'rm -rf "$folder"' EXIT
  cat >"$folder/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$folder</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  rc=0
  CORVANTHE_KEYCHAIN_FOLDER=$folder dbus-run-session --config-file="$folder/bus.conf" -- bash "$0" "$mode" "$@" || rc=$?
  exit "$rc"
fi

# Inside the private session.
folder=$CORVANTHE_KEYCHAIN_FOLDER
unset CORVANTHE_KEYCHAIN_FOLDER
daemon=
stop_daemon() {
  if [ -n "$daemon" ]; then
    kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
    daemon=
  fi
}
trap stop_daemon EXIT

has_secret_service() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}

if [ "$mode" = unlocked ]; then
  mkdir -m 700 "$folder/home" "$folder/run"
  # The keyring files live in the throw-away folder; the password opens nothing else.
  password="throw-away-$RANDOM$RANDOM$RANDOM"
  printf '%s' "$password" | env HOME="$folder/home" XDG_DATA_HOME="$folder/home/data" \
    XDG_CONFIG_HOME="$folder/home/config" XDG_RUNTIME_DIR="$folder/run" \
    gnome-keyring-daemon --foreground --unlock --components=secrets --control-directory="$folder/run/keyring" \
    >"$folder/daemon.log" 2>&1 &
  daemon=$!
  for _ in $(seq 100); do
    has_secret_service && break
    sleep 0.1
  done
  if ! has_secret_service; then
    cat "$folder/daemon.log" >&2 || true
    stop_daemon
    without_session "gnome-keyring did not come up on the private bus" "$@"
  fi
fi

export CORVANTHE_KEYCHAIN=$mode CORVANTHE_KEYCHAIN_BUS=$DBUS_SESSION_BUS_ADDRESS
rc=0
"$@" || rc=$?
exit "$rc"
