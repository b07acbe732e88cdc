#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include "client/platform/process_info.h"
#include "client/platform/wide_text.h"
#include "client/platform/win32_error.h"

namespace tavu::platform {

std::expected<std::filesystem::path, std::string> current_executable_path() {
  // The path may be longer than MAX_PATH; the buffer grows until it fits.
  std::wstring buffer(MAX_PATH, L'\0');
  while (buffer.size() <= 32768) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::unexpected(win32_error_text(GetLastError()));
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::unexpected(win32_error_text(ERROR_INSUFFICIENT_BUFFER));
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (wide == nullptr) {
    // Without the wide command line, the narrow one is all there is.
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return args;
  }
  for (int i = 0; i < count; ++i) args.push_back(from_utf16(reinterpret_cast<const char16_t*>(wide[i])));
  LocalFree(wide);
  return args;
}

}  // namespace tavu::platform
