/*
 * Checks how a rejection reason passes between wire text and RejectionCode: lookup, conversion
 * back to text, substring matching and reading from JSON. A listed text becomes a kind with no
 * text of its own, while other text becomes Unknown and has to come back unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/protocol/rejection_codes.h"
#include "support/json/read.h"

namespace {

using namespace tavu::protocol;
namespace json = tavu::json;

TEST(MessagesRejectionCodes, TableRoundTripsInOrder) {
  // Order matters: the loop index is compared with the numeric value of the kind, so auth_required
  // must be 0 and arena_full 17.
  const std::vector<std::string> texts = {
      "auth_required",
      "access_token_missing",
      "access_token_expired",
      "access_token_revoked",
      "access_token_invalid",
      "email_unconfirmed",
      "account_disabled",
      "client_update_required",
      "protocol_version_unsupported",
      "auth_service_unavailable",
      "callsign_invalid",
      "callsign_unavailable",
      "resume_token_invalid",
      "username_password_reserved",
      "session_closed",
      "join_denied",
      "account_already_online",
      "arena_full",
      "making_room",
      "bot_target_stale",
      "bot_target_mismatch",
      "field_full",
  };
  // Fails when a named kind is added without its text here, which the loop alone would not notice.
  ASSERT_EQ(texts.size(), kNamedRejectionCodeCount);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const RejectionCode code = rejection_code_from_text(texts[i]);
    EXPECT_EQ(static_cast<std::size_t>(code.kind), i) << texts[i];
    EXPECT_TRUE(code.unknown_text.empty());
    EXPECT_EQ(rejection_code_text(code), texts[i]);
    EXPECT_EQ(fmt::format("{}", code), texts[i]);
  }
  // The loop compares positions only, so this ties one text to its enumerator by name.
  EXPECT_EQ(rejection_code_from_text("arena_full").kind, RejectionCodeKind::ArenaFull);
}

TEST(MessagesRejectionCodes, OtherTextsAreKeptWhole) {
  // Near misses: one letter changed at the start, middle or end, or a space at either end. Lookup
  // neither trims nor folds case.
  for (const std::string text : {"Arena_full", " arena_full", "", "field_fulL", "fielx_full", "arena_full ", "nope"}) {
    const RejectionCode code = rejection_code_from_text(text);
    EXPECT_EQ(code.kind, RejectionCodeKind::Unknown) << text;
    EXPECT_EQ(rejection_code_text(code), text);
  }
}

TEST(MessagesRejectionCodes, ContainsTest) {
  const RejectionCode unavailable = rejection_code_from_text("callsign_unavailable");
  struct Case {
    const char* part;
    bool match;
  };
  for (const Case c : {Case{"callsign", true}, Case{"unavailable", true}, Case{"available", true},
                       Case{"Callsign", false}, Case{"", true}, Case{"callsign_unavailable_", false}}) {
    EXPECT_EQ(rejection_code_matches(unavailable, c.part), c.match) << c.part;
  }
  // This text is not in the table, so the match has to search the kept text of an Unknown code.
  EXPECT_TRUE(rejection_code_matches(rejection_code_from_text("server_chat_muted"), "chat"));
  EXPECT_FALSE(rejection_code_matches(rejection_code_from_text("field_full"), "chat"));
  EXPECT_TRUE(rejection_code_matches(rejection_code_from_text(""), ""));
}

TEST(MessagesRejectionCodes, ReadFromAStringOnly) {
  auto named = json::read_document<RejectionCode>(R"("join_denied")");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->kind, RejectionCodeKind::JoinDenied);
  auto escaped = json::read_document<RejectionCode>(R"("arena\u005ffull")");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->kind, RejectionCodeKind::ArenaFull);
  auto number = json::read_document<RejectionCode>("5");
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().display(), "invalid type: integer `5`, expected a string at line 1 column 1");
  // A value that is already parsed has no place in a text, so its message lacks the line and
  // column.
  auto buffered = json::read_content<RejectionCode>(json::Value::null());
  ASSERT_FALSE(buffered);
  EXPECT_EQ(buffered.error().display(), "invalid type: null, expected a string");
}

}  // namespace
