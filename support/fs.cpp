/*
 * Replaces files atomically, reads files under a size cap and opens files for writing, reporting
 * failures as values that carry displayable text. A replacement creates the folders, writes and
 * syncs a temporary file beside the target, and only then renames it over the target, so a failure
 * before the rename leaves the old contents in place. The reading and writing helpers check the
 * type of the file already opened.
 */
#include "support/fs.h"

#include <cerrno>
#include <chrono>
#include <system_error>
#include <type_traits>

#include <fmt/format.h>

#include "support/os_file.h"
#include "support/text.h"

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
  // The C library's strerror text, read thread-safely.
  return fmt::format("{} (os error {})", std::generic_category().message(error_number), error_number);
}

namespace {

// A failure reported as an error code: an errno value, or a Windows error
// from the file-system library.
std::string error_code_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category()) return os_error_text(ec.value());
  return fmt::format("{} (os error {})", ec.message(), ec.value());
}

}  // namespace

std::uint64_t unix_nanos_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A clock set before 1970 gives a negative count, which would become a huge number if cast.
  return nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
}

// Creates the path one component at a time, parents first. Folders made before a failure are left
// in place.
std::expected<void, FsError> create_private_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  std::filesystem::path prefix;
  for (const auto& part : folder) {
    prefix /= part;
    // The root is never created, and an absolute path yields it as its own first component.
    if (prefix == prefix.root_path()) continue;
    const int err = os::make_private_folder(prefix);
    if (err == 0) continue;
    std::error_code ec;
    // An existing folder is fine, including a link to one, since is_directory follows links.
    if (err == EEXIST && std::filesystem::is_directory(prefix, ec)) continue;
    // Something other than a folder occupies the name, so EEXIST is reported as ENOTDIR. The
    // message names the whole requested folder, not the component that failed.
    return std::unexpected(
        FsError{FsError::Kind::CreateFolder, folder.string(), os_error_text(err == EEXIST ? ENOTDIR : err)});
  }
  return {};
}

// For "a.json" and 5 this gives "a.json.5.tmp" in the same folder, which keeps the later rename
// within one directory.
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
    file_.close();
    // Removes just a file this object created: if the exclusive open fails because the name is
    // taken, the existing file is left alone.
    if (created_ && !committed_) os::remove_file(path_);
  }

  int open() {
    auto file = os::File::open(path_, os::OpenFor::NewExclusive);
    if (!file) return file.error();
    file_ = std::move(*file);
    created_ = true;
    return 0;
  }

  int write_all(std::string_view contents) { return file_.write_all(contents); }

  int sync_and_close() {
    // The data is synced before the rename, so the new name should not appear ahead of its
    // contents. If syncing fails, the destructor closes the file.
    if (const int err = file_.sync()) return err;
    return file_.close();
  }

  void committed() { committed_ = true; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  os::File file_;
  bool created_ = false;
  bool committed_ = false;
};

}  // namespace

std::expected<void, FsError> atomic_replace(const std::filesystem::path& target, std::string_view contents,
                                            std::uint64_t unix_nanos) {
  const auto folder = target.parent_path();
  if (auto created = create_private_folders(folder); !created) return created;

  TemporaryFile temporary(temporary_path_for(target, unix_nanos));
  const auto write_error = [&](int err) {
    return std::unexpected(FsError{FsError::Kind::Write, temporary.path().string(), os_error_text(err)});
  };
  // A target such as "dir/" has no file name. This returns before open, so no temporary file is
  // made, though the folders already exist by now.
  if (target.filename().empty()) return write_error(EISDIR);
  if (const int err = temporary.open()) return write_error(err);
  if (const int err = temporary.write_all(contents)) return write_error(err);
  if (const int err = temporary.sync_and_close()) return write_error(err);
  if (const std::error_code ec = os::replace_file(temporary.path(), target)) {
    return std::unexpected(FsError{FsError::Kind::Replace, target.string(), error_code_text(ec)});
  }
  // From here the temporary name has become the target, so the destructor must not try to remove
  // it.
  temporary.committed();
  // The rename changed the folder's entries, so the folder is synced after it.
  os::sync_folder(folder);
  return {};
}

