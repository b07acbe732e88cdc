// Reliable messages from their wire JSON to what the player sees: status,
// feed line, sound cue and chat event line; then the stateful rules.
#include "client/state/feed.h"
#include "client/state/reliable_messages.h"
#include "support/json/reader.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

// Each message starts as wire JSON, goes through the protocol reader and is applied to the
// session, the feed and the weapons state. Tests then look at the state, at the cues in services_
// and at the event lines written to env_.
class ReliableMessages : public StateTest {
 protected:
  // A tick other than zero, so that the stamps in status_tick, in feed entries and in keys such as
  // "reject:7:0" can be told from untouched defaults.
  void SetUp() override { state_.session.tick = 7; }

  static protocol::ServerReliableMessage parse(std::string_view text) {
    json::Reader r(text);
    auto m = protocol::read_server_reliable_message_json(r);
    EXPECT_TRUE(m.has_value()) << text;
    return std::move(*m);
  }
  // Applies one message to the current state. Calls in a test add up, so later messages see what
  // earlier ones left.
  void apply(std::string_view text) {
    apply_reliable_message(state_.session, state_.feed, state_.weapons, services_, parse(text));
  }
};

// One message per row, each applied to a fresh state, with everything it may produce checked
// together, including what must stay absent.
TEST_F(ReliableMessages, MessageTable) {
  // A feed or cue left empty, or an empty event line, is checked too: the row then demands that
  // none was produced.
  struct Row {
    std::string_view message;
    std::string_view status;
    // Compared as a whole: key, text, tick, channel and kind.
    std::optional<FeedEntry> feed;  // the one line pushed, if any
    std::optional<std::uint32_t> cue;
    std::string_view event_line;  // "" for none
  };
  const std::string_view kUpdate = kUpdateRequiredText;
  // A spawn assignment replaces the detail of an ack. A rejection is reported by its update code
  // first, then by its spawn rejection, then by its detail and at last by its bare reason. Chat
  // rejections are recognised by the detail or by the reason, and a line break in the detail is
  // escaped so that the event stays on one line. A broadcast logs the size of its text, 2 bytes
  // for "hi", instead of the text.
  const std::vector<Row> rows = {
      {R"({"type":"ack","payload":{"detail":"chat accepted m-1"}})", "chat accepted m-1", std::nullopt, std::nullopt,
       "client_chat_event phase=ack detail=chat accepted m-1"},
      {R"({"type":"ack","payload":{"detail":"chat accepted"}})", "chat accepted", std::nullopt, std::nullopt, ""},
      {R"j({"type":"ack","payload":{"detail":"bomb loaded (1/2)"}})j", "bomb loaded (1/2)", std::nullopt, 1u, ""},
      {R"({"type":"ack","payload":{"detail":"x","spawn_assignment":{"aircraft_id":"ac-1","field_id":"f1","slot_id":"s2"}}})",
       "spawn accepted for ac-1 at f1:s2", std::nullopt, std::nullopt, ""},
      // The update codes win over everything else, also over a spawn rejection.
      {R"({"type":"reject","payload":{"reason":"client_update_required","detail":"chat","spawn_rejection":{"field_id":"f1","selected_field_full":true,"all_same_side_spawn_fields_full":false}}})",
       kUpdate, FeedEntry{"reject:7:0", std::string(kUpdate), 7, 2, FeedEntryKind::Warning}, std::nullopt, ""},
      {R"({"type":"reject","payload":{"reason":"protocol_version_unsupported"}})", kUpdate,
       FeedEntry{"reject:7:0", std::string(kUpdate), 7, 2, FeedEntryKind::Warning}, std::nullopt, ""},
      {R"({"type":"reject","payload":{"reason":"arena_full","detail":"full"}})", kArenaFullText,
       FeedEntry{"arena-full:7:0", std::string(kArenaFullText), 7, 2, FeedEntryKind::Warning}, std::nullopt, ""},
      {R"({"type":"reject","payload":{"reason":"making_room"}})", kMakingRoomText,
       FeedEntry{"making-room:7:0", std::string(kMakingRoomText), 7, 2, FeedEntryKind::Server}, std::nullopt, ""},
      // A spawn rejection beats the detail, and writes no chat line.
      {R"({"type":"reject","payload":{"reason":"field_full","detail":"chat blocked","spawn_rejection":{"field_id":"f1","selected_field_full":true,"all_same_side_spawn_fields_full":false,"availability":{"field_id":"f1","spawn_slot_capacity":8,"available_spawn_slot_count":0,"reserved_spawn_slot_count":2,"occupied_spawn_slot_count":6}}}})",
       "rejected: field_full for f1 (0/8 slots available)",
       FeedEntry{"reject:7:0", "rejected: field_full for f1 (0/8 slots available)", 7, 2, FeedEntryKind::Warning},
       std::nullopt, ""},
      {R"({"type":"reject","payload":{"reason":"field_full","spawn_rejection":{"field_id":"f2","selected_field_full":true,"all_same_side_spawn_fields_full":false}}})",
       "rejected: field_full for f2",
       FeedEntry{"reject:7:0", "rejected: field_full for f2", 7, 2, FeedEntryKind::Warning}, std::nullopt, ""},
      {R"({"type":"reject","payload":{"reason":"join_denied","detail":"chat muted\nfor=you"}})",
       "rejected: chat muted\nfor=you",
       FeedEntry{"reject:7:0", "rejected: chat muted\nfor=you", 7, 2, FeedEntryKind::Warning}, std::nullopt,
       "client_chat_event phase=rejected code=join_denied detail=chat muted\\nfor=you"},
      {R"({"type":"reject","payload":{"reason":"join_denied","detail":"no"}})", "rejected: no",
       FeedEntry{"reject:7:0", "rejected: no", 7, 2, FeedEntryKind::Warning}, std::nullopt, ""},
      {R"({"type":"reject","payload":{"reason":"chat_rate_limited"}})", "rejected: chat_rate_limited",
       FeedEntry{"reject:7:0", "rejected: chat_rate_limited", 7, 2, FeedEntryKind::Warning}, std::nullopt,
       "client_chat_event phase=rejected code=chat_rate_limited detail="},
      {R"({"type":"reject","payload":{"reason":"session_closed"}})", "rejected: session_closed",
       FeedEntry{"reject:7:0", "rejected: session_closed", 7, 2, FeedEntryKind::Warning}, std::nullopt, ""},
      {R"({"type":"auth_ack","payload":{"account_id":7,"handle_display":" Ace ","handle_normalized":"ace","client_version":"0.3.2","authenticated_at":"now"}})",
       "authenticated:  Ace ", std::nullopt, std::nullopt, ""},
      {R"({"type":"auth_reject","payload":{"code":"client_update_required","detail":"old"}})", kUpdate, std::nullopt,
       std::nullopt, ""},
      {R"({"type":"auth_reject","payload":{"code":"access_token_expired"}})",
       "authentication rejected: access_token_expired", std::nullopt, std::nullopt, ""},
      {R"({"type":"chat","payload":{"message_id":"m-1","session_id":"s","account_id":3,"callsign":"Baron","channel":"team","text":"hi","created_at":"now"}})",
       "Baron: hi", FeedEntry{"m-1", "Baron: hi", 7, 1, FeedEntryKind::TeamChat}, std::nullopt,
       "client_chat_event phase=broadcast message_id=m-1 channel=team text_bytes=2"},
      {R"({"type":"leaderboard_snapshot","payload":{"rows":[]}})", "leaderboard updated: 0 rows", std::nullopt,
       std::nullopt, ""},
      {R"({"type":"notice","payload":{"detail":"server restarts soon"}})", "server restarts soon",
       FeedEntry{"notice:7:0", "server restarts soon", 7, 2, FeedEntryKind::Server}, std::nullopt, ""},
      {R"({"type":"session_lifecycle","payload":{"session_id":"s-2","state":"left","detail":"bye"}})", "bye",
       std::nullopt, std::nullopt, ""},
      {R"({"type":"session_lifecycle","payload":{"session_id":"s-2","state":"joined","detail":"p1"}})", "connecting",
       std::nullopt, std::nullopt, ""},
  };
  for (const Row& row : rows) {
    // The new state loses the tick set before, so SetUp is called again by hand. Without it the
    // stamps would not be 7.
    state_ = make_state();
    services_ = make_services(env_);
    SetUp();
    // The new services still write to the same env_, so lines from the previous row would
    // otherwise be counted again.
    env_->lines.clear();
    apply(row.message);
    SCOPED_TRACE(row.message);
    EXPECT_EQ(state_.session.status_text, row.status);
    // "connecting" is the text a fresh state starts with. Its tick of 0 shows that the joined
    // message wrote no status at all.
    EXPECT_EQ(state_.session.status_tick, row.status == "connecting" ? 0u : 7u);  // a join leaves the status
    if (row.feed) {
      ASSERT_EQ(state_.feed.entries.size(), 1u);
      // Channel and kind differ between rows even where the texts are alike, so comparing the text
      // alone would miss a wrong channel.
      EXPECT_EQ(state_.feed.entries[0], *row.feed);
    } else {
      EXPECT_TRUE(state_.feed.entries.empty());
    }
    if (row.cue) {
      ASSERT_EQ(services_.audio_cues.size(), 1u);
      // The kind alone is compared; the cue's other value is not covered here.
      EXPECT_EQ(services_.audio_cues[0].kind, *row.cue);
    } else {
      EXPECT_TRUE(services_.audio_cues.empty());
    }
    if (row.event_line.empty()) {
      EXPECT_TRUE(env_->lines.empty());
    } else {
      // Exactly one line, so a message that logged twice would fail.
      EXPECT_EQ(env_->lines, std::vector<std::string>{std::string(row.event_line)});
    }
  }
}

