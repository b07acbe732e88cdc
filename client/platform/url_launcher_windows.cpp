#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>

#include "client/platform/child_environment.h"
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

// Our environment block without what a child must not see
// (child_environment.h): NUL-ended "name=value" entries, then one more NUL.
std::u16string child_environment_block() {
  std::u16string block;
  if (wchar_t* environment = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = environment; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::u16string_view text(reinterpret_cast<const char16_t*>(entry), std::wcslen(entry));
      // A name may start with "=" (the "=C:" entries keep each drive's
      // current folder); the name ends at the next "=".
      if (!child_keeps_variable(from_utf16(text.substr(0, text.find(u'=', 1))))) continue;
      block.append(text);
      block.push_back(u'\0');
    }
    FreeEnvironmentStringsW(environment);
  }
  // An empty block is still ended by two NULs.
  if (block.empty()) block.push_back(u'\0');
  block.push_back(u'\0');
  return block;
}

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
  // The child inherits, through the console, the standard handles; no other
  // handle of the client passes to it, and of the environment only what
  // child_keeps_variable lets through.
  std::u16string environment = child_environment_block();
  if (!CreateProcessW(nullptr, reinterpret_cast<LPWSTR>(wide.data()), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &info)) {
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
