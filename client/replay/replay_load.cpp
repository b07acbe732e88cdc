#include "client/replay/replay_load.h"

#include <algorithm>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "assets/release_packaging.h"
#include "client/protocol/wire_rules.h"
#include "client/replay/replay_chunk_loading.h"
#include "support/crypto.h"
#include "support/text.h"
#include "support/try.h"

namespace tavu::replay {

namespace {

constexpr std::string_view kCodec = "json-gzip";

std::unexpected<ReplayError> fail(ReplayErrorKind kind, std::string text) {
  return std::unexpected(ReplayError{kind, std::move(text)});
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string ReplayError::display() const { return text; }

std::string hex_encode(std::span<const std::uint8_t> bytes) { return support::to_hex(bytes); }

std::optional<std::filesystem::path> replay_manifest_folder(const std::filesystem::path& manifest_path) {
  if (manifest_path.empty() || !manifest_path.has_relative_path()) return std::nullopt;
  return manifest_path.parent_path();  // empty for a bare name: the current folder
}

std::optional<std::vector<std::string_view>> replay_chunk_path_components(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  if (!path.empty() && (path.front() == '/' || path.front() == '\\')) return std::nullopt;
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return std::nullopt;
  std::vector<std::string_view> parts;
  bool first = true;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find_first_of("/\\", at), path.size());
    const std::string_view part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    if (part == "..") return std::nullopt;
    if (part == ".") {
      if (first) return std::nullopt;
      continue;
    }
    first = false;
    parts.push_back(part);
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

std::expected<void, ReplayError> check_replay_keyframe_index(const std::vector<ReplayKeyframeIndexEntry>& index,
                                                             const std::vector<ReplayFrameEntry>& frames) {
  // In load order a chunk's frames stand together in file order, so the frame
  // an entry names is its chunk's frame 0 plus its index; entries found
  // nowhere there are looked for through the whole list.
  std::unordered_map<std::string_view, std::size_t> chunk_start;
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (frames[i].frame_index == 0) chunk_start.try_emplace(frames[i].chunk_path, i);
  const auto find = [&](const ReplayKeyframeIndexEntry& entry) {
    const auto named = [&](const ReplayFrameEntry& f) {
      return f.frame_index == entry.frame_index && f.chunk_path == entry.chunk_path;
    };
    if (const auto start = chunk_start.find(entry.chunk_path); start != chunk_start.end()) {
      const std::size_t at = start->second + entry.frame_index;
      if (at < frames.size() && named(frames[at])) return frames.begin() + static_cast<std::ptrdiff_t>(at);
    }
    return std::find_if(frames.begin(), frames.end(), named);
  };
  for (const ReplayKeyframeIndexEntry& entry : index) {
    auto missing = [&] {
      return fail(ReplayErrorKind::KeyframeIndexMissingFrame,
                  fmt::format("replay keyframe index references missing frame {}:{} at tick {}", entry.chunk_path,
                              entry.frame_index, entry.tick));
    };
    const auto found = find(entry);
    if (found == frames.end()) return missing();
    if (found->frame.kind() != ReplayFrameKind::Keyframe) {
      return fail(
          ReplayErrorKind::KeyframeIndexNotKeyframe,
          fmt::format("replay keyframe index references non-keyframe {}:{}", entry.chunk_path, entry.frame_index));
    }
    if (replay_frame_tick(found->frame) != entry.tick) return missing();
  }
  return {};
}

void sort_replay_frames(std::vector<ReplayFrameEntry>& frames) {
  const auto by_tick = [](const ReplayFrameEntry& a, const ReplayFrameEntry& b) {
    return replay_frame_tick(a.frame) < replay_frame_tick(b.frame);
  };
  // A recording is normally written in tick order: then there is nothing to
  // move, and the stable sort's buffer of every frame is never built.
  if (std::is_sorted(frames.begin(), frames.end(), by_tick)) return;
  std::stable_sort(frames.begin(), frames.end(), by_tick);
}

std::vector<std::string> collect_replay_focus_candidates(const std::vector<ReplayParticipant>& participants,
                                                         const std::vector<ReplayFrameEntry>& frames) {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;  // views of the arguments' own ids
  auto add = [&](const std::string& id) {
    if (seen.insert(id).second) out.push_back(id);
  };
  for (const ReplayParticipant& p : participants) {
    if (p.aircraft_id) add(*p.aircraft_id);
  }
  // A frame mostly lists the aircraft of the frame before it, in the same
  // order: an id equal to the one at its place there has been seen already.
  const std::vector<protocol::AircraftSnapshot>* previous = nullptr;
  auto add_all = [&](const std::vector<protocol::AircraftSnapshot>& aircraft) {
    for (std::size_t i = 0; i < aircraft.size(); ++i) {
      if (previous != nullptr && i < previous->size() && (*previous)[i].aircraft_id == aircraft[i].aircraft_id)
        continue;
      add(aircraft[i].aircraft_id);
    }
    previous = &aircraft;
  };
  for (const ReplayFrameEntry& entry : frames) {
    if (const auto* key = std::get_if<ReplayKeyframe>(&entry.frame)) {
      add_all(key->snapshot.aircraft);
    } else if (const auto* delta = std::get_if<ReplayDelta>(&entry.frame)) {
      add_all(delta->update.aircraft);
    }
  }
  return out;
}

namespace {

// The frame count the manifest announces, as a first reservation. The counts
// are outside input, checked only as each chunk is read, so the reservation
// is held to what one chunk's text may take anyway.
std::size_t announced_frame_capacity(const std::vector<ReplayChunkRecord>& chunks) {
  constexpr std::size_t kMostEntries = kChunkInflateCap / sizeof(ReplayFrameEntry);
  std::uint64_t total = 0;
  for (const ReplayChunkRecord& record : chunks) total += std::min<std::uint64_t>(record.frame_count, kMostEntries);
  return static_cast<std::size_t>(std::min<std::uint64_t>(total, kMostEntries));
}

}  // namespace

std::expected<ReplaySession, ReplayError> load_replay_session(const std::filesystem::path& manifest_path,
                                                              const assets::AssetBundleSource& source,
                                                              const ReplayLoadOptions& options) {
  const std::string shown = manifest_path.string();
  auto text = read_regular_file(manifest_path, kManifestFileCap);
  if (!text) {
    return fail(ReplayErrorKind::ManifestRead,
                fmt::format("failed to read replay manifest {}: {}", shown, text.error().message));
  }
  if (!support::is_valid_utf8(*text)) {
    return fail(ReplayErrorKind::ManifestRead,
                fmt::format("failed to read replay manifest {}: stream did not contain valid UTF-8", shown));
  }
  auto manifest = read_replay_manifest(*text);
  if (!manifest) {
    return fail(ReplayErrorKind::ManifestParse,
                fmt::format("failed to parse replay manifest {}: {}", shown, manifest.error().display()));
  }
  *text = std::string();
  ReplaySession session;
  session.manifest = std::move(*manifest);
  const ReplayManifest& m = session.manifest;
  if (m.format_version != kFormatVersion) {
    return fail(ReplayErrorKind::UnsupportedFormatVersion,
                fmt::format("unsupported replay format version {}; expected {}", m.format_version, kFormatVersion));
  }
  if (m.codec != kCodec) {
    return fail(ReplayErrorKind::UnsupportedCodec,
                fmt::format("unsupported replay codec {}; expected {}", m.codec, kCodec));
  }
  if (!protocol::check_replay_manifest_value(m.protocol_schema_version)) {
    return fail(ReplayErrorKind::UnsupportedProtocolVersion,
                fmt::format("unsupported replay protocol version {}; supported range is {}..={}",
                            m.protocol_schema_version, 9, 10));
  }
  const auto folder = replay_manifest_folder(manifest_path);
  if (!folder) {
    return fail(ReplayErrorKind::ManifestWithoutFolder, fmt::format("replay manifest path has no parent: {}", shown));
  }
  auto bundle = assets::load_bundle_manifest(source);
  if (!bundle) {
    return fail(ReplayErrorKind::ContentBundleManifest,
                fmt::format("failed to load content bundle manifest: {}", bundle.error().display()));
  }
  if (!m.world.content_bundle_id) {
    session.warnings.emplace_back("replay manifest did not declare content_bundle_id");
  } else if (*m.world.content_bundle_id != bundle->bundle_id) {
    return fail(ReplayErrorKind::ContentBundleIdMismatch,
                fmt::format("replay requires content bundle id {}, but loaded {}", *m.world.content_bundle_id,
                            bundle->bundle_id));
  }
  if (!m.world.content_bundle_hash) {
    session.warnings.emplace_back("replay manifest did not declare content_bundle_hash");
  } else {
    auto fingerprint = assets::compute_bundle_fingerprint(source);
    if (!fingerprint) {
      return fail(ReplayErrorKind::ContentBundleHash,
                  fmt::format("failed to compute content bundle hash: {}", fingerprint.error().display()));
    }
    if (*m.world.content_bundle_hash != *fingerprint) {
      return fail(ReplayErrorKind::ContentBundleHashMismatch,
                  fmt::format("replay requires content bundle hash {}, but loaded {}", *m.world.content_bundle_hash,
                              *fingerprint));
    }
  }

  // The records before the first duplicate or unsafe path are loaded, and
  // then that record is refused: its file, and any after it, never opened.
  std::set<std::string, std::less<>> seen;
  std::vector<std::filesystem::path> files;
  files.reserve(m.chunks.size());
  std::optional<ReplayError> refused;
  for (const ReplayChunkRecord& record : m.chunks) {
    if (!seen.insert(record.path).second) {
      refused = ReplayError{ReplayErrorKind::DuplicateChunkRecord,
                            fmt::format("duplicate replay chunk record {}", record.path)};
      break;
    }
    const auto parts = replay_chunk_path_components(record.path);
    if (!parts) {
      refused = ReplayError{ReplayErrorKind::UnsafeChunkPath, fmt::format("unsafe replay chunk path {}", record.path)};
      break;
    }
    std::filesystem::path& file = files.emplace_back(*folder);
    for (std::string_view part : *parts) file /= std::filesystem::path(std::string(part));
  }
  session.frames.reserve(announced_frame_capacity(m.chunks));
  TAVU_TRY(load_replay_chunks(std::span(m.chunks).first(files.size()), files, m, options, session.frames));
  if (refused) return std::unexpected(std::move(*refused));
  // Growth past a short or missing announcement can leave up to half the
  // vector spare; hand it back when it is more than a little.
  if (session.frames.capacity() - session.frames.size() > session.frames.size() / 8) session.frames.shrink_to_fit();
  if (session.frames.empty()) return fail(ReplayErrorKind::NoFrames, "replay bundle contains no frames");
  TAVU_TRY(check_replay_keyframe_index(m.keyframes, session.frames));
  sort_replay_frames(session.frames);

  // Playback needs its range in order. A range in order may lie partly or
  // wholly beyond the frames: playback clamps into it and shows the state
  // the frames up to each tick give, so only an inverted one is refused.
  const std::uint32_t first_tick = m.start_tick.value_or(replay_frame_tick(session.frames.front().frame));
  const std::uint32_t last_tick = m.end_tick.value_or(replay_frame_tick(session.frames.back().frame));
  if (first_tick > last_tick) {
    return fail(ReplayErrorKind::InvertedRange,
                fmt::format("replay start tick {} is after end tick {}", first_tick, last_tick));
  }

  session.focus_candidates = collect_replay_focus_candidates(m.participants, session.frames);
  if (!session.focus_candidates.empty()) session.focus = session.focus_candidates.front();
  session.tick = first_tick;
  // Set at all, to any value: start paused.
  session.playing = !support::env_os_text(options.env, "TAVU_REPLAY_START_PAUSED").has_value();
  return session;
}

}  // namespace tavu::replay