// A spawn may be retried 30 ticks after a making_room rejection. A rejection for a full arena and
// an accepted spawn both clear that wait.
TEST_F(ReliableMessages, SpawnRetryAndIndicators) {
  // Five below the largest 32-bit value. Adding 30 would wrap round to 24, a tick long past, so
  // the sum stops at 4294967295.
  state_.session.tick = 4294967290u;
  apply(R"({"type":"reject","payload":{"reason":"making_room"}})");
  EXPECT_EQ(state_.session.spawn_retry_tick, 4294967295u);
  state_.session.tick = 100;
  apply(R"({"type":"reject","payload":{"reason":"making_room"}})");
  EXPECT_EQ(state_.session.spawn_retry_tick, 130u);
  // The retry set by the message before must not survive, or the client would still be waiting for
  // room that was refused.
  apply(R"({"type":"reject","payload":{"reason":"arena_full"}})");
  EXPECT_FALSE(state_.session.spawn_retry_tick);

  // All four values are set beforehand, so that the check below proves they were cleared and not
  // merely never set.
  state_.session.spawn_retry_tick = 5;
  state_.weapons.kill_marker_tick = 1;
  state_.weapons.damage_in_indicator = DamageIndicator{1, 1, 0, false};
  state_.weapons.hit_out_indicator = DamageIndicator{1, 1, 0, true};
  apply(
      R"({"type":"ack","payload":{"detail":"","spawn_assignment":{"aircraft_id":"ac-1","field_id":"f","slot_id":"1"}}})");
  // These are optionals, so the test is for presence and not for value: one left over is enough to
  // make the whole expression true.
  EXPECT_FALSE(state_.session.spawn_retry_tick || state_.weapons.kill_marker_tick ||
               state_.weapons.damage_in_indicator || state_.weapons.hit_out_indicator);
}

