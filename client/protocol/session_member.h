// The people of a session and their accounts: members, their kill and death
// counts, and an account's avatar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/json/descriptor.h"
#include "support/json/error.h"

namespace tavu::protocol {

// One member of a session, with or without an aircraft. In the array form
// `aircraft_id` must be present (null for none); the other optional members
// may be left off.
struct SessionMemberSnapshot {
  std::string player_id;
  std::optional<std::uint64_t> account_id;
  std::string callsign;
  std::optional<std::string> aircraft_id;
  std::optional<std::string> side_id;
  std::optional<std::string> selected_spawn_field_id;

  friend bool operator==(const SessionMemberSnapshot&, const SessionMemberSnapshot&) = default;
};

constexpr auto json_descriptor(json::For<SessionMemberSnapshot>) {
  using R = SessionMemberSnapshot;
  return json::record<R>("SessionMemberSnapshot", json::required("player_id", &R::player_id),
                         json::defaulted("account_id", &R::account_id), json::required("callsign", &R::callsign),
                         json::optional("aircraft_id", &R::aircraft_id), json::defaulted("side_id", &R::side_id),
                         json::defaulted("selected_spawn_field_id", &R::selected_spawn_field_id));
}

struct SessionMemberStatsSnapshot {
  std::string player_id;
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;

  friend bool operator==(const SessionMemberStatsSnapshot&, const SessionMemberStatsSnapshot&) = default;
};

constexpr auto json_descriptor(json::For<SessionMemberStatsSnapshot>) {
  using R = SessionMemberStatsSnapshot;
  return json::record<R>("SessionMemberStatsSnapshot", json::required("player_id", &R::player_id),
                         json::defaulted("kills", &R::kills), json::defaulted("deaths", &R::deaths));
}

struct AccountAvatarSnapshot {
  std::optional<std::string> image_url;

  friend bool operator==(const AccountAvatarSnapshot&, const AccountAvatarSnapshot&) = default;
};

constexpr auto json_descriptor(json::For<AccountAvatarSnapshot>) {
  using R = AccountAvatarSnapshot;
  return json::record<R>("AccountAvatarSnapshot", json::defaulted("image_url", &R::image_url));
}

TAVU_DECLARE_READERS(SessionMemberSnapshot, session_member_snapshot)
TAVU_DECLARE_READERS(SessionMemberStatsSnapshot, session_member_stats_snapshot)
TAVU_DECLARE_READERS(AccountAvatarSnapshot, account_avatar_snapshot)
json::Result<std::optional<AccountAvatarSnapshot>> read_optional_account_avatar_snapshot_json(json::Reader& r);
json::Result<std::optional<AccountAvatarSnapshot>> read_optional_account_avatar_snapshot_content(const json::Value& v);

}  // namespace tavu::protocol
