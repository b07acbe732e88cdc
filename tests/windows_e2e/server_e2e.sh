#!/usr/bin/env bash
# tavu_client.exe flies against the Linux test game server over loopback:
# hello, authentication and join (the window's title names the session),
# the session's updates (its tick advances), a spawn, engine and throttle
# inputs the server applies, and a quit by closing the window that the
# server sees as the client's orderly "client shutdown".
#   server_e2e.sh WINE-RUN WINE-PREFIX CLIENT.EXE GAME-SERVER CAPTURE-FOLDER
source "$(dirname "${BASH_SOURCE[0]}")/wine_e2e_lib.sh"
wine_run="$1" wine_prefix="$2" client_exe="$3" game_server="$4" capture_dir="$5"

e2e_require_tools
[ -x "$game_server" ] || e2e_skip "no Linux test game server at $game_server (build the default preset first)"
e2e_begin

# The server on a free port: another run may hold the one tried first.
server_out="$e2e_root/server.out"
port=""
for attempt in 1 2 3 4 5 6 7 8; do
  try=$((20000 + (RANDOM % 20000)))
  : >"$server_out"
  "$game_server" --cert-out "$e2e_root/server.der" --client-files-out "$e2e_root" --port "$try" --minutes 10 \
    >"$server_out" 2>"$e2e_root/server.err" &
  server_pid=$!
  e2e_pids+=("$server_pid")
  if e2e_until 30 bash -c "grep -q '^test_game_session_\\(listening\\|failed\\)' '$server_out' '$e2e_root/server.err' || ! kill -0 $server_pid" &&
    grep -q '^test_game_session_listening' "$server_out"; then
    port="$try"
    break
  fi
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
done
[ -n "$port" ] || e2e_fail "the test game server did not start: $(cat "$e2e_root/server.err")"

e2e_start_client --client-bootstrap-file "$(e2e_win_path "$e2e_root/bootstrap.json")" \
  --release-metadata-file "$(e2e_win_path "$e2e_root/release.json")" \
  --server-addr "127.0.0.1:$port" --server-name localhost \
  --server-cert "$(e2e_win_path "$e2e_root/server.der")" --dev-auth-fixture --render-target 640x480

# Joined: the title names the session the server seated the client in.
joined='^tavu_client .* session=session-alpha '
e2e_until 120 e2e_window "$joined" >/dev/null || {
  e2e_show_output
  e2e_fail "the client never joined the session"
}
window="$(e2e_window "$joined")"
xdotool windowfocus --sync "$window" 2>/dev/null || true

# Updates arrive: the session's tick in the title moves on.
first_tick="$(e2e_title_number "$window" tick)"
e2e_until 60 bash -c "[ \"\$(xdotool getwindowname $window | sed -n 's/.* tick=\\([0-9]*\\) .*/\\1/p')\" -gt ${first_tick:-0} ]" ||
  e2e_fail "the session's tick never advanced: $(e2e_title "$window")"

# Return asks for a spawn; the title shows the aircraft spawned.
xdotool key --window "$window" Return
e2e_until 60 bash -c "xdotool getwindowname $window | grep -q ' state=spawned '" || {
  e2e_show_output
  e2e_fail "the aircraft never spawned: $(e2e_title "$window")"
}
e2e_until 30 e2e_capture_drawn "$window" "$e2e_root/flying.png" 2 || e2e_fail "the window never showed the world"
e2e_keep_capture "$e2e_root/flying.png" flying.png

# I starts the engine, W held opens the throttle; two seconds of the
# server's ticks later the inputs have reached it.
xdotool key --window "$window" i
xdotool keydown --window "$window" w
held_from="$(e2e_title_number "$window" tick)"
e2e_until 60 bash -c "[ \"\$(xdotool getwindowname $window | sed -n 's/.* tick=\\([0-9]*\\) .*/\\1/p')\" -gt $((${held_from:-0} + 120)) ]" ||
  e2e_fail "the session's tick stopped: $(e2e_title "$window")"
xdotool keyup --window "$window" w

# Closing the window (Alt+F4, as a player would) ends the run cleanly.
xdotool key --window "$window" alt+F4
e2e_wait_client_exit 60
[ "$e2e_status" = 0 ] || {
  e2e_show_output
  e2e_fail "the program ended with status $e2e_status"
}
e2e_until 30 grep -q '^test_game_session_ended' "$server_out" || e2e_fail "the server never saw the game end"
ended="$(grep '^test_game_session_ended' "$server_out" | head -n 1)"
echo "$ended"
for want in 'reliable=hello,authenticate,join_session' 'client_close=client shutdown '; do
  grep -qF -- "$want" <<<"$ended" || e2e_fail "the server's record lacks $want"
done
inputs="$(sed -n 's/.* inputs=\([0-9]*\).*/\1/p' <<<"$ended")"
throttle="$(sed -n 's/.* highest_throttle=\([0-9]*\).*/\1/p' <<<"$ended")"
[ "${inputs:-0}" -gt 0 ] || e2e_fail "the server read no inputs"
[ "${throttle:-0}" -gt 0 ] || e2e_fail "the server never saw the throttle open"
echo "flew against the test game server and quit cleanly"
