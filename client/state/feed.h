#pragma once
// The feed ring: the one push rule every producer goes through, the lines
// the client makes itself (local warnings, pending chat copies), and the
// search for a pending chat copy.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "client/state/client_state.h"

namespace tavu::state {

// Adds the line unless its key is already in the ring (then nothing changes);
// keeps at most `feed_limit` entries. True when the line was added.
bool push_feed_entry(ClientState& state, std::string key, FeedEntryKind kind, std::uint8_t channel, std::string text);

// A line the client names itself, keyed "{prefix}:{tick}:{len}". When that
// key is already in the ring (two lines in one tick with a full ring), the
// line is kept under the key with ":{n}" appended, n from the run-wide count.
void push_local_feed_line(ClientState& state, std::string_view prefix, FeedEntryKind kind, std::uint8_t channel,
                          std::string text);

// Sets the status to the text and adds it as a local warning line.
void push_local_warning(ClientState& state, std::string text);
void push_local_warning_text(ClientState& state, std::string_view text);

// The pending copy of a chat line just handed to the network client.
void push_local_chat_pending(ClientState& state, std::uint8_t channel, std::string_view text);

// Position of the first pending chat copy on `channel` whose text ends with
// `suffix`; only searches.
std::optional<std::size_t> find_local_chat_pending(const std::deque<FeedEntry>& feed, std::uint8_t channel,
                                                   std::string_view suffix);

}  // namespace tavu::state
