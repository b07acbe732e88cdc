// Cockpit view overlays: an aircraft binding's bitmap as RGBA pixels (its
// PNG form) or as runs of equal palette colour from an 8-bit BMP.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assets/bundle_source.h"
#include "client/assets/asset_index.h"
#include "client/assets/client_asset_error.h"
#include "client/assets/obj_mesh.h"
#include "client/assets/png_decode.h"

namespace tavu::client_assets {

struct OverlaySpan {
  std::uint32_t x_start = 0;
  std::uint32_t x_end = 0;  // inclusive
  std::uint32_t row = 0;    // from the top
  Rgba8 colour;
  bool operator==(const OverlaySpan&) const = default;
};

struct OverlaySpans {
  std::vector<OverlaySpan> spans;  // row by row from the top, left to right
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const OverlaySpans&) const = default;
};

// Spans from a BMP, or the image of a PNG; both at least 1 x 1.
using OverlayBitmap = std::variant<OverlaySpans, RgbaImage>;

std::uint32_t overlay_width(const OverlayBitmap& overlay);
std::uint32_t overlay_height(const OverlayBitmap& overlay);

// The spans of an uncompressed 8-bit palette BMP, or the failure message.
std::expected<OverlaySpans, std::string> read_bmp_spans(std::span<const std::uint8_t> bytes);

// The path of a bitmap's PNG form: the file name's extension replaced by
// "png" (appended when it has none), backslashes turned into slashes.
std::string overlay_png_path(std::string_view bitmap_path);

// One overlay by asset id (with or without "assets/"): its sibling PNG when
// the bundle has one, otherwise its BMP.
ClientAssetResult<OverlayBitmap> load_overlay_bitmap(const assets::AssetBundleSource& source, const AssetIndex& index,
                                                     std::string_view asset_id);

}  // namespace tavu::client_assets
