// PNG images of the content bundle decoded to 8-bit RGBA.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/bundle_source.h"
#include "client/assets/client_asset_error.h"

namespace tavu::client_assets {

// An allocator that leaves new bytes uninitialised: a decoded image is
// written whole, so zero-filling it first would only cost time.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
};

using PixelBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// Rows from the top, red, green, blue, alpha per pixel, no padding; at least
// 1 x 1.
struct RgbaImage {
  PixelBytes pixels;  // width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const RgbaImage&) const = default;
};

// The largest decoded frame (row bytes times rows) a bundle PNG may have.
inline constexpr std::uint64_t kPngDecodedLimitBytes = 64ull << 20;

// The first image of a PNG file's bytes, or the decoder's message.
std::expected<RgbaImage, std::string> decode_png_bytes(std::span<const std::uint8_t> bytes);

// Reads and decodes one bundle PNG; `Read` when the file cannot be read,
// `Parse` with the decoder's message otherwise.
ClientAssetResult<RgbaImage> decode_png_asset(const assets::AssetBundleSource& source, std::string_view path);

}  // namespace tavu::client_assets
