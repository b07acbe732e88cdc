#include "client/state/status_line.h"

#include <fmt/format.h>

#include "client/state/session_queries.h"
#include "support/fs.h"
#include "support/text.h"

namespace tavu::state {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in_range(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

// Length of the ill-formed part at the start of `bytes` (at least 1): a lead
// byte with as many of its fitting continuation bytes as follow it.
std::size_t ill_formed_length(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (in_range(lead, 0xC2, 0xDF)) {
    need = 2;
  } else if (lead == 0xE0) {
    need = 3, lo = 0xA0;
  } else if (lead == 0xED) {
    need = 3, hi = 0x9F;
  } else if (in_range(lead, 0xE1, 0xEF)) {
    need = 3;
  } else if (lead == 0xF0) {
    need = 4, lo = 0x90;
  } else if (in_range(lead, 0xF1, 0xF3)) {
    need = 4;
  } else if (lead == 0xF4) {
    need = 4, hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t n = 1;
  if (n < bytes.size() && in_range(static_cast<unsigned char>(bytes[n]), lo, hi)) {
    ++n;
    while (n < need && n < bytes.size() && in_range(static_cast<unsigned char>(bytes[n]), 0x80, 0xBF)) ++n;
  }
  return n;
}

template <class KeepCodePoint>
std::string rewrite_utf8(std::string_view bytes, KeepCodePoint keep) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto decoded = support::decode_utf8(bytes);
    if (!decoded) {
      out += kReplacement;
      bytes.remove_prefix(ill_formed_length(bytes));
      continue;
    }
    if (keep(decoded->code_point)) {
      out.append(bytes.substr(0, decoded->length));
    } else {
      out += kReplacement;
    }
    bytes.remove_prefix(decoded->length);
  }
  return out;
}

}  // namespace

void set_status_text(ClientState& state, std::string_view text) {
  state.session.status_text.assign(text);
  state.session.status_tick = state.session.tick;
}

std::string utf8_lossy(std::string_view bytes) {
  return rewrite_utf8(bytes, [](char32_t) { return true; });
}

std::string window_title_text(std::string_view line) {
  return rewrite_utf8(line, [](char32_t c) { return !(c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)); });
}

std::string format_session_status_line(const ClientState& state) {
  std::string_view aircraft = "ready";
  if (const auto id = local_aircraft_id(state)) {
    aircraft = *id;
  } else if (state.session.focus_aircraft_id) {
    aircraft = *state.session.focus_aircraft_id;
  }
  return fmt::format(
      "tavu_client | callsign={} player={} aircraft={} state={} session={} tick={} resets={} world={} terrain={} | "
      "{} | bundle={}:{}",
      state.session.callsign,
      state.session.local_player_id ? std::string_view(*state.session.local_player_id) : "pending", aircraft,
      local_member_state_label(state),
      state.session.session_id ? std::string_view(*state.session.session_id) : "pending", state.session.tick,
      state.session.session_reset_count,
      state.session.world.world_id ? std::string_view(*state.session.world.world_id) : "flat_default",
      state.session.world.terrain_enabled ? "true" : "false", state.session.status_text, state.session.bundle_source,
      utf8_lossy(support::path_utf8(state.session.bundle_root)));
}

}  // namespace tavu::state
