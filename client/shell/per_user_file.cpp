#include "client/shell/per_user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "client/platform/user_folders.h"
#include "support/text.h"

namespace tavu::shell {

std::optional<std::filesystem::path> default_per_user_file(const support::EnvLookup& lookup,
                                                           std::string_view file_name) {
  auto folder = platform::per_user_data_folder(lookup);
  if (!folder) return std::nullopt;
  return *folder / "TAVU" / file_name;
}

namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<std::string> read_per_user_file(const std::filesystem::path& path) {
  // Non-blocking, so a FIFO put in the file's place cannot stall the start.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<std::uint64_t>(info.st_size) > kPerUserFileMaxBytes) {
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    // The file may grow after fstat; the cap holds all the same.
    if (text.size() + static_cast<std::size_t>(got) > kPerUserFileMaxBytes) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (!support::is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::expected<void, support::FsError> store_per_user_file(const std::optional<std::filesystem::path>& path,
                                                          std::string_view text) {
  if (!path) return {};
  // A path without a file name (empty, or ending in a slash) cannot be
  // replaced; say so the way the rename would, without writing anything.
  if (path->filename().empty()) {
    return std::unexpected(support::FsError{support::FsError::Kind::Replace, path->string(),
                                            support::os_error_text(path->empty() ? ENOENT : EISDIR)});
  }
  return support::atomic_replace(*path, text);
}

}  // namespace tavu::shell
