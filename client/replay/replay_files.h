// Reading a replay bundle's files: regular files only, size-capped, and one
// gzip member inflated under an output cap.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace tavu::replay {

inline constexpr std::uint64_t kManifestFileCap = 64ULL << 20;   // 64 MiB
inline constexpr std::uint64_t kChunkFileCap = 256ULL << 20;     // 256 MiB
inline constexpr std::uint64_t kChunkInflateCap = 256ULL << 20;  // per chunk, decompressed
inline constexpr std::uint64_t kBundleInflateCap = 4ULL << 30;   // whole bundle, decompressed
// What the decoded frames may hold in memory, as the JSON reader counts it
// (support/json/reader.h). A few bytes of text per frame can decode to
// hundreds, so the inflate caps alone would let a small download ask for
// many times their size. Recorded frames decode to less than half their
// text (a 30-minute recording of 16 aircraft: 2.9 MiB at most per chunk,
// 515 MiB in all), so no bundle of them that the inflate caps let through
// comes near the bundle's bound; a chunk meets its own at about ten times
// the largest of that recording.
inline constexpr std::uint64_t kChunkDecodedCap = 32ULL << 20;  // per chunk
inline constexpr std::uint64_t kBundleDecodedCap = 2ULL << 30;  // whole bundle

// A regular file, opened without blocking so a FIFO never stalls start-up.
// Its size comes from fstat: a file over `max_size` fails with "File too large
// (os error 27)", and a size other than `expected_size` is reported in
// `wrong_size` before any byte is read. Errors are the system's texts.
struct FileReadError {
  std::string message;                      // the I/O error, when `wrong_size` is empty
  std::optional<std::uint64_t> wrong_size;  // the file's size, when it was not `expected_size`
};
std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path, std::uint64_t max_size,
                                                            std::optional<std::uint64_t> expected_size = {});

// One gzip member (RFC 1952), trailing bytes ignored. More than `cap` bytes of
// output fail with `exceeded` set. Whatever the input, the buffers held at any
// one time never add up to more than cap + 1 bytes plus one inflate step:
// output that outgrows what may still be doubled is counted first and then
// inflated again into one buffer of its exact size.
struct GunzipError {
  std::string message;
  bool exceeded = false;
};
std::expected<std::string, GunzipError> gunzip_member(std::span<const std::uint8_t> data, std::uint64_t cap);
// The same into `out`, whose allocation is reused: a loader inflating chunk
// after chunk grows one buffer instead of allocating, zero-filling and
// faulting in a fresh one per chunk. `out` holds the output on success and is
// unspecified on failure.
std::expected<void, GunzipError> gunzip_member_into(std::span<const std::uint8_t> data, std::uint64_t cap,
                                                    std::string& out);

}  // namespace tavu::replay
