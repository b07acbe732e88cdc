#pragma once
// Per-user file writing: folders private to the user and whole-file
// replacement that a concurrent reader never sees half done. Whole-file
// reading of outside files with a size cap, and the opening of log files,
// both of which take whatever is at the path without waiting on it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/os_file.h"

namespace tavu::support {

struct FsError {
  enum class Kind { CreateFolder, Write, Replace };
  Kind kind;
  std::string path;    // the folder, the temporary file or the target
  std::string detail;  // the system's message (see os_error_text)

  // "failed to create {}: {}", "failed to write {}: {}", "failed to replace {}: {}".
  std::string display() const;
};

// The system's message for an errno value followed by " (os error N)".
std::string os_error_text(int error_number);

// Nanoseconds since 1970-01-01 UTC now; 0 when the clock is before 1970.
std::uint64_t unix_nanos_now();

// Creates the folder and any missing folders above it, each with mode 0700.
// Existing folders are left as they are.
std::expected<void, FsError> create_private_folders(const std::filesystem::path& folder);

// The temporary file used while replacing `target`: in the same folder,
// named after the target's name, a dot, `unix_nanos` and ".tmp".
std::filesystem::path temporary_path_for(const std::filesystem::path& target, std::uint64_t unix_nanos);

// Replaces `target` with `contents`: missing parent folders are created
// (0700); the text goes to the temporary file (created exclusively, never
// through a link, mode 0600), is flushed to disk, then renamed over the
// target. On any failure the temporary file is removed and the target keeps
// its previous content.
std::expected<void, FsError> atomic_replace(const std::filesystem::path& target, std::string_view contents,
                                            std::uint64_t unix_nanos);
std::expected<void, FsError> atomic_replace(const std::filesystem::path& target, std::string_view contents);

// Why a file could not be read or opened: the errno value of the failing
// call, EISDIR for a folder, EFBIG for a file longer than a read's cap; 0 for
// any other file that is not a regular file (a FIFO, a device, a socket), or
// for a file whose size is not the one expected (`actual_size` then holds its
// size).
struct FileError {
  int os_error = 0;
  std::optional<std::uint64_t> actual_size;

  // os_error_text of the error, "not a regular file", or the size found.
  std::string display() const;
};

struct ReadCappedOptions {
  bool refuse_links = false;                   // a link at the path fails (ELOOP) instead of being followed
  std::optional<std::uint64_t> expected_size;  // a file of any other size fails, with the size found
};

// The whole content of the regular file at `path` when it holds at most
// `max_bytes` bytes. The file is opened non-blocking, so a FIFO or a device
// in its place fails at once instead of stalling the caller or filling memory;
// the cap also holds for a file that grows while it is read.
std::expected<std::string, FileError> read_capped_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                       const ReadCappedOptions& options = {});

enum class WriteAt {
  End,    // after what the file holds
  Start,  // the file emptied first
};

// Opens for writing a log, trace or dump file whose path a setting or a
// per-user default gives, so anything may be in its place: created (0600)
// when missing, links followed. The open never waits: a FIFO (with or
// without a reader), a device or a socket is refused as not a regular file,
// with nothing written to it and nothing emptied. Writes to the file then
// wait as usual. Missing folders are the caller's business.
std::expected<os::File, FileError> open_file_for_writing(const std::filesystem::path& path, WriteAt at);

// The path as UTF-8 text for messages: Linux names as their bytes are,
// Windows' UTF-16 names converted, a lone surrogate becoming U+FFFD.
std::string path_utf8(const std::filesystem::path& path);

}  // namespace tavu::support
