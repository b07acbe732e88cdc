#include "client/diagnostics/log_file.h"

#include <unistd.h>

#include <cerrno>

#include "support/fs.h"
#include "support/log.h"
#include "support/text.h"

namespace tavu::diagnostics {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A zero-byte write of a non-empty buffer would loop for ever.
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

bool write_log_record(DiagnosticLog& log, std::string_view name, std::string_view bytes, std::FILE* err) {
  if (log.disabled) return false;
  const int error = write_all(log.file.get(), bytes);
  if (error == 0) return true;
  log.disabled = true;
  support::write_line(err, fmt::format("{} disabled=1 path={} error={}", name, display_path(log.path),
                                       support::escape_log_value(support::os_error_text(error))));
  return false;
}

float seconds_since_open(const DiagnosticLog& log, Instant at) {
  return seconds_f32(to_span(span_between(log.opened_at, at)));
}

std::string display_path(const std::filesystem::path& path) {
  // As UTF-8 on every system: a Windows path in the ANSI code page would lose
  // (or fail on) characters outside it.
  return support::escape_log_value(support::path_utf8(path));
}

}  // namespace tavu::diagnostics
