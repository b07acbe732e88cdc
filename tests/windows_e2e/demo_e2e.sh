#!/usr/bin/env bash
# tavu_client.exe plays the build's demo recording under Wine: its window
# shows the world (sky over terrain, many colours), Escape ends the run with
# status 0. The window capture is kept for a person to look at.
#   demo_e2e.sh WINE-RUN WINE-PREFIX CLIENT.EXE DEMO-FOLDER CAPTURE-FOLDER
source "$(dirname "${BASH_SOURCE[0]}")/wine_e2e_lib.sh"
wine_run="$1" wine_prefix="$2" client_exe="$3" demo_dir="$4" capture_dir="$5"

e2e_require_tools
[ -f "$demo_dir/manifest.json" ] || e2e_fail "no demo recording at $demo_dir"
e2e_begin

e2e_start_client --replay "$(e2e_win_path "$demo_dir/manifest.json")" --render-target 640x480

e2e_until 120 e2e_window "^tavu_client" >/dev/null || {
  e2e_show_output
  e2e_fail "no game window"
}
window="$(e2e_window "^tavu_client")"
# The first frames are black while the world loads: wait until the view
# shows the sky and the ground (a drawn 3D frame has hundreds of colours).
e2e_until 120 e2e_capture_drawn "$window" "$e2e_root/demo.png" 64 || {
  e2e_show_output
  e2e_fail "the window never showed the drawn world"
}
e2e_keep_capture "$e2e_root/demo.png" demo.png

xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --window "$window" Escape
e2e_wait_client_exit 60
[ "$e2e_status" = 0 ] || {
  e2e_show_output
  e2e_fail "the program ended with status $e2e_status"
}
echo "demo played and ended cleanly"