std::expected<void, FsError> atomic_replace(const std::filesystem::path& target, std::string_view contents) {
  return atomic_replace(target, contents, unix_nanos_now());
}

std::string FileError::display() const {
  // A recorded size takes precedence over the error number; an error number of zero without a size
  // means the file was not regular.
  if (actual_size) return fmt::format("file is {} bytes, not the size expected", *actual_size);
  return os_error != 0 ? os_error_text(os_error) : std::string("not a regular file");
}

std::expected<std::string, FileError> read_capped_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                       const ReadCappedOptions& options) {
  // A path with a NUL byte cannot name a file (EINVAL): the system would open
  // a shorter path instead.
  auto file = os::File::open(path, options.refuse_links ? os::OpenFor::ReadingNoLink : os::OpenFor::Reading);
  if (!file) return std::unexpected(FileError{file.error(), std::nullopt});
  // Asks the open handle rather than the path, so the checks apply to the same file that is read
  // below.
  const auto info = file->info();
  if (!info) return std::unexpected(FileError{info.error(), std::nullopt});
  if (info->folder) return std::unexpected(FileError{EISDIR, std::nullopt});
  if (!info->regular) return std::unexpected(FileError{0, std::nullopt});
  // Refuses early and also bounds the reserve below by max_bytes.
  if (info->size > max_bytes) return std::unexpected(FileError{EFBIG, std::nullopt});
  const auto wrong_size = [&](std::uint64_t size) { return std::unexpected(FileError{0, size}); };
  if (options.expected_size && *options.expected_size != info->size) return wrong_size(info->size);
  std::string text;
  text.reserve(static_cast<std::size_t>(info->size));
  char chunk[65536];
  for (;;) {
    const auto got = file->read_some(chunk, sizeof chunk);
    if (!got) return std::unexpected(FileError{got.error(), std::nullopt});
    if (*got == 0) break;
    // The file may grow while being read, so the cap is checked per chunk. The text never exceeds
    // max_bytes, so the subtraction cannot wrap: with a cap of 10 and 8 bytes held, a chunk of 3
    // is refused.
    if (*got > max_bytes - text.size()) return std::unexpected(FileError{EFBIG, std::nullopt});
    text.append(chunk, *got);
  }
  // A file that changed size while it was read is not the file expected.
  if (options.expected_size && *options.expected_size != text.size()) return wrong_size(text.size());
  return text;
}

std::expected<os::File, FileError> open_file_for_writing(const std::filesystem::path& path, WriteAt at) {
  auto file = os::File::open(path, at == WriteAt::End ? os::OpenFor::Append : os::OpenFor::Truncate);
  if (!file) {
    // A FIFO that no one reads refuses a non-blocking open with ENXIO; say
    // what is there rather than the system's riddle.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (file.error() == ENXIO && !ec && !std::filesystem::is_regular_file(status)) {
      return std::unexpected(FileError{0, std::nullopt});
    }
    return std::unexpected(FileError{file.error(), std::nullopt});
  }
  // A successful open can still yield a folder or a device, so the type is checked before the
  // handle is handed out.
  const auto info = file->info();
  if (!info) return std::unexpected(FileError{info.error(), std::nullopt});
  if (info->folder) return std::unexpected(FileError{EISDIR, std::nullopt});
  if (!info->regular) return std::unexpected(FileError{0, std::nullopt});
  return std::move(*file);
}

std::string path_utf8(const std::filesystem::path& path) {
  const auto& native = path.native();
  // With char paths the native bytes are returned unchanged, even if they are not valid UTF-8; the
  // other branch converts 16-bit units.
  if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
    return std::string(native.begin(), native.end());
  } else {
    std::string text;
    text.reserve(native.size());
    for (std::size_t i = 0; i < native.size(); ++i) {
      char32_t c = static_cast<char16_t>(native[i]);
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < native.size()) {
        const char32_t low = static_cast<char16_t>(native[i + 1]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
      // A surrogate left without its partner has no UTF-8 form, so it becomes U+FFFD.
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
      append_utf8(text, c);
    }
    return text;
  }
}

}  // namespace tavu::support
