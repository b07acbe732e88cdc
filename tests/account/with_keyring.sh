#!/usr/bin/env bash
# Runs a command on a private D-Bus session with a gnome-keyring unlocked in
# a temporary HOME, so Secret Service tests never touch a real keyring. The
# temporary tree is given to the command as TAVU_KEYRING_HOME and removed
# afterwards.
set -euo pipefail

tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
export HOME="$tree/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$tree/run"
export TAVU_KEYRING_HOME="$tree"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

dbus-run-session -- bash -c '
  printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"
' with_keyring "$@"
