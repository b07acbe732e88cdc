// Stands in for a console a player types into: opens a console of its own,
// starts a program there with no standard output (and no standard error
// unless --stderr-to names a file for it), as cmd starts a GUI program,
// waits for it, then prints the program's exit status and what the console
// shows, one "console: " line per row, to its own standard output.
//   console_probe.exe [--stderr-to FILE] PROGRAM [ARGS...]
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// The console's rows up to the cursor, trailing blanks cut.
std::string console_rows() {
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) return "console: (unreadable)\n";
  std::string out;
  std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    DWORD read = 0;
    ReadConsoleOutputCharacterW(console, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &read);
    std::wstring text = row.substr(0, read);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    if (!text.empty()) out += "console: " + utf8(text) + "\n";
  }
  CloseHandle(console);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const HANDLE report = GetStdHandle(STD_OUTPUT_HANDLE);
  int first = 1;
  HANDLE stderr_file = nullptr;
  if (argc > 3 && std::wstring(argv[1]) == L"--stderr-to") {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    stderr_file = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    if (stderr_file == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "console_probe: cannot create the standard error file\n");
      return 2;
    }
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: console_probe.exe [--stderr-to FILE] PROGRAM [ARGS...]\n");
    return 2;
  }
  std::wstring command;
  for (int i = first; i < argc; ++i) command += (i > first ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";

  FreeConsole();
  if (!AllocConsole()) {
    std::fprintf(stderr, "console_probe: no console (error %lu)\n", GetLastError());
    return 2;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = stderr_file;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "console_probe: cannot start the program (error %lu)\n", GetLastError());
    return 2;
  }
  DWORD status = 0;
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 124);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  GetExitCodeProcess(process.hProcess, &status);
  const std::string text = "exit=" + std::to_string(status) + "\n" + console_rows();
  DWORD written = 0;
  WriteFile(report, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  return 0;
}
