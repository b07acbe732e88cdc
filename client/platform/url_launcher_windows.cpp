#include <windows.h>

#include <string>

#include "client/platform/process_text.h"
#include "client/platform/url_launcher.h"
#include "client/platform/wide_text.h"
#include "client/platform/win32_error.h"

namespace tavu::platform {

namespace {

// Owns a handle and closes it once.
struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h != nullptr) CloseHandle(h);
  }
};

}  // namespace

std::expected<void, std::string> run_launcher(const std::string& program, std::span<const std::string> arguments) {
  std::string command_line = quote_windows_argument(program);
  for (const auto& a : arguments) {
    command_line += ' ';
    command_line += quote_windows_argument(a);
  }
  // CreateProcessW may write into the command line, so it gets its own copy.
  std::u16string wide = to_utf16_nul(command_line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // The child inherits the environment and, through the console, the
  // standard handles; no other handle of the client passes to it.
  if (!CreateProcessW(nullptr, reinterpret_cast<LPWSTR>(wide.data()), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return std::unexpected(win32_error_text(GetLastError()));
  }
  const Handle process{info.hProcess};
  const Handle thread{info.hThread};
  if (WaitForSingleObject(process.h, INFINITE) != WAIT_OBJECT_0) {
    return std::unexpected(win32_error_text(GetLastError()));
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.h, &code)) return std::unexpected(win32_error_text(GetLastError()));
  if (code == 0) return {};
  return std::unexpected("launcher exited with " + windows_exit_status_text(code));
}

std::expected<void, std::string> run_url_launcher(const std::string& url) {
  const std::string arguments[] = {"url.dll,FileProtocolHandler", url};
  return run_launcher("rundll32.exe", arguments);
}

}  // namespace tavu::platform
