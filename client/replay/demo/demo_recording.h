// The demo recording: a few aircraft flown by the shared simulation core over
// the built-in terrain, written as a replay bundle the loader accepts.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace tavu::replay::demo {

struct DemoOptions {
  std::uint32_t seconds = 90;
  std::uint32_t aircraft = 4;
  std::uint32_t tick_rate_hz = 60;
  std::uint32_t ticks_per_chunk = 600;  // a keyframe opens every chunk
};

struct DemoSummary {
  std::uint64_t frames = 0;
  std::uint64_t keyframes = 0;
  std::uint64_t chunks = 0;
  std::uint64_t json_bytes = 0;    // decompressed chunk text
  std::uint64_t stored_bytes = 0;  // gzip chunk files
};

// Writes `out`/manifest.json and `out`/chunks/*.json.gz; the same options give
// the same bytes.
std::expected<DemoSummary, std::string> write_demo_recording(const std::filesystem::path& out,
                                                             const DemoOptions& options);

}  // namespace tavu::replay::demo
