// The Windows forms, on the C run time's wide-character calls: UTF-16 paths,
// binary mode (no newline translation), handles not inherited.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <string>

#include "support/os_file.h"

namespace tavu::support::os {

std::expected<File, int> File::open(const std::filesystem::path& path, OpenFor how) {
  if (holds_nul(path)) return std::unexpected(EINVAL);
  int flags = _O_BINARY | _O_NOINHERIT;
  switch (how) {
    // Windows has no FIFOs in the file system and opening never waits;
    // info() tells a pipe or device from a file before anything is read.
    case OpenFor::Reading: flags |= _O_RDONLY; break;
    case OpenFor::ReadingNoLink: {
      // The C run time cannot open a link itself; look first. Making a link
      // on Windows takes a privilege a plain user does not hold.
      std::error_code ec;
      if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return std::unexpected(ELOOP);
      flags |= _O_RDONLY;
      break;
    }
    // CREATE_NEW underneath: fails on any existing name, a link included.
    case OpenFor::NewExclusive: flags |= _O_WRONLY | _O_CREAT | _O_EXCL; break;
    // Opening a named pipe or a device ("NUL", "CON") never waits; without
    // _O_TRUNC, only a regular file is emptied, below.
    case OpenFor::Append: flags |= _O_WRONLY | _O_CREAT | _O_APPEND; break;
    case OpenFor::Truncate: flags |= _O_WRONLY | _O_CREAT; break;
  }
  const int fd = ::_wsopen(path.c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    const int err = errno;
    // Windows refuses to open a folder as a file with "access denied"; say
    // what it is, as Linux does.
    std::error_code ec;
    if (err == EACCES && std::filesystem::is_directory(path, ec)) return std::unexpected(EISDIR);
    return std::unexpected(err);
  }
  File file(fd);
  if (how == OpenFor::Truncate) {
    const auto opened = file.info();
    if (!opened) return std::unexpected(opened.error());
    if (opened->regular) {
      if (const errno_t err = ::_chsize_s(fd, 0); err != 0) return std::unexpected(static_cast<int>(err));
    }
  }
  return file;
}

std::expected<FileInfo, int> File::info() const {
  struct _stat64 st {};
  if (::_fstat64(fd_, &st) != 0) return std::unexpected(errno);
  const unsigned kind = st.st_mode & _S_IFMT;
  return FileInfo{kind == _S_IFDIR, kind == _S_IFREG, st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size)};
}

std::expected<std::size_t, int> File::read_some(char* data, std::size_t size) {
  const unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
  const int got = ::_read(fd_, data, chunk);
  if (got < 0) return std::unexpected(errno);
  return static_cast<std::size_t>(got);
}

int File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const unsigned chunk = bytes.size() > INT_MAX ? INT_MAX : static_cast<unsigned>(bytes.size());
    const int written = ::_write(fd_, bytes.data(), chunk);
    if (written < 0) return errno;
    if (written == 0) return EIO;  // would loop for ever
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int File::sync() { return ::_commit(fd_) == 0 ? 0 : errno; }

int File::close() {
  if (fd_ < 0) return 0;
  const int result = ::_close(release());
  return result == 0 ? 0 : errno;
}

std::FILE* File::into_stream(const char* mode) {
  // Binary, as the descriptor: a text stream would write CR LF line ends.
  std::string binary_mode(mode);
  if (binary_mode.find('b') == std::string::npos) binary_mode += 'b';
  std::FILE* stream = ::_fdopen(fd_, binary_mode.c_str());
  if (stream != nullptr) release();
  return stream;
}

int make_private_folder(const std::filesystem::path& folder) {
  if (holds_nul(folder)) return EINVAL;
  // A new folder takes the access rules of its parent; the per-user data
  // folder is the user's own.
  return ::_wmkdir(folder.c_str()) == 0 ? 0 : errno;
}

int remove_file(const std::filesystem::path& path) { return ::_wunlink(path.c_str()) == 0 ? 0 : errno; }

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // MoveFileExW with MOVEFILE_REPLACE_EXISTING underneath; the C run time's
  // rename would refuse an existing target.
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  return ec;
}

void sync_folder(const std::filesystem::path&) {
  // NTFS journals the rename itself; there is no folder handle to flush.
}

}  // namespace tavu::support::os
