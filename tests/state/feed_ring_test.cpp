// The feed ring's push rule, its limit, the suffix that keeps colliding
// local lines, and the pending chat copies.
#include "client/state/feed.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

using FeedRing = StateTest;

// Keys in ring order, oldest first, so a test can compare both content and order in one assertion.
std::vector<std::string> keys(const ClientState& s) {
  std::vector<std::string> out;
  for (const auto& e : s.feed.entries) out.push_back(e.key);
  return out;
}

TEST_F(FeedRing, DuplicateKeyChangesNothing) {
  state_.session.tick = 5;
  EXPECT_TRUE(push_feed_entry(state_.feed, state_.session.tick, "k1", FeedEntryKind::Game, 2, "first"));
  // Moves the view off the newest row, so the checks below can tell a refused push, which leaves
  // 3, from an accepted one, which resets it to 0.
  state_.feed.scroll = 3;
  state_.session.tick = 9;
  EXPECT_FALSE(push_feed_entry(state_.feed, state_.session.tick, "k1", FeedEntryKind::Warning, 2, "second"));
  ASSERT_EQ(state_.feed.entries.size(), 1u);
  // The second push differed in tick, kind and text, yet the whole entry still equals the first: a
  // repeated key is refused and does not update the line.
  EXPECT_EQ(state_.feed.entries[0], (FeedEntry{"k1", "first", 5, 2, FeedEntryKind::Game}));
  EXPECT_EQ(state_.feed.scroll, 3u);
  EXPECT_EQ(state_.feed.last_push_tick, 5u);
  // An accepted push returns to the newest rows and restarts the fade.
  EXPECT_TRUE(push_feed_entry(state_.feed, state_.session.tick, "k2", FeedEntryKind::Game, 2, "x"));
  EXPECT_EQ(state_.feed.scroll, 0u);
  EXPECT_EQ(state_.feed.last_push_tick, 9u);
}

TEST_F(FeedRing, The97thPushDropsTheOldest) {
  // Keys run from k0 to k96. The ring holds 96 entries, so the last push evicts k0 and leaves k1
  // at the front.
  for (int i = 0; i < 97; ++i)
    push_feed_entry(state_.feed, state_.session.tick, "k" + std::to_string(i), FeedEntryKind::Game, 2, "t");
  ASSERT_EQ(state_.feed.entries.size(), 96u);
  EXPECT_EQ(state_.feed.entries.front().key, "k1");
  EXPECT_EQ(state_.feed.entries.back().key, "k96");
}

TEST_F(FeedRing, LocalWarningsBeforeTheFirstTickAndInAFullRing) {
  push_local_warning(state_.session, state_.feed, "network disconnected");
  // The key is built from the session tick and the number of entries before the push. With no tick
  // set and an empty ring both parts are 0.
  EXPECT_EQ(keys(state_), std::vector<std::string>{"local-warning:0:0"});
  EXPECT_EQ(state_.feed.entries.back().kind, FeedEntryKind::Warning);
  EXPECT_EQ(state_.feed.entries.back().channel, kFeedChannelNone);
  EXPECT_EQ(state_.session.status_text, "network disconnected");

  // One warning plus 95 lines bring the ring to exactly 96, so later pushes evict a line and the
  // size stops changing.
  for (int i = 0; i < 95; ++i)
    push_feed_entry(state_.feed, state_.session.tick, "k" + std::to_string(i), FeedEntryKind::Game, 2, "t");
  ASSERT_EQ(state_.feed.entries.size(), 96u);
  state_.session.tick = 50;
  // With the tick fixed at 50 and the size stuck at 96, the three warnings would share one key,
  // and the duplicate rule would refuse the second and third without a suffix.
  push_local_warning_text(state_.session, state_.feed, "first");
  push_local_warning_text(state_.session, state_.feed, "second");
  push_local_warning_text(state_.session, state_.feed, "third");
  // Both later warnings are kept: the first keeps the exact key, the others
  // get the run-wide count appended.
  const auto k = keys(state_);
  ASSERT_EQ(k.size(), 96u);
  EXPECT_EQ(std::vector<std::string>(k.end() - 3, k.end()),
            (std::vector<std::string>{"local-warning:50:96", "local-warning:50:96:1", "local-warning:50:96:2"}));
  EXPECT_EQ(state_.feed.entries.back().text, "third");
  EXPECT_EQ(state_.session.status_text, "third");
  EXPECT_EQ(state_.session.status_tick, 50u);
}

TEST_F(FeedRing, PendingChatCopiesAndTheirSearch) {
  state_.session.tick = 3;
  push_local_chat_pending(state_.feed, state_.session, kFeedChannelTeam, "hello");
  push_local_chat_pending(state_.feed, state_.session, kFeedChannelGlobal, "");
  state_.session.server_handle = "Ace Pilot";
  push_local_chat_pending(state_.feed, state_.session, kFeedChannelGlobal, "hello");
  ASSERT_EQ(state_.feed.entries.size(), 3u);
  EXPECT_EQ(state_.feed.entries[0], (FeedEntry{"local-chat-pending:3:0", "ace: hello", 3, 1, FeedEntryKind::TeamChat}));
  EXPECT_EQ(state_.feed.entries[1].text, "ace: ");
  EXPECT_EQ(state_.feed.entries[1].kind, FeedEntryKind::GlobalChat);
  EXPECT_EQ(state_.feed.entries[2].text, "Ace Pilot: hello");
  EXPECT_EQ(state_.session.status_text, "connecting");  // the main loop sets its own status

  // The search goes by channel and by the text after the handle, so the line is found although the
  // handle changed from "ace" to "Ace Pilot" in between. Channel 0 gives index 2 and channel 1
  // gives index 0.
  EXPECT_EQ(find_local_chat_pending(state_.feed.entries, 0, ": hello"), 2u);
  EXPECT_EQ(find_local_chat_pending(state_.feed.entries, 1, ": hello"), 0u);
  EXPECT_EQ(find_local_chat_pending(state_.feed.entries, 1, ": bye"), std::nullopt);
  // Only lines keyed as pending chat and on a chat channel count.
  std::deque<FeedEntry> other = {{"local-chat-pendin", "a: x", 0, 0, FeedEntryKind::GlobalChat},
                                 {"local-chat-pending:1:1", "a: x", 0, 2, FeedEntryKind::Game},
                                 {"m-1", "a: x", 0, 0, FeedEntryKind::GlobalChat}};
  // On channel 0 the first key is one letter short of the pending prefix and the third is
  // unrelated, so neither matches.
  EXPECT_EQ(find_local_chat_pending(other, 0, ": x"), std::nullopt);
  // The second line has a proper pending key, but channel 2 does not count as chat.
  EXPECT_EQ(find_local_chat_pending(other, 2, ": x"), std::nullopt);
}

}  // namespace
}  // namespace tavu::state::testing
