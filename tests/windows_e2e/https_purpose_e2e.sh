#!/usr/bin/env bash
# The Windows build's HTTP client (libcurl over GnuTLS) under Wine against
# the Linux HTTPS peer: a certificate issued for a TLS server, or with no
# extended key usage, gets the request; one issued for TLS clients only is
# refused with the TLS library's words, and the peer receives not one byte.
#   https_purpose_e2e.sh WINE-RUN WINE-PREFIX PROBE.EXE HTTPS-PEER
source "$(dirname "${BASH_SOURCE[0]}")/wine_e2e_lib.sh"
wine_run="$1" wine_prefix="$2" probe_exe="$3" https_peer="$4"

command -v wine >/dev/null || e2e_skip "wine is not installed"
[ -x "$https_peer" ] || e2e_skip "no Linux HTTPS peer at $https_peer (build the default preset first)"
e2e_setup

refused="refused error=TLS failure with api.tavu.test: certificate verification failed: The certificate is NOT"
refused+=" trusted. The certificate chain does not match the intended purpose."
check() {
  local purpose="$1" want="$2" want_counts="$3"
  local out="$e2e_root/peer-$purpose.out"
  "$https_peer" "$purpose" "$e2e_root/ca-$purpose.pem" >"$out" 2>"$e2e_root/peer-$purpose.err" &
  local pid=$!
  e2e_pids+=("$pid")
  e2e_until 30 grep -q '^https_port=' "$out" || e2e_fail "the HTTPS peer ($purpose) did not start"
  local port
  port="$(sed -n 's/^https_port=//p' "$out")"
  local got
  got="$("$wine_run" "$wine_prefix" "$probe_exe" "$(e2e_win_path "$e2e_root/ca-$purpose.pem")" "$port" | tr -d '\r')"
  kill "$pid"
  wait "$pid" || true
  [ "$got" = "$want" ] || e2e_fail "$purpose: got '$got', want '$want'"
  grep -q "^$want_counts\$" "$out" || e2e_fail "$purpose: the peer saw $(tail -n 1 "$out"), want $want_counts"
  echo "$purpose: $got; peer $(tail -n 1 "$out")"
}

check server "answered status=200 body=answered" "received_bytes=[1-9][0-9]* requests=1"
check none "answered status=200 body=answered" "received_bytes=[1-9][0-9]* requests=1"
check client-only "$refused" "received_bytes=0 requests=0"
