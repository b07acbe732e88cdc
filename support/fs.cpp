#include "support/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

namespace tavu::support {

std::string FsError::display() const {
  switch (kind) {
    case FsError::Kind::CreateFolder: return fmt::format("failed to create {}: {}", path, detail);
    case FsError::Kind::Write: return fmt::format("failed to write {}: {}", path, detail);
    case FsError::Kind::Replace: return fmt::format("failed to replace {}: {}", path, detail);
  }
  return {};
}

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in buffer.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, error_number);
}

std::uint64_t unix_nanos_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
}

std::expected<void, FsError> create_private_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  std::filesystem::path prefix;
  for (const auto& part : folder) {
    prefix /= part;
    if (prefix == prefix.root_path()) continue;
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    const int err = errno;
    struct stat info {};
    if (err == EEXIST && ::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return std::unexpected(
        FsError{FsError::Kind::CreateFolder, folder.string(), os_error_text(err == EEXIST ? ENOTDIR : err)});
  }
  return {};
}

std::filesystem::path temporary_path_for(const std::filesystem::path& target, std::uint64_t unix_nanos) {
  auto name = target.filename().string();
  name += fmt::format(".{}.tmp", unix_nanos);
  return target.parent_path() / name;
}

namespace {

// Owns the temporary file until it has been renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !committed_) ::unlink(path_.c_str());
  }

  int open() {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return errno;
    created_ = true;
    return 0;
  }

  int write_all(std::string_view contents) {
    while (!contents.empty()) {
      const ssize_t written = ::write(fd_, contents.data(), contents.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
  }

  int sync_and_close() {
    if (::fsync(fd_) != 0) return errno;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

  void committed() { committed_ = true; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool created_ = false;
  bool committed_ = false;
};

// Makes the rename itself durable; a failure here leaves the new content in
// place, so it is not reported.
void sync_folder(const std::filesystem::path& folder) {
  const auto name = folder.empty() ? std::filesystem::path(".") : folder;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<void, FsError> atomic_replace(const std::filesystem::path& target, std::string_view contents,
                                            std::uint64_t unix_nanos) {
  const auto folder = target.parent_path();
  if (auto created = create_private_folders(folder); !created) return created;

  TemporaryFile temporary(temporary_path_for(target, unix_nanos));
  const auto write_error = [&](int err) {
    return std::unexpected(FsError{FsError::Kind::Write, temporary.path().string(), os_error_text(err)});
  };
  if (target.filename().empty()) return write_error(EISDIR);
  if (const int err = temporary.open()) return write_error(err);
  if (const int err = temporary.write_all(contents)) return write_error(err);
  if (const int err = temporary.sync_and_close()) return write_error(err);
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
    return std::unexpected(FsError{FsError::Kind::Replace, target.string(), os_error_text(errno)});
  }
  temporary.committed();
  sync_folder(folder);
  return {};
}

std::expected<void, FsError> atomic_replace(const std::filesystem::path& target, std::string_view contents) {
  return atomic_replace(target, contents, unix_nanos_now());
}

std::string ReadFileError::display() const {
  return os_error != 0 ? os_error_text(os_error) : std::string("not a regular file");
}

std::expected<std::string, ReadFileError> read_capped_file(const std::filesystem::path& path, std::size_t max_bytes) {
  const std::string& native = path.native();
  // A path with a NUL byte cannot name a file; the system would open a
  // shorter path instead.
  if (native.find('\0') != std::string::npos) return std::unexpected(ReadFileError{EINVAL});
  struct Fd {
    int fd;
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
  } file{::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return std::unexpected(ReadFileError{errno});
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::unexpected(ReadFileError{errno});
  if (S_ISDIR(info.st_mode)) return std::unexpected(ReadFileError{EISDIR});
  if (!S_ISREG(info.st_mode)) return std::unexpected(ReadFileError{0});
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > max_bytes)
    return std::unexpected(ReadFileError{EFBIG});
  std::string text;
  text.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(file.fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadFileError{errno});
    }
    if (got == 0) break;
    if (static_cast<std::size_t>(got) > max_bytes - text.size()) return std::unexpected(ReadFileError{EFBIG});
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace tavu::support
