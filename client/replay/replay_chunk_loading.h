// Checking and decoding a replay's chunk files, on a few threads at once,
// with the result of loading them one after another in manifest order.
//
// How the threads meet: the calling thread and up to `threads - 1` workers
// claim chunk records in manifest order under one mutex, each decodes its
// claim alone (its own inflate buffer, file and reader) and hands the result
// back into that record's slot. Only the calling thread merges: it takes the
// slots in manifest order, appends their frames and adds up the bundle's
// totals, so the first record in manifest order that fails decides the error,
// whichever thread found a fault first. A claim may run at most a window of
// records ahead of the merge.
//
// A record claimed when every record before it has been merged is decoded
// with the caps a one-by-one load would use there. One claimed earlier is
// decoded under smaller caps of its own (kSpeculative*), which bound what the
// workers hold besides the merging thread's chunk; when it meets them, or when
// the bundle's totals are near enough to their caps that they might have
// decided its outcome, the merging thread decodes it again with the exact
// caps. A chunk whose outcome a small cap cannot change (every record of a
// recording) is decoded once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

#include "client/replay/replay_load.h"

namespace tavu::replay {

// What a chunk decoded ahead of the merge may take: its stored bytes, its
// text and what its frames hold as the JSON reader counts it. Each is also
// held to a quarter of the chunk's own cap, so any cap has room above it.
inline constexpr std::uint64_t kSpeculativeStored = 4ULL << 20;
inline constexpr std::uint64_t kSpeculativeText = 16ULL << 20;
inline constexpr std::uint64_t kSpeculativeDecoded = 8ULL << 20;

// The threads a load uses: `requested`, or when 0 the processors this process
// may use, at most 8; never more than there are chunks, and at least 1.
std::size_t replay_load_threads(std::size_t requested, std::size_t chunks);

// Each record's file read, checked against the record, inflated and read as a
// chunk, whose checks against the record and the manifest follow; `records`
// have passed their duplicate and path checks, and `files[i]` is the file of
// `records[i]`. The frames are appended to `frames` in manifest order and
// file order, or the error is that of the first record that fails.
std::expected<void, ReplayError> load_replay_chunks(std::span<const ReplayChunkRecord> records,
                                                    std::span<const std::filesystem::path> files,
                                                    const ReplayManifest& manifest, const ReplayLoadOptions& options,
                                                    std::vector<ReplayFrameEntry>& frames);

}  // namespace tavu::replay
