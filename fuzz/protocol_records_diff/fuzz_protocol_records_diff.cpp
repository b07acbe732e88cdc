// Differential fuzzing of the protocol records: every record is read from the
// text directly and from the same text kept whole first (the route of a
// payload that came before its "type"). Both routes must agree: the same
// record, or the same failure text, apart from the few documented
// differences between the routes.
//
// Input: the first byte picks the record type, the rest is the JSON text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/protocol/movement_update.h"
#include "client/protocol/session_snapshot.h"
#include "client/protocol/spawn_records.h"
#include "support/json/read.h"

namespace {

using namespace tavu;
using namespace tavu::protocol;

[[noreturn]] void fail(std::string_view what, std::string_view text, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%.*s\n  text: %.*s\n  direct: %s\n  buffered: %s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(text.size()), text.data(), a.c_str(), b.c_str());
  std::abort();
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Failures that the two routes word differently, or which the buffered route
// accepts (a unit name given as {"name": {}}, a variant given by its
// position). A unit name given as an object of several members fails at its
// first key directly, but on its member count when kept whole.
bool route_specific(const std::string& direct, const std::string& buffered = {}) {
  return direct == "trailing characters" || direct == "expected value" || ends_with(direct, "expected unit") ||
         ends_with(direct, "expected variant identifier") ||
         buffered == "invalid value: map, expected map with a single key";
}

template <class T>
void check(json::Result<T> (*direct_reader)(json::Reader&), json::Result<T> (*buffered_reader)(const json::Value&),
           std::string_view text) {
  json::Reader r(text);
  json::Result<T> direct = direct_reader(r);
  if (direct) {
    if (auto f = r.finish(); !f) direct = std::unexpected(std::move(f.error()));
  }
  auto value = json::read_document<json::Value>(text);
  if (!value) {
    // The kept value draws on the nesting budget where skipping does not, and
    // checks the UTF-8 of strings that skipping only scans.
    const json::ErrorKind kind = value.error().kind;
    if (direct && kind != json::ErrorKind::RecursionLimitExceeded && kind != json::ErrorKind::InvalidUnicodeCodePoint)
      fail("direct read a text the buffered parse refused", text, "ok", value.error().display());
    return;
  }
  const json::Result<T> buffered = buffered_reader(*value);
  if (direct && buffered) {
    if (!(*direct == *buffered)) fail("routes read different records", text, "ok", "ok");
    return;
  }
  if (direct) fail("buffered refused what direct read", text, "ok", buffered.error().message);
  if (buffered) {
    if (!route_specific(direct.error().message))
      fail("direct refused what buffered read", text, direct.error().message, "ok");
    return;
  }
  if (direct.error().message != buffered.error().message &&
      !route_specific(direct.error().message, buffered.error().message))
    fail("routes failed differently", text, direct.error().message, buffered.error().message);
  if (!direct.error().has_position()) fail("direct failure without a place", text, direct.error().message, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 17) {
    case 0: check(&read_session_snapshot_json, &read_session_snapshot_content, text); break;
    case 1: check(&read_session_replicated_update_json, &read_session_replicated_update_content, text); break;
    case 2: check(&read_session_movement_update_json, &read_session_movement_update_content, text); break;
    case 3: check(&read_authoritative_event_json, &read_authoritative_event_content, text); break;
    case 4: check(&read_combat_signal_json, &read_combat_signal_content, text); break;
    case 5: check(&read_identity_signal_json, &read_identity_signal_content, text); break;
    case 6: check(&read_lifecycle_signal_json, &read_lifecycle_signal_content, text); break;
    case 7: check(&read_feed_message_json, &read_feed_message_content, text); break;
    case 8: check(&read_feed_audience_json, &read_feed_audience_content, text); break;
    case 9: check(&read_spawn_assignment_json, &read_spawn_assignment_content, text); break;
    case 10: check(&read_spawn_field_availability_json, &read_spawn_field_availability_content, text); break;
    case 11: check(&read_account_avatar_snapshot_json, &read_account_avatar_snapshot_content, text); break;
    case 12: check(&read_aircraft_snapshot_json, &read_aircraft_snapshot_content, text); break;
    case 13: check(&read_world_runtime_snapshot_json, &read_world_runtime_snapshot_content, text); break;
    case 14: check(&read_session_signal_update_json, &read_session_signal_update_content, text); break;
    case 15: check(&read_damage_source_json, &read_damage_source_content, text); break;
    default: check(&read_structural_strike_event_json, &read_structural_strike_event_content, text); break;
  }
  return 0;
}