TEST_F(ReliableMessages, SpawnAvailabilityTouchesOnlyTheFirstMatchingField) {
  // The variable names run one ahead of the ids: f1 holds "f0", while f2 and f3 both hold "f1".
  protocol::WorldRuntimeFieldSnapshot f1, f2, f3;
  f1.field_id = "f0";
  f2.field_id = "f1";
  f3.field_id = "f1";
  // The list holds copies, so f1 and f3 can serve below as the unchanged originals.
  state_.session.world.fields = {f1, f2, f3};
  apply(
      R"({"type":"reject","payload":{"reason":"field_full","spawn_rejection":{"field_id":"f1","selected_field_full":true,"all_same_side_spawn_fields_full":false,"availability":{"field_id":"f1","spawn_slot_capacity":8,"available_spawn_slot_count":1,"reserved_spawn_slot_count":2,"occupied_spawn_slot_count":5}}}})");
  EXPECT_EQ(state_.session.world.fields[0], f1);
  // Index 1 is the first field with the id "f1". It takes all four counts from the message, 1 + 2
  // + 5 = 8 slots.
  EXPECT_EQ(state_.session.world.fields[1].spawn_slot_capacity, 8u);
  EXPECT_EQ(state_.session.world.fields[1].available_spawn_slot_count, 1u);
  EXPECT_EQ(state_.session.world.fields[1].reserved_spawn_slot_count, 2u);
  EXPECT_EQ(state_.session.world.fields[1].occupied_spawn_slot_count, 5u);
  // The same id, but behind the first match, so it stays as it was.
  EXPECT_EQ(state_.session.world.fields[2], f3);
  // An update code leaves the counts alone.
  state_.session.world.fields = {f2};
  apply(
      R"({"type":"reject","payload":{"reason":"client_update_required","spawn_rejection":{"field_id":"f1","selected_field_full":true,"all_same_side_spawn_fields_full":false,"availability":{"field_id":"f1","spawn_slot_capacity":8,"available_spawn_slot_count":1,"reserved_spawn_slot_count":2,"occupied_spawn_slot_count":5}}}})");
  // The message carries the same availability as before. The update code is handled first and the
  // spawn rejection behind it is not applied.
  EXPECT_EQ(state_.session.world.fields[0], f2);
}

