/*
 * Applies each reliable message from the server to the session, feed and weapons records. The
 * entry point switches on the message kind; acks, rejects and chat go to helpers, and the other
 * kinds are handled in place. Most handlers end by setting the status text, and rejects, notices
 * and chat also add a feed line. The message is taken by value because several handlers move
 * strings and rows out of it.
 */
#include "client/state/reliable_messages.h"

#include <fmt/format.h>

#include "client/state/feed.h"
#include "client/state/status_line.h"
#include "support/log.h"
#include "support/text.h"

namespace tavu::state {
namespace {

using protocol::RejectionCodeKind;

// Shared by ordinary and authentication rejects, so both show the same update text for these two
// codes.
bool asks_for_update(const protocol::RejectionCode& code) {
  return code.kind == RejectionCodeKind::ClientUpdateRequired ||
         code.kind == RejectionCodeKind::ProtocolVersionUnsupported;
}

// Status and a local feed line with the same text.
void report(SessionRecord& session, FeedRecord& feed, std::string_view prefix, FeedEntryKind kind, std::string text) {
  // The status gets the text first because the feed call moves it away; in the other order the
  // status could end up empty.
  set_status_text(session, text);
  push_local_feed_line(feed, session.tick, prefix, kind, kFeedChannelNone, std::move(text));
}

void write_chat_event(const StateServices& services, std::initializer_list<support::LogField> fields) {
  write_state_event_line(services, support::format_log_line("client_chat_event", fields));
}

void apply_ack(SessionRecord& session, LocalWeaponsRecord& weapons, StateServices& services,
               const protocol::ServerAck& ack) {
  // A spawn assignment ends any pending retry and clears the kill marker and hit indicators left
  // from before the spawn. It also takes over the status, so the ack's `detail` is not looked at.
  if (ack.spawn_assignment) {
    session.spawn_retry_tick.reset();
    weapons.kill_marker_tick.reset();
    weapons.damage_in_indicator.reset();
    weapons.hit_out_indicator.reset();
    const auto& a = *ack.spawn_assignment;
    set_status_text(session, fmt::format("spawn accepted for {} at {}:{}", a.aircraft_id, a.field_id, a.slot_id));
    return;
  }
  // These acks are recognised only by how their text begins. If the server's wording changes, the
  // log line or the sound stops, while the status still shows the text.
  if (ack.detail.starts_with("chat accepted ")) write_chat_event(services, {{"phase", "ack"}, {"detail", ack.detail}});
  if (ack.detail.starts_with("bomb loaded (")) services.audio_cues.push_back(AudioCue{kCueBombLoaded, 0});
  set_status_text(session, ack.detail);
}

void apply_reject(SessionRecord& session, FeedRecord& feed, StateServices& services, protocol::ServerReject& reject) {
  const protocol::RejectionCode& code = reject.reason;
  const std::string_view code_text = protocol::rejection_code_text(code);
  // The order sets priority: the update, arena-full and making-room codes are handled before any
  // spawn details, so a reject with one of them does not update the field's slot counts.
  if (asks_for_update(code)) {
    report(session, feed, "reject", FeedEntryKind::Warning, std::string(kUpdateRequiredText));
  } else if (code.kind == RejectionCodeKind::ArenaFull) {
    // A full arena cancels the retry and making room schedules one; the remaining branches leave
    // the retry tick alone.
    session.spawn_retry_tick.reset();
    report(session, feed, "arena-full", FeedEntryKind::Warning, std::string(kArenaFullText));
  } else if (code.kind == RejectionCodeKind::MakingRoom) {
    // Stops at UINT32_MAX when the sum would overflow; a wrapped value would be a small tick that
    // already lies in the past.
    session.spawn_retry_tick =
        session.tick > UINT32_MAX - kSpawnRetryTicks ? UINT32_MAX : session.tick + kSpawnRetryTicks;
    report(session, feed, "making-room", FeedEntryKind::Server, std::string(kMakingRoomText));
  } else if (reject.spawn_rejection) {
    const protocol::SpawnRejection& spawn = *reject.spawn_rejection;
    // The refusal carries newer slot counts, so the world's field is brought up to date although
    // no spawn took place.
    apply_spawn_rejection_availability(session.world.fields, spawn);
    std::string availability;
    if (spawn.availability) {
      // An available count of 0 with a capacity of 8 gives " (0/8 slots available)". Without
      // availability the string stays empty and the line ends at the field id.
      availability = fmt::format(" ({}/{} slots available)", spawn.availability->available_spawn_slot_count,
                                 spawn.availability->spawn_slot_capacity);
    }
    report(session, feed, "reject", FeedEntryKind::Warning,
           fmt::format("rejected: {} for {}{}", code_text, spawn.field_id, availability));
  } else if (reject.detail) {
    // The word "chat" anywhere in the detail is enough for the extra log line; the status and feed
    // text are the same either way.
    if (reject.detail->find("chat") != std::string::npos) {
      write_chat_event(services, {{"phase", "rejected"}, {"code", code_text}, {"detail", *reject.detail}});
    }
    report(session, feed, "reject", FeedEntryKind::Warning, fmt::format("rejected: {}", *reject.detail));
  } else {
    if (protocol::rejection_code_matches(code, "chat")) {
      write_chat_event(services, {{"phase", "rejected"}, {"code", code_text}, {"detail", ""}});
    }
    report(session, feed, "reject", FeedEntryKind::Warning, fmt::format("rejected: {}", code_text));
  }
}

void apply_chat(SessionRecord& session, FeedRecord& feed, StateServices& services, protocol::ServerChatMessage& chat) {
  // The channel number is also cast to the feed entry kind below, so the values of the two enums
  // have to stay in step.
  const auto channel = static_cast<std::uint8_t>(chat.channel);
  // Logs the size of the text, not the text itself, and must run before `message_id` is moved into
  // the feed.
  write_chat_event(services, {{"phase", "broadcast"},
                              {"message_id", chat.message_id},
                              {"channel", chat.channel == protocol::ChatChannel::Team ? "team" : "global"},
                              {"text_bytes", std::to_string(chat.text.size())}});
  std::string line = fmt::format("{}: {}", chat.callsign, chat.text);
  set_status_text(session, line);
  // Looks for the local line still waiting for its echo, by channel and by text such as ": hello",
  // leaving out the callsign. It is erased before the server's line is added, so the message does
  // not show twice.
  if (const auto pos = find_local_chat_pending(feed.entries, channel, fmt::format(": {}", chat.text))) {
    feed.entries.erase(feed.entries.begin() + static_cast<std::ptrdiff_t>(*pos));
  }
  // The server's id is the key: a repeated id is dropped, as the server meant.
  push_feed_entry(feed, session.tick, std::move(chat.message_id), static_cast<FeedEntryKind>(channel), channel,
                  std::move(line));
}

}  // namespace

// Copies the four slot counts to the first field with the rejection's id. Without availability, or
// with an id that is not in the list, nothing changes.
void apply_spawn_rejection_availability(std::vector<protocol::WorldRuntimeFieldSnapshot>& fields,
                                        const protocol::SpawnRejection& rejection) {
  if (!rejection.availability) return;
  for (auto& field : fields) {
    if (field.field_id != rejection.field_id) continue;
    const auto& a = *rejection.availability;
    field.spawn_slot_capacity = a.spawn_slot_capacity;
    field.available_spawn_slot_count = a.available_spawn_slot_count;
    field.reserved_spawn_slot_count = a.reserved_spawn_slot_count;
    field.occupied_spawn_slot_count = a.occupied_spawn_slot_count;
    return;
  }
}

void apply_reliable_message(SessionRecord& session, FeedRecord& feed, LocalWeaponsRecord& weapons,
                            StateServices& services, protocol::ServerReliableMessage message) {
  // Each `std::get` relies on `kind()` naming the alternative the message holds; a mismatch would
  // throw.
  switch (message.kind()) {
    case protocol::ServerReliableMessageKind::Ack:
      apply_ack(session, weapons, services, std::get<protocol::ServerAck>(message));
      break;
    case protocol::ServerReliableMessageKind::Reject:
      apply_reject(session, feed, services, std::get<protocol::ServerReject>(message));
      break;
    case protocol::ServerReliableMessageKind::AuthAck: {
      auto& ack = std::get<protocol::ServerAuthenticationAck>(message);
      // A blank handle is stored as absent, so readers of the session need not test for blank
      // text; the status line still prints what was received.
      if (support::is_blank(ack.handle_display)) {
        session.server_handle.reset();
      } else {
        session.server_handle = ack.handle_display;
      }
      set_status_text(session, fmt::format("authenticated: {}", ack.handle_display));
      break;
    }
    case protocol::ServerReliableMessageKind::AuthReject: {
      const auto& reject = std::get<protocol::ServerAuthenticationReject>(message);
      // Sets only the status: unlike other rejects, this one adds no feed line and leaves the
      // spawn retry as it was.
      set_status_text(session, asks_for_update(reject.code) ? std::string(kUpdateRequiredText)
                                                            : fmt::format("authentication rejected: {}",
                                                                          protocol::rejection_code_text(reject.code)));
      break;
    }
    case protocol::ServerReliableMessageKind::Chat:
      apply_chat(session, feed, services, std::get<protocol::ServerChatMessage>(message));
      break;
    case protocol::ServerReliableMessageKind::LeaderboardSnapshot: {
      auto& board = std::get<protocol::LeaderboardSnapshot>(message);
      session.leaderboard_rows = std::move(board.rows);
      // Counts the rows in the session, because `board.rows` has just been moved from.
      set_status_text(session, fmt::format("leaderboard updated: {} rows", session.leaderboard_rows.size()));
      break;
    }
    case protocol::ServerReliableMessageKind::Notice: {
      auto& notice = std::get<protocol::ServerNotice>(message);
      report(session, feed, "notice", FeedEntryKind::Server, std::move(notice.detail));
      break;
    }
    case protocol::ServerReliableMessageKind::SessionLifecycle: {
      auto& notice = std::get<protocol::SessionLifecycleNotice>(message);
      session.session_id = std::move(notice.session_id);
      // The meaning of `detail` depends on the state: on Joined it is the local player's id and is
      // not displayed, otherwise it is text for the status line. The session id is taken in both
      // cases.
      if (notice.state == protocol::SessionLifecycleState::Joined) {
        session.local_player_id = std::move(notice.detail);
      } else if (notice.detail) {
        set_status_text(session, *notice.detail);
      }
      break;
    }
    // Accepted without any change to the records.
    case protocol::ServerReliableMessageKind::ReplayStatus: break;
  }
}

}  // namespace tavu::state
