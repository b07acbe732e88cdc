/*
 * Each line added here ends in push_feed_entry, which works on a ring whose keys are unique: a key
 * already held is refused, an accepted line goes to the back, and lines past the limit leave from
 * the front. Lines the client makes get a free key first, so they are not refused; server lines
 * keep the key they came with. Pending chat copies are marked by their key prefix alone, which is
 * what the later search looks for.
 */
#include "client/state/feed.h"

#include <algorithm>

#include <fmt/format.h>

#include "client/state/status_line.h"

namespace tavu::state {
namespace {

// The same words that push_local_chat_pending passes as its prefix, plus the colon that the key
// format adds. Change both together, or the search finds nothing.
constexpr std::string_view kPendingChatPrefix = "local-chat-pending:";

bool feed_has_key(const std::deque<FeedEntry>& feed, std::string_view key) {
  return std::any_of(feed.begin(), feed.end(), [&](const FeedEntry& e) { return e.key == key; });
}

}  // namespace

bool push_feed_entry(FeedRecord& feed, std::uint32_t tick, std::string key, FeedEntryKind kind, std::uint8_t channel,
                     std::string text) {
  if (feed_has_key(feed.entries, key)) return false;
  feed.last_push_tick = tick;
  feed.scroll = 0;
  feed.entries.push_back(FeedEntry{std::move(key), std::move(text), tick, channel, kind});
  while (feed.entries.size() > feed.limit) feed.entries.pop_front();
  return true;
}

void push_local_feed_line(FeedRecord& feed, std::uint32_t tick, std::string_view prefix, FeedEntryKind kind,
                          std::uint8_t channel, std::string text) {
  const std::string base = fmt::format("{}:{}:{}", prefix, tick, feed.entries.size());
  std::string key = base;
  // With a full ring the length stays at the limit, so two lines of one tick
  // would share a key and the second would be lost.
  while (feed_has_key(feed.entries, key)) {
    ++feed.key_suffix_counter;
    key = fmt::format("{}:{}", base, feed.key_suffix_counter);
  }
  push_feed_entry(feed, tick, std::move(key), kind, channel, std::move(text));
}

void push_local_warning(SessionRecord& session, FeedRecord& feed, std::string text) {
  // The status is set first because the next line moves the text away.
  set_status_text(session, text);
  push_local_feed_line(feed, session.tick, "local-warning", FeedEntryKind::Warning, kFeedChannelNone, std::move(text));
}

void push_local_warning_text(SessionRecord& session, FeedRecord& feed, std::string_view text) {
  push_local_warning(session, feed, std::string(text));
}

void push_local_chat_pending(FeedRecord& feed, const SessionRecord& session, std::uint8_t channel,
                             std::string_view text) {
  const std::string_view name = session.server_handle ? std::string_view(*session.server_handle) : session.callsign;
  // The cast works because channels 0 and 1 have the same numbers as GlobalChat and TeamChat.
  push_local_feed_line(feed, session.tick, "local-chat-pending", static_cast<FeedEntryKind>(channel), channel,
                       fmt::format("{}: {}", name, text));
}

void toggle_feed_history(FeedRecord& feed) {
  feed.expanded = !feed.expanded;
  feed.scroll = 0;
}

void toggle_feed_hidden(FeedRecord& feed) { feed.hidden = !feed.hidden; }

void scroll_feed_history(FeedRecord& feed, std::int64_t lines) {
  if (lines == 0 || !feed.expanded || feed.entries.empty()) return;
  const std::uint64_t last = feed.entries.size() - 1;
  if (lines < 0) {
    // Back into older lines.
    const auto back = static_cast<std::uint64_t>(-lines);
    // Compared by subtraction so that a huge request cannot wrap the sum. With 10 entries the last
    // offset is 9; from scroll 7, going back 5 exceeds the 2 left and stops at 9.
    feed.scroll = feed.scroll > last || back > last - feed.scroll ? last : feed.scroll + back;
  } else {
    const auto forward = static_cast<std::uint64_t>(lines);
    feed.scroll = forward >= feed.scroll ? 0 : feed.scroll - forward;
  }
}

void push_server_feed_message(FeedRecord& feed, std::uint32_t tick, const protocol::FeedMessage& message) {
  // The offset skips the two chat kinds, so class 0 becomes Game and class 1 becomes Warning.
  const auto kind = static_cast<FeedEntryKind>(static_cast<std::uint8_t>(message.feed_class) + 2);
  push_feed_entry(feed, tick, message.feed_id, kind, kFeedChannelNone, message.text);
}

std::optional<std::size_t> find_local_chat_pending(const std::deque<FeedEntry>& feed, std::uint8_t channel,
                                                   std::string_view suffix) {
  for (std::size_t i = 0; i < feed.size(); ++i) {
    const FeedEntry& e = feed[i];
    if (e.key.size() >= kPendingChatPrefix.size() && e.key.starts_with(kPendingChatPrefix) && e.channel != 2 &&
        e.channel == channel && e.text.ends_with(suffix)) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace tavu::state
