#pragma once
// A diagnostic log file: opened once at start-up for appending, written
// without a buffering layer (each record reaches the system when its writer
// returns), and silenced for the rest of the run by its first failed write.

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "client/diagnostics/diagnostic_values.h"

namespace tavu::diagnostics {

// Owns a file descriptor; closes it when released.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

struct DiagnosticLog {
  std::filesystem::path path;
  Instant opened_at{};
  FileDescriptor file;
  bool disabled = false;
};

// Writes every byte, retrying short writes and interruptions; the errno
// value of the failure, or 0.
int write_all(int fd, std::string_view bytes);

// Writes one record. A failure sets the disabled flag and prints
// "<name> disabled=1 path={} error={}" on `err` once; a disabled log writes
// nothing. True when the record was written.
bool write_log_record(DiagnosticLog& log, std::string_view name, std::string_view bytes, std::FILE* err);

// Seconds from the opening of the log to `at`, zero when `at` is earlier.
float seconds_since_open(const DiagnosticLog& log, Instant at);

// The log path as lines show it (escaped: a path may come from outside).
std::string display_path(const std::filesystem::path& path);

}  // namespace tavu::diagnostics
