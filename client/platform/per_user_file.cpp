#include "client/platform/per_user_file.h"

#include <cerrno>

#include "client/platform/user_folders.h"
#include "support/fs.h"
#include "support/text.h"

namespace tavu::platform {

std::optional<std::filesystem::path> default_per_user_file(const support::EnvLookup& lookup,
                                                           std::string_view file_name) {
  auto folder = per_user_data_folder(lookup);
  if (!folder) return std::nullopt;
  return *folder / "TAVU" / file_name;
}

std::optional<std::string> read_per_user_file(const std::filesystem::path& path) {
  auto text = support::read_capped_file(path, kPerUserFileMaxBytes);
  if (!text || !support::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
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

}  // namespace tavu::platform
