#pragma once
// The feed ring: the one push rule every producer goes through, the lines
// the client makes itself (local warnings, pending chat copies), and the
// search for a pending chat copy.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "client/protocol/feed_message.h"
#include "client/state/feed_record.h"
#include "client/state/session_record.h"

namespace tavu::state {

// Adds the line unless its key is already in the ring (then nothing changes);
// keeps at most `feed_limit` entries; `tick` is the session's. True when the
// line was added.
bool push_feed_entry(FeedRecord& feed, std::uint32_t tick, std::string key, FeedEntryKind kind, std::uint8_t channel,
                     std::string text);

// A line the client names itself, keyed "{prefix}:{tick}:{len}". When that
// key is already in the ring (two lines in one tick with a full ring), the
// line is kept under the key with ":{n}" appended, n from the run-wide count.
void push_local_feed_line(FeedRecord& feed, std::uint32_t tick, std::string_view prefix, FeedEntryKind kind,
                          std::uint8_t channel, std::string text);

// Sets the status to the text and adds it as a local warning line.
void push_local_warning(SessionRecord& session, FeedRecord& feed, std::string text);
void push_local_warning_text(SessionRecord& session, FeedRecord& feed, std::string_view text);

// The pending copy of a chat line just handed to the network client.
// The line reads "{handle}: {text}", with the callsign until the server names a handle.
void push_local_chat_pending(FeedRecord& feed, const SessionRecord& session, std::uint8_t channel,
                             std::string_view text);

// A line the server sent, under its own key and in its class's colour.
void push_server_feed_message(FeedRecord& feed, std::uint32_t tick, const protocol::FeedMessage& message);

// The reader's keys: the history opens or closes (back at the newest line),
// the feed hides or shows, and the open history scrolls by `lines` (negative
// into older lines), stopping at the oldest and the newest.
void toggle_feed_history(FeedRecord& feed);
void toggle_feed_hidden(FeedRecord& feed);
void scroll_feed_history(FeedRecord& feed, std::int64_t lines);

// Position of the first pending chat copy on `channel` whose text ends with
// `suffix`; only searches.
std::optional<std::size_t> find_local_chat_pending(const std::deque<FeedEntry>& feed, std::uint8_t channel,
                                                   std::string_view suffix);

}  // namespace tavu::state
