#include "client/state/feed.h"

#include <algorithm>

#include <fmt/format.h>

#include "client/state/status_line.h"

namespace tavu::state {
namespace {

constexpr std::string_view kPendingChatPrefix = "local-chat-pending:";

bool feed_has_key(const std::deque<FeedEntry>& feed, std::string_view key) {
  return std::any_of(feed.begin(), feed.end(), [&](const FeedEntry& e) { return e.key == key; });
}

}  // namespace

bool push_feed_entry(ClientState& state, std::string key, FeedEntryKind kind, std::uint8_t channel, std::string text) {
  if (feed_has_key(state.feed.entries, key)) return false;
  state.feed.last_push_tick = state.session.tick;
  state.feed.scroll = 0;
  state.feed.entries.push_back(FeedEntry{std::move(key), std::move(text), state.session.tick, channel, kind});
  while (state.feed.entries.size() > state.feed.limit) state.feed.entries.pop_front();
  return true;
}

void push_local_feed_line(ClientState& state, std::string_view prefix, FeedEntryKind kind, std::uint8_t channel,
                          std::string text) {
  const std::string base = fmt::format("{}:{}:{}", prefix, state.session.tick, state.feed.entries.size());
  std::string key = base;
  // With a full ring the length stays at the limit, so two lines of one tick
  // would share a key and the second would be lost.
  while (feed_has_key(state.feed.entries, key)) {
    ++state.feed.key_suffix_counter;
    key = fmt::format("{}:{}", base, state.feed.key_suffix_counter);
  }
  push_feed_entry(state, std::move(key), kind, channel, std::move(text));
}

void push_local_warning(ClientState& state, std::string text) {
  set_status_text(state, text);
  push_local_feed_line(state, "local-warning", FeedEntryKind::Warning, kFeedChannelNone, std::move(text));
}

void push_local_warning_text(ClientState& state, std::string_view text) {
  push_local_warning(state, std::string(text));
}

void push_local_chat_pending(ClientState& state, std::uint8_t channel, std::string_view text) {
  const std::string_view name =
      state.session.server_handle ? std::string_view(*state.session.server_handle) : state.session.callsign;
  push_local_feed_line(state, "local-chat-pending", static_cast<FeedEntryKind>(channel), channel,
                       fmt::format("{}: {}", name, text));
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
