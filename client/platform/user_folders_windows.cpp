#include <windows.h>
// windows.h first: the shell headers need its types.
#include <knownfolders.h>
#include <shlobj.h>

#include "client/platform/user_folders.h"
#include "client/platform/wide_text.h"

namespace tavu::platform {

std::optional<std::filesystem::path> per_user_data_folder(const support::EnvLookup& lookup) {
  // An empty value names no folder; the system's answer stands in for it.
  if (auto local = support::env_text(lookup, "LOCALAPPDATA"); local && !local->empty()) return path_from_utf8(*local);
  PWSTR folder = nullptr;
  std::optional<std::filesystem::path> out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder)) && folder != nullptr) {
    out = std::filesystem::path(std::wstring(folder));
  }
  CoTaskMemFree(folder);
  return out;
}

}  // namespace tavu::platform
