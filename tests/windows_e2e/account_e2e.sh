#!/usr/bin/env bash
# tavu_client.exe signs in through its account window against the Linux
# fake account service; the refresh token lands in Wine's Credential Manager
# under the client's target name; the next start finds it there (the
# start-up refresh replaces it with the rotated token); signing out removes
# it. The Wine prefix is the run's own, so no earlier credential is seen.
# The account's e-mail is unconfirmed: the signed-in panel stays up with its
# reminder instead of counting down into the game.
#   account_e2e.sh WINE-RUN WINE-PREFIX CLIENT.EXE PROBE.EXE ACCOUNT-SERVICE GAME-SERVER CAPTURE-FOLDER
source "$(dirname "${BASH_SOURCE[0]}")/wine_e2e_lib.sh"
wine_run="$1" client_exe="$3" probe_exe="$4" account_service="$5" game_server="$6" capture_dir="$7"

e2e_require_tools
for peer in "$account_service" "$game_server"; do
  [ -x "$peer" ] || e2e_skip "no Linux test peer at $peer (build the default preset first)"
done
e2e_begin
e2e_own_wine_prefix

"$account_service" --unconfirmed >"$e2e_root/service.out" 2>"$e2e_root/service.err" &
e2e_pids+=("$!")
e2e_until 30 grep -q '^base_url=' "$e2e_root/service.out" || e2e_fail "the account service did not start"
base_url="$(sed -n 's/^base_url=//p' "$e2e_root/service.out")"

# The start-up gates' documents, as the test game server writes them; the
# game itself is never reached.
"$game_server" --cert-out "$e2e_root/server.der" --client-files-out "$e2e_root" --port $((20000 + RANDOM % 20000)) \
  --minutes 1 >"$e2e_root/server.out" 2>&1 &
server_pid=$!
e2e_pids+=("$server_pid")
e2e_until 30 grep -q "^test_game_session_listening" "$e2e_root/server.out" || e2e_fail "the test game server wrote no start-up documents"
kill "$server_pid" 2>/dev/null || true

probe() { "$wine_run" "$wine_prefix" "$probe_exe" 2>&1 | tr -d '\r'; }
probe_shows() { probe | grep -q "$1"; }

export TAVU_GATE_MEMORY_PATH
TAVU_GATE_MEMORY_PATH="$(e2e_win_path "$e2e_root/account-gate.json")"
client_args=(--client-bootstrap-file "$(e2e_win_path "$e2e_root/bootstrap.json")"
  --release-metadata-file "$(e2e_win_path "$e2e_root/release.json")"
  --server-addr 127.0.0.1:9 --server-name localhost --server-cert "$(e2e_win_path "$e2e_root/server.der")"
  --website-base-url "$base_url" --render-target 640x480)

start_account_window() {
  e2e_start_client "${client_args[@]}"
  e2e_until 120 e2e_window '^TAVU Account$' >/dev/null || {
    e2e_show_output
    e2e_fail "no account window"
  }
  window="$(e2e_window '^TAVU Account$')"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
}

quit_by_closing() {
  xdotool key alt+F4
  e2e_wait_client_exit 60
  [ "$e2e_status" = 0 ] || {
    e2e_show_output
    e2e_fail "the program ended with status $e2e_status"
  }
}

probe_shows ' absent' || e2e_fail "a fresh prefix already holds a credential: $(probe)"

# First start: nothing stored, so the sign-in form. E-mail, Tab, password,
# Return.
start_account_window
xdotool type --delay 50 'pilot@example.test'
xdotool key Tab
xdotool type --delay 50 'correct horse'
xdotool key Return
e2e_until 60 probe_shows ' present ' || {
  e2e_show_output
  e2e_fail "no token in the Credential Manager after signing in: $(probe)"
}
first="$(probe)"
echo "$first"
e2e_until 30 e2e_capture_drawn "$window" "$e2e_root/account.png" 3 || e2e_fail "the account window shows nothing"
e2e_keep_capture "$e2e_root/account.png" account-signed-in.png
quit_by_closing

# Second start: the stored token is found and renewed at start-up (the
# service rotates it, so a different token is stored).
start_account_window
e2e_until 60 bash -c "p=\"\$(\"$wine_run\" \"$wine_prefix\" \"$probe_exe\" 2>&1 | tr -d '\\r')\"; [[ \"\$p\" == *' present '* && \"\$p\" != \"$first\" ]]" || {
  e2e_show_output
  e2e_fail "the next start did not renew the stored token: $(probe)"
}
probe
# F10 twice signs out (the first asks again while the callsign is at stake).
xdotool key F10
xdotool key F10
e2e_until 60 probe_shows ' absent' || {
  e2e_show_output
  e2e_fail "the token is still stored after signing out: $(probe)"
}
probe
e2e_until 30 e2e_capture_drawn "$window" "$e2e_root/signed-out.png" 3 || e2e_fail "the account window shows nothing"
e2e_keep_capture "$e2e_root/signed-out.png" account-signed-out.png
quit_by_closing
echo "signed in, found the token on the next start, signed out"
