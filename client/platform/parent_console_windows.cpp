#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "client/platform/parent_console.h"

namespace tavu::platform {

namespace {

// A GUI program started without redirection has no handle here; one started
// with `>` or by a program that reads its output has the one it was given.
bool leads_somewhere(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Puts a stream on the console in place of `stream`, which the C library set
// up at start with no handle. freopen cannot reopen such a stream with every
// C library (Wine's refuses), so the console is opened as a stream of its own
// and copied over the standard one: the C library's own recipe for a GUI
// program. The process's handle follows, for code that asks the system.
void write_to_console(std::FILE* stream, DWORD which) {
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(console), _O_TEXT);
  if (fd == -1) {
    CloseHandle(console);
    return;
  }
  std::FILE* opened = _fdopen(fd, "w");
  if (opened == nullptr) {
    _close(fd);
    return;
  }
  *stream = *opened;
  std::setvbuf(stream, nullptr, _IONBF, 0);
  SetStdHandle(which, console);
}

}  // namespace

void attach_parent_console() {
  const bool out = leads_somewhere(STD_OUTPUT_HANDLE);
  const bool err = leads_somewhere(STD_ERROR_HANDLE);
  if (out && err) return;
  // Fails when the parent has no console (started from Explorer): the lines
  // then go nowhere, as for any GUI program. Wine attaches a GUI program to
  // its parent's console itself, which answers "access denied" here.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
  if (!out) write_to_console(stdout, STD_OUTPUT_HANDLE);
  if (!err) write_to_console(stderr, STD_ERROR_HANDLE);
}

}  // namespace tavu::platform
