// The scripted review: a comma-separated command list read once from
// TAVU_REPLAY_REVIEW_COMMANDS. One bad piece refuses the whole list.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/replay/replay_commands.h"
#include "support/env.h"

namespace tavu::replay {

inline constexpr std::string_view kReplayReviewCommandsVariable = "TAVU_REPLAY_REVIEW_COMMANDS";

// Where the reading stands in the list's text.
struct ReplayReviewPosition {
  std::string_view rest;
};

// The next command, nothing at the end of the list, or the error text for
// a piece that is not a command. Empty pieces are skipped.
std::expected<std::optional<ReplayControlCommand>, std::string> next_replay_review_command(
    ReplayReviewPosition& position);

// Every command of the list in order, or the first piece's error.
std::expected<std::vector<ReplayControlCommand>, std::string> collect_replay_review_commands(std::string_view text);

// Unset: no commands. Bytes that are not UTF-8 become U+FFFD first.
std::expected<std::vector<ReplayControlCommand>, std::string> read_replay_review_commands_env(
    const support::EnvLookup& env);

// The piece in double quotes with '"' and '\' escaped and control
// characters as escapes, as the error text shows it.
std::string quote_review_piece(std::string_view piece);

}  // namespace tavu::replay
