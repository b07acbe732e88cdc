// The C run time's wide environment (_wgetenv): the variables as Windows
// keeps them, in UTF-16.
#include <cstdint>
#include <cstdlib>
#include <cwchar>

#include "support/os_env.h"
#include "support/text.h"

namespace tavu::support::os {
namespace {

// Variable names are ASCII in practice; anything else is decoded from UTF-8
// so a name never matches by accident.
std::wstring wide_name(std::string_view name) {
  std::wstring out;
  std::size_t i = 0;
  while (i < name.size()) {
    const auto b = static_cast<unsigned char>(name[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < name.size()) {
      cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(name[i + 1]) & 0x3Fu);
      len = 2;
    } else if ((b & 0xF0) == 0xE0 && i + 2 < name.size()) {
      cp = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(name[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(name[i + 2]) & 0x3Fu);
      len = 3;
    } else if ((b & 0xF8) == 0xF0 && i + 3 < name.size()) {
      cp = ((b & 0x07u) << 18) | ((static_cast<unsigned char>(name[i + 1]) & 0x3Fu) << 12) |
           ((static_cast<unsigned char>(name[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(name[i + 3]) & 0x3Fu);
      len = 4;
    }
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (cp >> 10));
      out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<wchar_t>(cp > 0x10FFFF ? 0xFFFD : cp);
    }
    i += len;
  }
  return out;
}

}  // namespace

std::optional<std::string> environment_value(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  const std::wstring key = wide_name(name);
  const wchar_t* value = _wgetenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; value[i] != L'\0'; ++i) {
    const auto unit = static_cast<std::uint32_t>(static_cast<std::uint16_t>(value[i]));
    const auto next = static_cast<std::uint32_t>(static_cast<std::uint16_t>(value[i + 1]));
    if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
      ++i;
    } else {
      append_utf8(out, unit);  // an unpaired surrogate stays as its three bytes
    }
  }
  return out;
}

}  // namespace tavu::support::os
