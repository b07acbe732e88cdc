#pragma once
// UTF-8 inside the program, UTF-16 only where a Windows API takes or gives
// text. The conversions are plain code, so they are tested on every build.

#include <filesystem>
#include <string>
#include <string_view>

namespace tavu::platform {

// The UTF-16 code units of a UTF-8 text: surrogate pairs above U+FFFF, and
// U+FFFD for each ill-formed sequence (a well-formed text, the usual case,
// converts exactly).
std::u16string to_utf16(std::string_view utf8);

// The same followed by one zero unit, as the Windows APIs read a text.
// Embedded zero characters are kept; the API sees the text end there.
std::u16string to_utf16_nul(std::string_view utf8);

// The UTF-8 text of UTF-16 units up to the first zero unit (or all of them);
// an unpaired surrogate becomes U+FFFD.
std::string from_utf16(std::u16string_view utf16);

// A path as UTF-8 text, and back. On Windows a path is UTF-16 inside and
// std::filesystem's narrow forms use the ANSI code page, which loses every
// character outside it; these go through UTF-8 on every system.
std::string path_text(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view utf8);

}  // namespace tavu::platform
