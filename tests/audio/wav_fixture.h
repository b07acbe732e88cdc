#pragma once
// Hand-built RIFF/WAVE files for the decoder and start-up tests.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tavu::audio::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put_u16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_u32(Bytes& b, std::uint32_t v) {
  put_u16(b, v & 0xFFFF);
  put_u16(b, v >> 16);
}
inline void put_tag(Bytes& b, std::string_view tag) { b.insert(b.end(), tag.begin(), tag.end()); }

// One chunk: id, the stated size (the body's length unless given) and the body,
// padded to an even length when `pad` is set.
inline Bytes chunk(std::string_view id, const Bytes& body, bool pad = true, std::int64_t stated_size = -1) {
  Bytes b;
  put_tag(b, id);
  put_u32(b, stated_size < 0 ? static_cast<std::uint32_t>(body.size()) : static_cast<std::uint32_t>(stated_size));
  b.insert(b.end(), body.begin(), body.end());
  if (pad && body.size() % 2 == 1) b.push_back(0);
  return b;
}

struct FmtFields {
  std::uint32_t format_tag = 1;
  std::uint32_t channels = 1;
  std::uint32_t sample_rate = 44100;
  std::uint32_t block_align = 0;  // channels * 2 when 0
  std::uint32_t bits = 16;
};

inline Bytes fmt_body(FmtFields f) {
  Bytes b;
  put_u16(b, f.format_tag);
  put_u16(b, f.channels);
  put_u32(b, f.sample_rate);
  put_u32(b, f.sample_rate * f.channels * 2);
  put_u16(b, f.block_align != 0 ? f.block_align : f.channels * 2);
  put_u16(b, f.bits);
  return b;
}

inline Bytes pcm16(std::initializer_list<std::int16_t> values) {
  Bytes b;
  for (auto v : values) put_u16(b, static_cast<std::uint16_t>(v));
  return b;
}

inline Bytes riff(std::initializer_list<Bytes> chunks) {
  Bytes b;
  put_tag(b, "RIFF");
  put_u32(b, 0);  // ignored by the reader
  put_tag(b, "WAVE");
  for (const auto& c : chunks) b.insert(b.end(), c.begin(), c.end());
  return b;
}

// A mono 16-bit file at `rate` with the given values.
inline Bytes mono_wav(std::uint32_t rate, std::initializer_list<std::int16_t> values) {
  return riff({chunk("fmt ", fmt_body({.sample_rate = rate})), chunk("data", pcm16(values))});
}

}  // namespace tavu::audio::testing
