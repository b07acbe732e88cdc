#include "client/replay/replay_chunk_loading.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "support/crypto.h"
#include "support/os_cpus.h"

namespace tavu::replay {

namespace {

constexpr std::size_t kMostThreads = 8;

// The caps one chunk is decoded under.
struct ChunkCaps {
  std::uint64_t inflate = 0;
  std::uint64_t decoded = 0;
  bool bundle_inflate = false;           // `inflate` is what is left of the bundle's cap
  bool bundle_decoded = false;           // `decoded` likewise
  std::uint64_t bundle_inflate_cap = 0;  // the bundle's caps, for their errors
  std::uint64_t bundle_decoded_cap = 0;
  bool ahead = false;           // decoded ahead of the merge, under caps of its own
  bool inflate_defers = false;  // meeting `inflate` only means decoding again with the exact caps
  bool decoded_defers = false;  // meeting `decoded` likewise
};

struct DecodedChunk {
  enum class State : std::uint8_t { Loaded, Failed, Deferred };
  State state = State::Loaded;
  bool ahead = false;  // decoded under the caps of a chunk ahead of the merge
  std::vector<ReplayFrame> frames;
  std::uint64_t inflated = 0;
  std::uint64_t decoded = 0;
  ReplayError error;
  std::exception_ptr thrown;  // an allocation failure, say, rethrown on the merging thread
};

// What the merged chunks add up to.
struct BundleTotals {
  std::uint64_t inflated = 0;
  std::uint64_t decoded = 0;
};

// The caps a one-by-one load uses for the next chunk: the chunk's own, or what
// is left of the bundle's when that is smaller.
ChunkCaps exact_caps(const ReplayLoadOptions& options, const BundleTotals& totals) {
  const std::uint64_t left = options.bundle_inflate_cap - std::min(options.bundle_inflate_cap, totals.inflated);
  const std::uint64_t decoded_left = options.bundle_decoded_cap - std::min(options.bundle_decoded_cap, totals.decoded);
  ChunkCaps caps;
  caps.bundle_inflate_cap = options.bundle_inflate_cap;
  caps.bundle_decoded_cap = options.bundle_decoded_cap;
  caps.bundle_inflate = left < options.chunk_inflate_cap;
  caps.inflate = caps.bundle_inflate ? left : options.chunk_inflate_cap;
  caps.bundle_decoded = decoded_left < options.chunk_decoded_cap;
  caps.decoded = caps.bundle_decoded ? decoded_left : options.chunk_decoded_cap;
  return caps;
}

// True when the bundle's caps are below a chunk's own at this point, so a
// chunk decoded ahead under the chunk's caps may have met a different end.
bool near_bundle_caps(const ReplayLoadOptions& options, const BundleTotals& totals) {
  const ChunkCaps exact = exact_caps(options, totals);
  return exact.bundle_inflate || exact.bundle_decoded;
}

ChunkCaps ahead_caps(const ReplayLoadOptions& options) {
  ChunkCaps caps;
  caps.ahead = true;
  const std::uint64_t text = std::min(kSpeculativeText, options.chunk_inflate_cap / 4);
  caps.inflate_defers = text < options.chunk_inflate_cap;
  caps.inflate = caps.inflate_defers ? text : options.chunk_inflate_cap;
  const std::uint64_t decoded = std::min(kSpeculativeDecoded, options.chunk_decoded_cap / 4);
  caps.decoded_defers = decoded < options.chunk_decoded_cap;
  caps.decoded = caps.decoded_defers ? decoded : options.chunk_decoded_cap;
  return caps;
}

// One chunk record's file: read, its size and digest checked, inflated into
// `text` (a buffer kept from chunk to chunk), read as a chunk and checked
// against the record and the manifest, in that order.
DecodedChunk decode_chunk(const ReplayChunkRecord& record, const std::filesystem::path& file,
                          const ReplayManifest& manifest, const ChunkCaps& caps, std::string& text) {
  DecodedChunk out;
  out.ahead = caps.ahead;
  const auto fail = [&](ReplayErrorKind kind, std::string message) {
    out.state = DecodedChunk::State::Failed;
    out.error = ReplayError{kind, std::move(message)};
    out.frames.clear();
    return std::move(out);
  };
  const auto defer = [&] {
    out.state = DecodedChunk::State::Deferred;
    out.frames.clear();
    return std::move(out);
  };
  if (caps.ahead && record.byte_size > kSpeculativeStored) return defer();
  const std::string full = file.string();
  auto bytes = read_regular_file(file, kChunkFileCap, record.byte_size);
  if (!bytes) {
    if (bytes.error().wrong_size) {
      return fail(ReplayErrorKind::ChunkByteSize,
                  fmt::format("replay chunk {} has {} bytes but manifest expected {}", record.path,
                              *bytes.error().wrong_size, record.byte_size));
    }
    return fail(ReplayErrorKind::ChunkRead,
                fmt::format("failed to read replay chunk {}: {}", full, bytes.error().message));
  }
  const auto data = std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  const std::string digest = hex_encode(support::sha256(data));
  if (digest != record.sha256) {
    return fail(ReplayErrorKind::ChunkSha256,
                fmt::format("replay chunk {} sha256 {} did not match manifest {}", record.path, digest, record.sha256));
  }
  if (auto inflated = gunzip_member_into(data, caps.inflate, text); !inflated) {
    if (inflated.error().exceeded && caps.inflate_defers) return defer();
    std::string why = std::move(inflated.error().message);
    if (inflated.error().exceeded && caps.bundle_inflate) {
      why = fmt::format("replay decompresses to more than {} bytes in total", caps.bundle_inflate_cap);
    } else if (inflated.error().exceeded) {
      why = fmt::format("decompressed size exceeds {} bytes", caps.inflate);
    }
    return fail(ReplayErrorKind::ChunkGunzip, fmt::format("failed to gunzip replay chunk {}: {}", full, why));
  }
  out.inflated = text.size();
  std::string().swap(*bytes);  // the compressed bytes are no longer needed
  auto chunk = read_replay_chunk(text, caps.decoded, out.decoded);
  if (!chunk) {
    json::Error e = std::move(chunk.error());
    if (e.kind == json::ErrorKind::HeldLimit && caps.decoded_defers) return defer();
    if (e.kind == json::ErrorKind::HeldLimit && caps.bundle_decoded)
      e.message = fmt::format("replay decodes to more than {} bytes in total", caps.bundle_decoded_cap);
    return fail(ReplayErrorKind::ChunkParse, fmt::format("failed to parse replay chunk {}: {}", full, e.display()));
  }
  if (chunk->format_version != kFormatVersion) {
    return fail(ReplayErrorKind::ChunkFormat, fmt::format("replay chunk {} format {} did not match manifest format {}",
                                                          record.path, chunk->format_version, kFormatVersion));
  }
  if (chunk->capture_id != manifest.capture_id || chunk->session_id != manifest.session_id) {
    return fail(ReplayErrorKind::ChunkIdentity,
                fmt::format("replay chunk {} does not match manifest session/capture", record.path));
  }
  if (record.frame_count != 0 && chunk->frames.size() != record.frame_count) {
    return fail(ReplayErrorKind::ChunkFrameCount, fmt::format("replay chunk {} has {} frames but manifest expected {}",
                                                              record.path, chunk->frames.size(), record.frame_count));
  }
  if (record.keyframe_count != 0) {
    const std::size_t keyframes = count_keyframe_frames(*chunk);
    if (keyframes != record.keyframe_count) {
      return fail(ReplayErrorKind::ChunkKeyframeCount,
                  fmt::format("replay chunk {} has {} keyframes but manifest expected {}", record.path, keyframes,
                              record.keyframe_count));
    }
  }
  out.frames = std::move(chunk->frames);
  return out;
}

DecodedChunk decode_caught(const ReplayChunkRecord& record, const std::filesystem::path& file,
                           const ReplayManifest& manifest, const ChunkCaps& caps, std::string& text) {
  try {
    return decode_chunk(record, file, manifest, caps, text);
  } catch (...) {
    DecodedChunk out;
    out.ahead = caps.ahead;
    out.state = DecodedChunk::State::Failed;
    out.thrown = std::current_exception();
    return out;
  }
}

// A loaded chunk's frames after those loaded so far, or its error.
std::expected<void, ReplayError> append_chunk(const ReplayChunkRecord& record, DecodedChunk& chunk,
                                              std::vector<ReplayFrameEntry>& frames) {
  if (chunk.thrown) std::rethrow_exception(chunk.thrown);
  if (chunk.state == DecodedChunk::State::Failed) return std::unexpected(std::move(chunk.error));
  // Geometric growth past what the manifest announced: reserving the exact
  // sum chunk by chunk would move every frame loaded so far once per chunk.
  if (const std::size_t need = frames.size() + chunk.frames.size(); need > frames.capacity())
    frames.reserve(std::max(need, frames.capacity() * 2));
  std::uint32_t position = 0;
  for (ReplayFrame& frame : chunk.frames) frames.emplace_back(record.path, std::move(frame), position++);
  std::vector<ReplayFrame>().swap(chunk.frames);
  return {};
}

// The records' slots and the claim and merge positions, shared by the threads
// of one load under `mutex`.
struct ChunkBoard {
  struct Slot {
    bool done = false;
    DecodedChunk chunk;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Slot> slots;
  std::size_t next = 0;    // the first record not yet claimed
  std::size_t merged = 0;  // the first record not yet merged
  std::size_t window = 0;  // claims stay below merged + window
  bool stop = false;
  BundleTotals totals;  // of the merged records