// The player's own line appears at once as pending and is replaced when the server sends it back.
// The copy to remove is found by channel and text, oldest first.
TEST_F(ReliableMessages, ChatBroadcastReplacesTheOldestPendingCopy) {
  push_local_chat_pending(state_.feed, state_.session, kFeedChannelGlobal, "hi");
  // The same text on another channel, to show that the text alone is not enough for a match.
  push_local_chat_pending(state_.feed, state_.session, kFeedChannelTeam, "hi");
  push_local_chat_pending(state_.feed, state_.session, kFeedChannelGlobal, "hi");
  // A copy of the key, taken now because removing the first entry moves the others forward.
  const std::string second_global = state_.feed.entries[2].key;
  apply(
      R"({"type":"chat","payload":{"message_id":"m-1","session_id":"s","account_id":3,"callsign":"ace","channel":"global","text":"hi","created_at":"now"}})");
  // One pending line removed and one broadcast added leaves three: the team line, the second
  // global line and "m-1" at the end.
  ASSERT_EQ(state_.feed.entries.size(), 3u);
  EXPECT_EQ(state_.feed.entries[0].channel, kFeedChannelTeam);
  EXPECT_EQ(state_.feed.entries[1].key, second_global);
  EXPECT_EQ(state_.feed.entries[2].key, "m-1");
  // A repeated id still removes its pending copy but adds no line.
  apply(
      R"({"type":"chat","payload":{"message_id":"m-1","session_id":"s","account_id":3,"callsign":"ace","channel":"global","text":"hi","created_at":"now"}})");
  // The second global line goes as well, and "m-1" is already in the feed, so 3 - 1 = 2 remain.
  ASSERT_EQ(state_.feed.entries.size(), 2u);
  EXPECT_EQ(state_.feed.entries[1].key, "m-1");
  EXPECT_EQ(state_.session.status_text, "ace: hi");
}

// Values the server sends replace the old ones, and a blank or missing one clears what was known
// instead of keeping it.
TEST_F(ReliableMessages, IdentityHandleAndLeaderboard) {
  apply(
      R"({"type":"auth_ack","payload":{"account_id":7,"handle_display":"Ace","handle_normalized":"ace","client_version":"0.3.2","authenticated_at":"now"}})");
  EXPECT_EQ(state_.session.server_handle, "Ace");
  apply(
      R"({"type":"auth_ack","payload":{"account_id":7,"handle_display":"  ","handle_normalized":"ace","client_version":"0.3.2","authenticated_at":"now"}})");
  // A handle of nothing but spaces counts as no handle, and the "Ace" from before is dropped. The
  // status text still shows the spaces as received.
  EXPECT_FALSE(state_.session.server_handle);
  EXPECT_EQ(state_.session.status_text, "authenticated:   ");

  apply(R"({"type":"session_lifecycle","payload":{"session_id":"s-1","state":"joined","detail":"p1"}})");
  EXPECT_EQ(state_.session.session_id, "s-1");
  // In a joined message the detail carries the player id.
  EXPECT_EQ(state_.session.local_player_id, "p1");
  apply(R"({"type":"session_lifecycle","payload":{"session_id":"s-2","state":"joined"}})");
  EXPECT_EQ(state_.session.session_id, "s-2");
  // The second session came without a detail. Keeping "p1" would tie the new session to a player
  // of the old one.
  EXPECT_FALSE(state_.session.local_player_id);

  apply(
      R"({"type":"leaderboard_snapshot","payload":{"rows":[{"rank":2,"account_id":1,"callsign":"b","kills":1,"deaths":0},{"rank":1,"account_id":2,"callsign":"a","kills":3,"deaths":1}]}})");
  ASSERT_EQ(state_.session.leaderboard_rows.size(), 2u);
  EXPECT_EQ(state_.session.leaderboard_rows[0].rank, 2u);  // kept as received
  EXPECT_EQ(state_.session.status_text, "leaderboard updated: 2 rows");
  apply(R"({"type":"leaderboard_snapshot","payload":{"rows":[]}})");
  // Each snapshot replaces the whole table, so an empty one leaves no rows from the last.
  EXPECT_TRUE(state_.session.leaderboard_rows.empty());
}

}  // namespace
}  // namespace tavu::state::testing
