/*
 * Parses a comma-separated script of replay commands. The text from the environment is made valid
 * UTF-8, then cut at commas; a position object holds the unread rest, so commands can be taken one
 * at a time or collected into a list. Each piece is trimmed and matched against fixed words or a
 * prefix with a number. The first piece that fails ends the collection with an error text that
 * quotes it, and the commands gathered before it are dropped.
 */
#include "client/replay/replay_review_list.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>

#include "client/state/status_line.h"
#include "support/text.h"
#include "support/try.h"

namespace tavu::replay {

namespace {

// An optional sign and one or more decimal digits, nothing else, in the
// signed 32-bit range.
std::optional<std::int32_t> parse_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Catches both an empty text and a lone sign, as in "step:" and "step:-".
  if (text.empty()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Past the largest magnitude either sign allows: stop before overflow.
    if (magnitude > std::int64_t{1} << 31) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  // The loop lets 2147483648 through for either sign. Here it passes as a negative number, the
  // 32-bit minimum, and is refused as a positive one.
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// Matching is exact and case-sensitive. "scrub:-5" gives a scrub by -5, while "scrub: 5" fails,
// because trimming touches only the ends of the piece and parse_number accepts no blanks.
std::optional<ReplayControlCommand> parse_piece(std::string_view piece) {
  if (piece == "pause") return ReplayControlCommand::pause();
  if (piece == "play") return ReplayControlCommand::play();
  if (piece == "restart") return ReplayControlCommand::restart();
  if (piece == "focus:next") return ReplayControlCommand::focus(1);
  if (piece == "focus:previous") return ReplayControlCommand::focus(-1);
  if (piece == "camera:next") return ReplayControlCommand::camera_next();
  if (piece == "speed:reset") return ReplayControlCommand::speed_reset();
  constexpr std::string_view kScrub = "scrub:";
  constexpr std::string_view kStep = "step:";
  if (piece.starts_with(kScrub)) {
    if (auto n = parse_number(piece.substr(kScrub.size()))) return ReplayControlCommand::scrub(*n);
  } else if (piece.starts_with(kStep)) {
    if (auto n = parse_number(piece.substr(kStep.size()))) return ReplayControlCommand::step(*n);
  }
  return std::nullopt;
}

}  // namespace

std::string quote_review_piece(std::string_view piece) {
  std::string out = "\"";
  while (!piece.empty()) {
    const auto decoded = support::decode_utf8(piece);
    // The list is made valid UTF-8 before parsing; a stray byte still gets
    // an escape rather than reaching the error line raw.
    if (!decoded) {
      // One byte is dropped at a time, so decoding resumes at the next byte: a lone 0xff becomes
      // \xff and the text after it is still shown.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(piece.front()));
      piece.remove_prefix(1);
      continue;
    }
    const char32_t c = decoded->code_point;
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          // Copies the original bytes of the character, so printable text outside ASCII stays
          // readable.
          out.append(piece.substr(0, decoded->length));
        }
    }
    piece.remove_prefix(decoded->length);
  }
  out += '"';
  return out;
}

std::expected<std::optional<ReplayControlCommand>, std::string> next_replay_review_command(
    ReplayReviewPosition& position) {
  while (!position.rest.empty()) {
    const std::size_t comma = position.rest.find(',');
    const std::string_view raw = position.rest.substr(0, comma);
    // The position moves past the piece before it is parsed, so a caller that goes on after an
    // error gets the next piece. A trailing comma leaves an empty rest, which simply ends the
    // list.
    position.rest = comma == std::string_view::npos ? std::string_view{} : position.rest.substr(comma + 1);
    const std::string_view piece = support::trim_unicode_white_space(raw);
    if (piece.empty()) continue;
    if (auto command = parse_piece(piece)) return command;
    return std::unexpected(
        fmt::format("invalid {} command {}; expected pause, play, restart, scrub:<seconds>, step:<ticks>, focus:next, "
                    "focus:previous, camera:next, or speed:reset",
                    kReplayReviewCommandsVariable, quote_review_piece(piece)));
  }
  // An empty optional inside a successful result marks the end of the list, which keeps it apart
  // from an error.
  return std::optional<ReplayControlCommand>{};
}

std::expected<std::vector<ReplayControlCommand>, std::string> collect_replay_review_commands(std::string_view text) {
  std::vector<ReplayControlCommand> commands;
  // The position only views the text, so the text must outlive the reading.
  ReplayReviewPosition position{text};
  for (;;) {
    auto next = next_replay_review_command(position);
    if (!next) return support::forward_error(next);
    // The outer test asked for an error; this inner one asks for the end of the list.
    if (!*next) return commands;
    commands.push_back(**next);
  }
}

std::expected<std::vector<ReplayControlCommand>, std::string> read_replay_review_commands_env(
    const support::EnvLookup& env) {
  const auto raw = support::env_os_text(env, kReplayReviewCommandsVariable);
  if (!raw) return std::vector<ReplayControlCommand>{};
  // The converted text needs to last only for this call, as the commands are built from fixed
  // words and numbers.
  return collect_replay_review_commands(state::utf8_lossy(*raw));
}

}  // namespace tavu::replay
