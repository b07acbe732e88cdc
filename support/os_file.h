#pragma once
// The few file calls whose system forms differ between Linux and Windows,
// behind one small interface so the code above them is portable. Errors are
// errno values. The build picks one implementation: os_file_posix.cpp or
// os_file_windows.cpp.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace tavu::support::os {

// How a file is opened. No file opened here is inherited by a child process,
// and a file created here is private to the user (mode 0600 on Linux).
enum class OpenFor {
  Reading,        // never waits: a FIFO or a device in its place fails at once
  ReadingNoLink,  // as Reading, and a link at the path is refused (ELOOP)
  NewExclusive,   // writing a file that must not exist yet; a link is never followed
  // Writing at the end; created when missing. Never waits: a FIFO or a
  // device in its place opens at once (or fails, for a FIFO no one reads)
  // and is left as it is; info() tells what was opened.
  Append,
  // As Append, writing from empty: only a regular file is emptied.
  Truncate,
};

struct FileInfo {
  bool folder = false;
  bool regular = false;  // a plain file (not a FIFO, device or socket)
  std::uint64_t size = 0;
};

// An open file; closed when dropped.
class File {
 public:
  File() = default;
  File(File&& other) noexcept : fd_(other.release()) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.release();
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  // A path holding a NUL byte names no file: EINVAL.
  static std::expected<File, int> open(const std::filesystem::path& path, OpenFor how);

  bool is_open() const { return fd_ >= 0; }
  std::expected<FileInfo, int> info() const;
  // Up to `size` bytes; 0 at the end of the file. Interrupted reads resume.
  std::expected<std::size_t, int> read_some(char* data, std::size_t size);
  // 0 or the errno value; interrupted writes resume.
  int write_all(std::string_view bytes);
  // Flushes the file's data to the disk.
  int sync();
  // Closes now; 0 or the errno value of the close.
  int close();
  // A C stream over the file, which then owns it; nullptr (and errno set)
  // when the stream cannot be made, the file then staying here.
  std::FILE* into_stream(const char* mode);
  // Hands the descriptor to the caller, who closes it.
  int into_descriptor() { return release(); }

 private:
  explicit File(int fd) : fd_(fd) {}
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  int fd_ = -1;
};

// Whether the path holds a NUL byte, and so names no file.
inline bool holds_nul(const std::filesystem::path& path) {
  return path.native().find(std::filesystem::path::value_type{}) != std::filesystem::path::string_type::npos;
}

// Creates one folder, private to the user (0700 on Linux); 0, EEXIST when
// something already has the name, or another errno value.
int make_private_folder(const std::filesystem::path& folder);

// Removes a file; 0 or the errno value.
int remove_file(const std::filesystem::path& path);

// Renames `from` over `to`, replacing it in one step.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes a rename in the folder durable where the system needs that asked for;
// failures are not reported (the new content is in place either way).
void sync_folder(const std::filesystem::path& folder);

}  // namespace tavu::support::os
