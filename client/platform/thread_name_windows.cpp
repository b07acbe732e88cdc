#include <windows.h>

#include <string>

#include "client/platform/thread_name.h"
#include "client/platform/wide_text.h"

namespace tavu::platform {

namespace {

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Windows 10 1607 and later have it; older systems and some Wine versions do
// not, so it is looked up once instead of linked.
SetThreadDescriptionFn resolve_set_thread_description() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  FARPROC proc = GetProcAddress(kernel, "SetThreadDescription");
  return proc == nullptr ? nullptr : reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

void set_current_thread_name(std::string_view name) {
  static const SetThreadDescriptionFn set_description = resolve_set_thread_description();
  if (set_description == nullptr) return;
  const std::u16string wide = to_utf16_nul(name.substr(0, kThreadNameMaxBytes));
  (void)set_description(GetCurrentThread(), reinterpret_cast<PCWSTR>(wide.c_str()));
}

}  // namespace tavu::platform
