// Loading a replay bundle: the manifest, every chunk checked against its
// record and the loaded content bundle, then the frames sorted by tick.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/bundle_source.h"
#include "client/replay/replay_chunk.h"
#include "client/replay/replay_files.h"
#include "client/replay/replay_manifest.h"
#include "support/env.h"

namespace tavu::replay {

// The one replay format this client reads, in the manifest and in every chunk.
inline constexpr std::uint16_t kFormatVersion = 1;

struct ReplayFrameEntry {
  std::string chunk_path;  // the chunk record's path exactly as written
  ReplayFrame frame;
  std::uint32_t frame_index = 0;
};

inline std::uint32_t entry_tick(const ReplayFrameEntry& entry) { return replay_frame_tick(entry.frame); }

struct ReplaySession {
  ReplayManifest manifest;
  std::vector<ReplayFrameEntry> frames;  // sorted by tick, stable
  std::vector<std::string> focus_candidates;
  std::vector<std::string> warnings;
  std::optional<std::string> focus;
  std::uint64_t cursor = 0;
  std::uint64_t speed_index = 2;  // "1x"
  double tick_remainder = 0.0;
  std::uint32_t tick = 0;
  bool playing = true;
};

enum class ReplayErrorKind : std::uint8_t {
  ManifestRead = 0,
  ManifestParse = 1,
  ManifestWithoutFolder = 2,
  UnsupportedFormatVersion = 3,
  UnsupportedCodec = 4,
  UnsupportedProtocolVersion = 5,
  ContentBundleManifest = 6,
  ContentBundleHash = 7,
  ContentBundleIdMismatch = 8,
  ContentBundleHashMismatch = 9,
  UnsafeChunkPath = 10,
  DuplicateChunkRecord = 11,
  ChunkRead = 12,
  ChunkByteSize = 13,
  ChunkSha256 = 14,
  ChunkGunzip = 15,
  ChunkParse = 16,
  ChunkFormat = 17,
  ChunkIdentity = 18,
  ChunkFrameCount = 19,
  ChunkKeyframeCount = 20,
  NoFrames = 21,
  KeyframeIndexMissingFrame = 22,
  KeyframeIndexNotKeyframe = 23,
  InvertedRange = 24,
};

// The kind and its text, filled with the kind's values when it was made.
struct ReplayError {
  ReplayErrorKind kind = ReplayErrorKind::ManifestRead;
  std::string text;
  std::string display() const;
};

struct ReplayLoadOptions {
  std::uint64_t chunk_inflate_cap = kChunkInflateCap;
  std::uint64_t bundle_inflate_cap = kBundleInflateCap;
  std::uint64_t chunk_decoded_cap = kChunkDecodedCap;
  std::uint64_t bundle_decoded_cap = kBundleDecodedCap;
  // Threads checking and decoding chunks; 0: the processors the process may
  // use, at most 8. The result is the same with any number.
  std::size_t threads = 0;
  support::EnvLookup env = support::process_env();
};

std::expected<ReplaySession, ReplayError> load_replay_session(const std::filesystem::path& manifest_path,
                                                              const assets::AssetBundleSource& source,
                                                              const ReplayLoadOptions& options = {});

// ---- the steps, for playback and the tests

// Two lowercase hex digits per byte.
std::string hex_encode(std::span<const std::uint8_t> bytes);

// The folder a manifest's chunk paths are relative to; none for the empty
// path or a bare root.
std::optional<std::filesystem::path> replay_manifest_folder(const std::filesystem::path& manifest_path);

// The components of a safe chunk path ('/' and '\' separate; empty and later
// "." components dropped), or none for an unsafe one.
std::optional<std::vector<std::string_view>> replay_chunk_path_components(std::string_view path);

std::expected<void, ReplayError> check_replay_keyframe_index(const std::vector<ReplayKeyframeIndexEntry>& index,
                                                             const std::vector<ReplayFrameEntry>& frames);
void sort_replay_frames(std::vector<ReplayFrameEntry>& frames);
std::vector<std::string> collect_replay_focus_candidates(const std::vector<ReplayParticipant>& participants,
                                                         const std::vector<ReplayFrameEntry>& frames);

}  // namespace tavu::replay
