#!/usr/bin/env bash
# tavu_client.exe is a GUI program, so a double click opens no console
# window beside the game. Started from a console with no output of its own
# (as cmd starts a GUI program) it writes its lines there, while a stream
# already redirected stays where it leads. The probe's own console stands in
# for the player's.
#   console_e2e.sh WINE-RUN WINE-PREFIX CLIENT.EXE CONSOLE-PROBE.EXE
source "$(dirname "${BASH_SOURCE[0]}")/wine_e2e_lib.sh"
wine_run="$1" wine_prefix="$2" client_exe="$3" probe="$4"

e2e_require_tools
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null || e2e_skip "$objdump is not installed"
subsystem="$("$objdump" -p "$client_exe" | sed -n 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*(\(.*\))$/\1/p')"
[ "$subsystem" = "Windows GUI" ] || e2e_fail "the program's subsystem is \"$subsystem\": a double click opens a console"
# Wine draws the probe's console window on an X server.
e2e_begin
client="$(e2e_win_path "$client_exe")"

probe_run() {
  "$wine_run" "$wine_prefix" "$probe" "$@" >"$e2e_root/probe.out" 2>"$e2e_root/probe.err" || {
    cat "$e2e_root/probe.out" "$e2e_root/probe.err" >&2
    e2e_fail "the probe failed"
  }
}
probe_failed() {
  echo "--- probe" >&2
  cat "$e2e_root/probe.out" >&2
  e2e_fail "$@"
}

# Nothing redirected: the version line reaches the console.
probe_run "$client" --version
grep -qx "exit=0" "$e2e_root/probe.out" || probe_failed "--version did not end with status 0"
grep -q "^console: tavu_client [0-9]" "$e2e_root/probe.out" || probe_failed "the version line never reached the console"

# Standard error redirected to a file: the failure lines stay in the file
# and none reach the console.
probe_run --stderr-to "$(e2e_win_path "$e2e_root/client.err")" "$client" --no-such-option
grep -qx "exit=1" "$e2e_root/probe.out" || probe_failed "a bad option did not end with status 1"
grep -q "^tavu_client: " "$e2e_root/client.err" || probe_failed "the failure line is not in the redirected file"
if grep -q "^console: tavu_client" "$e2e_root/probe.out"; then
  probe_failed "the redirected failure line reached the console too"
fi
echo "no console of its own; lines reach the console it was started from, redirected ones stay redirected"
