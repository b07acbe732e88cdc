/*
 * Implements the file calls on POSIX descriptors. File::open turns the purpose into open flags,
 * then checks what it got before emptying anything; the File it returns owns the descriptor until
 * close, into_stream or into_descriptor gives it up. Failures come back as the errno value of the
 * failing call, except in sync_folder, which drops them.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_file.h"

namespace tavu::support::os {

std::expected<File, int> File::open(const std::filesystem::path& path, OpenFor how) {
  if (holds_nul(path)) return std::unexpected(EINVAL);
  int flags = O_CLOEXEC;
  switch (how) {
    case OpenFor::Reading: flags |= O_RDONLY | O_NONBLOCK | O_NOCTTY; break;
    case OpenFor::ReadingNoLink: flags |= O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW; break;
    case OpenFor::NewExclusive: flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    // Not blocking while opening: a FIFO would wait there for a reader.
    // Without O_TRUNC: only a regular file is emptied, below.
    case OpenFor::Append: flags |= O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY; break;
    case OpenFor::Truncate: flags |= O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY; break;
  }
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return std::unexpected(errno);
  // From here on file owns the descriptor, so each early return below closes it.
  File file(fd);
  if (how == OpenFor::Append || how == OpenFor::Truncate) {
    struct stat st {};
    // errno is copied into the result before file's destructor calls close, which could change it.
    if (::fstat(fd, &st) != 0) return std::unexpected(errno);
    if (S_ISREG(st.st_mode)) {
      // Writes to the file wait as usual.
      const int status_flags = ::fcntl(fd, F_GETFL);
      // Only the O_NONBLOCK bit is cleared, so Append keeps its O_APPEND.
      if (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) return std::unexpected(errno);
      if (how == OpenFor::Truncate && ::ftruncate(fd, 0) != 0) return std::unexpected(errno);
    }
  }
  return file;
}

std::expected<FileInfo, int> File::info() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::unexpected(errno);
  return FileInfo{S_ISDIR(st.st_mode), S_ISREG(st.st_mode),
                  st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size)};
}

std::expected<std::size_t, int> File::read_some(char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd_, data, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

int File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A zero-byte write of a non-empty buffer would loop for ever.
    if (written == 0) return EIO;
    // write may take only a part: with 4 of 10 bytes written, the loop goes on with the last 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int File::sync() { return ::fsync(fd_) == 0 ? 0 : errno; }

int File::close() {
  if (fd_ < 0) return 0;
  // release sets fd_ to -1 first, so a later close or the destructor does nothing, even if this
  // close failed.
  const int result = ::close(release());
  return result == 0 ? 0 : errno;
}

std::FILE* File::into_stream(const char* mode) {
  std::FILE* stream = ::fdopen(fd_, mode);
  // fclose on the stream will close the descriptor, so File lets go of it to avoid a second close.
  if (stream != nullptr) release();
  return stream;
}

int make_private_folder(const std::filesystem::path& folder) {
  if (holds_nul(folder)) return EINVAL;
  return ::mkdir(folder.c_str(), 0700) == 0 ? 0 : errno;
}

int remove_file(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

void sync_folder(const std::filesystem::path& folder) {
  // The parent path of a bare file name is empty, which open would refuse; it stands for the
  // current folder.
  const auto name = folder.empty() ? std::filesystem::path(".") : folder;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace tavu::support::os
