#include "client/input/input_env.h"

#include <cstdint>

namespace tavu::input {

namespace {

// Decodes one UTF-8 sequence at `pos`; sets `len`. Malformed input decodes as
// a non-space so trimming stops there.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t& len) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(pos);
  std::size_t need = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (need == 0 || pos + need > text.size()) {
    len = 1;
    return 0xFFFD;
  }
  char32_t cp = need == 1 ? lead : need == 2 ? (lead & 0x1F) : need == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t i = 1; i < need; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      len = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  len = need;
  return cp;
}

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = 1;
    if (!is_unicode_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  // Walk forward, remembering where the last non-space character ends.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    std::size_t len = 1;
    bool space = is_unicode_space(decode_at(text, pos, len));
    pos += len;
    if (!space) end = pos;
  }
  return text.substr(begin, end - begin);
}

bool input_log_switch_on(std::optional<std::string_view> value) {
  if (!value) return true;
  std::string_view word = trim_unicode_space(*value);
  for (std::string_view off : {"0", "no", "off", "false", "NO", "OFF", "FALSE"}) {
    if (word == off) return false;
  }
  return true;
}

InputLogSettings read_input_log_settings(const EnvLookup& lookup,
                                         std::optional<std::filesystem::path> logs_folder) {
  InputLogSettings settings;
  auto log = lookup("TAVU_INPUT_LOG");
  settings.enabled = input_log_switch_on(log ? std::optional<std::string_view>(*log) : std::nullopt);
  if (auto path = lookup("TAVU_INPUT_LOG_PATH")) {
    std::string_view trimmed = trim_unicode_space(*path);
    if (!trimmed.empty()) settings.explicit_path = std::filesystem::path(std::string(trimmed));
  }
  settings.logs_folder = std::move(logs_folder);
  return settings;
}

}  // namespace tavu::input
