#pragma once
// The feed: server notices, game lines and chat in arrival order, with the
// reader's scroll position and visibility. Changed by `feed.h`'s pushes and
// by the chat keys; read by the HUD's feed panel.
#include <cstdint>
#include <deque>
#include <string>

namespace tavu::state {

enum class FeedEntryKind : std::uint8_t {
  GlobalChat = 0,
  TeamChat = 1,
  Game = 2,
  Warning = 3,
  Server = 4,
  Neutral = 5
};

inline constexpr std::uint8_t kFeedChannelGlobal = 0;
inline constexpr std::uint8_t kFeedChannelTeam = 1;
inline constexpr std::uint8_t kFeedChannelNone = 2;

struct FeedEntry {
  std::string key;
  std::string text;
  std::uint32_t tick = 0;
  std::uint8_t channel = kFeedChannelNone;
  FeedEntryKind kind = FeedEntryKind::Game;

  friend bool operator==(const FeedEntry&, const FeedEntry&) = default;
};

struct FeedRecord {
  std::deque<FeedEntry> entries;
  std::uint64_t limit = 96;
  // Lines back from the newest while the history is expanded.
  std::uint64_t scroll = 0;
  std::uint32_t last_push_tick = 0;
  bool hidden = false;
  bool expanded = false;
  // Run-wide count behind the ":{n}" that keeps a colliding local line.
  std::uint64_t key_suffix_counter = 0;
};

}  // namespace tavu::state
