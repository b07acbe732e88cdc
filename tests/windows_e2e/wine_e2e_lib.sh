# Shared steps of the end-to-end runs of tavu_client.exe under Wine and an
# X server of the run's own. Sourced by the run scripts; every wait is for
# something the window, the program or a peer shows, bounded by a limit
# that only ends a run that is stuck.

set -euo pipefail

e2e_fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Skips the run (ctest's SKIP_RETURN_CODE) with the reason.
e2e_skip() {
  echo "SKIPPED: $*"
  exit 77
}

e2e_require_tools() {
  local tool
  for tool in Xvfb xdotool import convert wine; do
    command -v "$tool" >/dev/null || e2e_skip "$tool is not installed"
  done
}

# A folder of the run's own, removed at the end with every process the run
# started (by its id), and the Wine server of a prefix the run owns.
e2e_pids=()
e2e_owned_prefix=""
e2e_setup() {
  e2e_root="$(mktemp -d "${TMPDIR:-/tmp}/tavu-wine-e2e.XXXXXX")"
  trap e2e_cleanup EXIT
}
e2e_cleanup() {
  local pid
  for pid in "${e2e_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${e2e_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  # The prefix's server outlives the programs and writes its registry files
  # as it ends: removed under it, the folder may not be empty yet.
  if [ -n "$e2e_owned_prefix" ]; then
    WINEPREFIX="$e2e_owned_prefix" wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$e2e_owned_prefix" wineserver -w >/dev/null 2>&1 || true
  fi
  rm -rf "$e2e_root"
}

# A Wine prefix inside the run's folder, so no earlier run's state is seen.
e2e_own_wine_prefix() {
  wine_prefix="$e2e_root/wine"
  e2e_owned_prefix="$wine_prefix"
}

# Until `command` succeeds, at most `limit` seconds; polls every 0.2 s.
e2e_until() {
  local limit="$1"
  shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# An X server on the first free display, which it reports once it accepts
# clients.
e2e_start_x() {
  local fifo="$e2e_root/x-ready"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${1:-1280x1024x24}" -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
  e2e_pids+=("$!")
  local number
  read -r -t 20 number <"$fifo" || e2e_skip "Xvfb did not start"
  export DISPLAY=":$number"
}

# The Windows form of an absolute path on the build machine: Wine's Z: drive
# is the root folder.
e2e_win_path() {
  local p="$1"
  echo "Z:${p//\//\\}"
}

# The common start of a run: its folder, its X server, and player settings
# kept inside the folder so no run sees another's.
e2e_begin() {
  e2e_setup
  e2e_start_x 1280x1024x24
  export TAVU_PLAYER_SETTINGS_PATH
  TAVU_PLAYER_SETTINGS_PATH="$(e2e_win_path "$e2e_root/player-settings.json")"
}

# Starts the program under Wine with its output in $e2e_root/client.{out,err}.
e2e_start_client() {
  SDL_AUDIODRIVER=dummy "$wine_run" "$wine_prefix" "$client_exe" "$@" \
    >"$e2e_root/client.out" 2>"$e2e_root/client.err" &
  e2e_client_pid=$!
  e2e_pids+=("$e2e_client_pid")
}

e2e_client_running() { kill -0 "$e2e_client_pid" 2>/dev/null; }

# Waits at most `limit` seconds for the program to end; its exit status is
# then in e2e_status. (Not in a subshell: only this shell can wait for it.)
e2e_wait_client_exit() {
  local limit="$1"
  e2e_until "$limit" bash -c "! kill -0 $e2e_client_pid 2>/dev/null" || e2e_fail "the program did not end"
  e2e_status=0
  wait "$e2e_client_pid" || e2e_status=$?
}

# The id of the first visible window whose title matches the regular
# expression `pattern`.
e2e_window() {
  local id
  for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    echo "$id"
    return 0
  done
  return 1
}

# Captures the window into `png` and succeeds when it shows anything but one
# flat colour, and at least `colours` distinct colours.
e2e_capture_drawn() {
  local window="$1" png="$2" colours="${3:-2}"
  rm -f "$png"
  timeout -k 2 20 import -window "$window" "$png" 2>/dev/null || return 1
  local unique
  unique="$(convert "$png" -format '%k' info: 2>/dev/null || echo 0)"
  [ "${unique:-0}" -ge "$colours" ]
}

e2e_title() { xdotool getwindowname "$1" 2>/dev/null || true; }

# The number after `key=` in the window's title.
e2e_title_number() {
  e2e_title "$1" | sed -n "s/.* $2=\([0-9]*\) .*/\1/p"
}

e2e_show_output() {
  echo "--- program stdout" >&2
  cat "$e2e_root/client.out" >&2 || true
  echo "--- program stderr" >&2
  cat "$e2e_root/client.err" >&2 || true
}

# Keeps a capture where the build tree collects them, for a person to look at.
e2e_keep_capture() {
  mkdir -p "$capture_dir"
  cp "$1" "$capture_dir/$2"
  echo "capture: $capture_dir/$2"
}
