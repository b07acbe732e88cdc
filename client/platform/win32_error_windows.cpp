/*
 * Asks Windows for the message of an error code, tidies it and appends the number, with a generic
 * text when there is no message.
 */
#include <windows.h>

#include <fmt/format.h>

#include "client/platform/win32_error.h"
#include "client/platform/wide_text.h"
#include "support/text.h"

namespace tavu::platform {

std::string win32_error_text(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores the address of its own buffer in `buffer`, hence the
  // odd cast. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) {
    text = from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
  }
  // The text was copied above, so the system's buffer can go.
  if (buffer != nullptr) LocalFree(buffer);
  // The system's messages end with a line break, and some with a full stop.
  std::string_view trimmed = support::trim_unicode_white_space(text);
  // "Access is denied." with code 5 becomes "Access is denied (os error 5)".
  if (trimmed.ends_with('.')) trimmed.remove_suffix(1);
  if (trimmed.empty()) return fmt::format("Windows error (os error {})", code);
  return fmt::format("{} (os error {})", trimmed, code);
}

}  // namespace tavu::platform