  bool claimable() const { return !stop && next < slots.size() && next < merged + window; }
  // The next record and its caps: exact when every record before it is merged.
  std::pair<std::size_t, ChunkCaps> claim(const ReplayLoadOptions& options) {
    const std::size_t i = next++;
    return {i, i == merged ? exact_caps(options, totals) : ahead_caps(options)};
  }
  void finish(std::size_t i, DecodedChunk&& chunk) {
    slots[i].chunk = std::move(chunk);
    slots[i].done = true;
    changed.notify_all();
  }
};

}  // namespace

std::size_t replay_load_threads(std::size_t requested, std::size_t chunks) {
  const std::size_t wanted =
      requested != 0 ? requested : std::min<std::size_t>(support::os::usable_cpu_count(), kMostThreads);
  return std::max<std::size_t>(1, std::min(wanted, chunks));
}

std::expected<void, ReplayError> load_replay_chunks(std::span<const ReplayChunkRecord> records,
                                                    std::span<const std::filesystem::path> files,
                                                    const ReplayManifest& manifest, const ReplayLoadOptions& options,
                                                    std::vector<ReplayFrameEntry>& frames) {
  std::string text;  // this thread's inflate buffer
  const std::size_t threads = replay_load_threads(options.threads, records.size());
  if (threads == 1) {
    BundleTotals totals;
    for (std::size_t i = 0; i < records.size(); ++i) {
      DecodedChunk chunk = decode_chunk(records[i], files[i], manifest, exact_caps(options, totals), text);
      if (chunk.state == DecodedChunk::State::Loaded) {
        totals.inflated += chunk.inflated;
        totals.decoded += chunk.decoded;
      }
      if (auto appended = append_chunk(records[i], chunk, frames); !appended) return appended;
    }
    return {};
  }

  ChunkBoard board;
  board.slots.resize(records.size());
  board.window = 2 * threads;
  const auto work = [&] {
    std::string buffer;
    std::unique_lock lock(board.mutex);
    for (;;) {
      board.changed.wait(lock, [&] { return board.stop || board.next == board.slots.size() || board.claimable(); });
      if (!board.claimable()) return;
      const auto [i, caps] = board.claim(options);
      lock.unlock();
      DecodedChunk chunk = decode_caught(records[i], files[i], manifest, caps, buffer);
      // A buffer grown for a large chunk is not kept beside the next one's.
      if (buffer.capacity() > kSpeculativeText) std::string().swap(buffer);
      lock.lock();
      board.finish(i, std::move(chunk));
    }
  };
  std::vector<std::jthread> workers;  // joined on return, after `stopper` below
  try {
    for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the ones made, and this one, do it all.
  }
  struct Stopper {
    ChunkBoard& board;
    ~Stopper() {
      const std::lock_guard lock(board.mutex);
      board.stop = true;
      board.changed.notify_all();
    }
  } stopper{board};

  std::unique_lock lock(board.mutex);
  while (board.merged < records.size()) {
    const std::size_t i = board.merged;
    if (board.slots[i].done) {
      DecodedChunk chunk = std::move(board.slots[i].chunk);
      const BundleTotals totals = board.totals;
      lock.unlock();
      // Decoded ahead: again with the exact caps when its own were met or
      // the bundle's might have mattered. Every record before it is merged,
      // so the totals are final for it.
      if (chunk.ahead &&
          (chunk.state == DecodedChunk::State::Deferred || chunk.thrown || near_bundle_caps(options, totals)))
        chunk = decode_chunk(records[i], files[i], manifest, exact_caps(options, totals), text);
      const std::uint64_t inflated = chunk.inflated;
      const std::uint64_t decoded = chunk.decoded;
      if (auto appended = append_chunk(records[i], chunk, frames); !appended) return appended;
      lock.lock();
      board.totals.inflated += inflated;
      board.totals.decoded += decoded;
      board.merged = i + 1;
      board.changed.notify_all();
      continue;
    }
    if (board.claimable()) {
      const auto [j, caps] = board.claim(options);
      lock.unlock();
      DecodedChunk chunk = decode_caught(records[j], files[j], manifest, caps, text);
      lock.lock();
      board.finish(j, std::move(chunk));
      continue;
    }
    board.changed.wait(lock, [&] { return board.slots[board.merged].done || board.claimable(); });
  }
  return {};
}

}  // namespace tavu::replay
