// Answer bodies shared by the account tests, built from parts so a case can
// add a key at any level.
#pragma once

#include <string>

namespace tavu::account::fixtures {

// 32 bytes and more: tokens the client accepts.
inline const std::string kAccessToken = "access-MARKER-0123456789abcdefghijkl";
// 36 characters, as long as the access token but with different text, so a mix-up of the two shows
// when they are compared.
inline const std::string kRefreshToken = "refresh-MARKER-0123456789abcdefghijk";

// The extra text is pasted in just before the closing brace, so it must start with a comma, as in
// `,"x":true`. It can add or repeat a key but not remove one; a body with a key missing has to be
// written out.
inline std::string trust_json(const std::string& extra = "") {
  return R"({"email_verified":true,"callsign_state":"permanent","callsign_lease_expires_at":"2026-05-01T00:00:00Z",)"
         R"("public_presence_opt_in":true,"public_presence_effective":true,"public_leaderboard_opt_in":false,)"
         R"("public_leaderboard_effective":false)" +
         extra + "}";
}

// The resend time and the pending email change are left out, so a case can add either without
// creating a duplicate.
inline std::string actions_json(const std::string& extra = "") {
  return R"({"account_gate":"ready","callsign_change_available_at":null)" + extra + "}";
}

// Trust and actions are pasted in as raw JSON and need not be objects; a case may pass an array.
// The extra text comes first in the parameters but lands last in the body, at the top level.
inline std::string profile_json(const std::string& extra = "", const std::string& trust = trust_json(),
                                const std::string& actions = actions_json()) {
  return R"({"schema_version":1,"email":"pilot@example.test","callsign":"Ace","avatar_preset_id":"falcon","trust":)" +
         trust + R"(,"actions":)" + actions + extra + "}";
}

// Account id, state and access token are put between quotes here, without escaping, while trust
// and actions go in raw. The default id therefore becomes `"42"`, and a numeric id needs a body of
// its own.
inline std::string authenticated_json(const std::string& extra = "", const std::string& trust = trust_json(),
                                      const std::string& actions = actions_json(), const std::string& account_id = "42",
                                      const std::string& state = "authenticated",
                                      const std::string& access = kAccessToken) {
  return R"({"schema_version":1,"state":")" + state + R"(","account_id":")" + account_id +
         R"(","callsign":"Ace","access_token":")" + access +
         R"(","access_token_expires_at":"2026-01-01T00:15:00Z","refresh_token":")" + kRefreshToken +
         R"(","refresh_token_expires_at":"2026-02-01T00:00:00Z","client_session_id":"9","trust":)" + trust +
         R"(,"actions":)" + actions + extra + "}";
}

// The refresh token can be replaced here, but trust and actions always have their default content.
inline std::string refreshed_json(const std::string& extra = "", const std::string& state = "refreshed",
                                  const std::string& access = kAccessToken,
                                  const std::string& refresh = kRefreshToken) {
  return R"({"schema_version":1,"state":")" + state + R"(","access_token":")" + access +
         R"(","access_token_expires_at":"2026-01-01T00:15:00Z","refresh_token":")" + refresh +
         R"(","refresh_token_expires_at":"2026-02-01T00:00:00Z","client_session_id":"9","trust":)" + trust_json() +
         R"(,"actions":)" + actions_json() + extra + "}";
}

// The profile has no default and is pasted in raw, so a caller can pass an incomplete one. The
// answer carries a new access token but no refresh token.
inline std::string callsign_changed_json(const std::string& profile, const std::string& access = kAccessToken,
                                         const std::string& state = "callsign_changed") {
  return R"({"schema_version":1,"state":")" + state + R"(","profile":)" + profile + R"(,"access_token":")" + access +
         R"(","access_token_expires_at":"2026-01-01T00:15:00Z"})";
}

}  // namespace tavu::account::fixtures
