/*
 * Turns one overlay asset into drawable data, either the RGBA image of a PNG or horizontal colour
 * runs from an 8-bit BMP. load_overlay_bitmap drives it: the asset id is looked up in the index,
 * the bitmap file's path is rewritten to its PNG form and tried first, and the BMP bytes go
 * through read_bmp_spans only when that read fails. Nothing is kept between calls, and failures
 * come back as values that carry the path concerned.
 */
#include "client/assets/overlay_bitmap.h"

#include <utility>

namespace tavu::client_assets {

namespace {

// Little-endian, with no bounds check: the caller must have proved that at + 1 is inside the span.
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Each byte is widened to unsigned 32 bits before shifting, because a promoted int shifted by 24
// could run into the sign bit.
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

}  // namespace

std::uint32_t overlay_width(const OverlayBitmap& overlay) {
  return std::visit([](const auto& o) { return o.width; }, overlay);
}

std::uint32_t overlay_height(const OverlayBitmap& overlay) {
  return std::visit([](const auto& o) { return o.height; }, overlay);
}

std::expected<OverlaySpans, std::string> read_bmp_spans(std::span<const std::uint8_t> bytes) {
  // 54 bytes are the 14-byte file header plus a 40-byte info header, which keeps every
  // fixed-offset read below in range.
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
    return std::unexpected(std::string("expected 8-bit BMP"));
  const std::uint32_t data_offset = u32_at(bytes, 10);
  const std::uint32_t info_size = u32_at(bytes, 14);
  // Width and height are signed in the format; a negative height marks rows stored from the top
  // down.
  const auto width = static_cast<std::int32_t>(u32_at(bytes, 18));
  const auto height = static_cast<std::int32_t>(u32_at(bytes, 22));
  const std::uint16_t planes = u16_at(bytes, 26);
  const std::uint16_t bits = u16_at(bytes, 28);
  const std::uint32_t compression = u32_at(bytes, 30);
  if (height == 0 || width <= 0 || planes != 1 || bits != 8 || compression != 0)
    return std::unexpected(std::string("only uncompressed 8-bit BMP overlays are supported"));

  // Offsets in 64 bits: a 32-bit sum could wrap and pass the length test.
  const std::uint32_t colours_used = u32_at(bytes, 46);
  // A count of 0 stands for the full 256 entries.
  const std::uint64_t colours = colours_used == 0 ? 256 : colours_used;
  // The palette follows the info header, whose size varies. With 40 bytes and 256 colours it runs
  // from 54 to 1078.
  const std::uint64_t palette_start = 14 + std::uint64_t{info_size};
  const std::uint64_t palette_end = palette_start + 4 * colours;
  if (bytes.size() < data_offset || bytes.size() < palette_end) return std::unexpected(std::string("truncated BMP"));

  // Indices are bytes, so only the first 256 entries can ever be used.
  const std::size_t usable = static_cast<std::size_t>(colours < 256 ? colours : 256);
  Rgba8 palette[256];
  for (std::size_t i = 0; i < usable; ++i) {
    const std::size_t at = static_cast<std::size_t>(palette_start) + 4 * i;
    // Entries are stored blue, green, red, reserved; the fourth byte is ignored and the colour
    // made opaque.
    palette[i] = Rgba8{bytes[at + 2], bytes[at + 1], bytes[at], 255};
  }

  // Negating in unsigned arithmetic keeps the most negative height defined, where a signed
  // negation would overflow.
  const std::uint32_t rows = height < 0 ? 0u - static_cast<std::uint32_t>(height) : static_cast<std::uint32_t>(height);
  // Stored rows are padded to a multiple of 4 bytes: width 5 gives 8, width 8 stays 8.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) + 3) & ~std::uint64_t{3};
  OverlaySpans out;
  out.width = static_cast<std::uint32_t>(width);
  out.height = rows;
  for (std::uint32_t k = 0; k < rows; ++k) {
    // With a positive height the last stored row is the top one: of 3 rows, k = 0 reads stored row
    // 2.
    const std::uint64_t stored = height > 0 ? rows - 1 - k : k;
    const std::uint64_t start = data_offset + stored * stride;
    if (start + stride > bytes.size()) return std::unexpected(std::string("pixel rows exceed file length"));
    const std::uint8_t* row = bytes.data() + start;
    std::uint32_t x = 0;
    const auto w = static_cast<std::uint32_t>(width);
    while (x < w) {
      const std::uint8_t index = row[x];
      // Index 0 is transparent and leaves a gap; an index past the palette has no colour and is
      // skipped likewise.
      if (index == 0 || index >= colours) {
        ++x;
        continue;
      }
      // Extends to the last equal pixel, inclusive. The row 0 3 3 5 yields runs 1..2 and 3..3.
      std::uint32_t end = x;
      while (end + 1 < w && row[end + 1] == index) ++end;
      out.spans.push_back(OverlaySpan{x, end, k, palette[index]});
      x = end + 1;
    }
  }
  return out;
}

std::string overlay_png_path(std::string_view bitmap_path) {
  std::string path(bitmap_path);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.ends_with(".png")) return path;
  // Dots in directory names must not count as an extension: "a.b/c" becomes "a.b/c.png".
  const std::size_t name_start = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  const std::size_t dot = path.rfind('.');
  // A name whose only dot is its first character has no extension.
  if (dot == std::string::npos || dot < name_start || dot == name_start) {
    path += ".png";
  } else {
    path.replace(dot + 1, std::string::npos, "png");
  }
  return path;
}

ClientAssetResult<OverlayBitmap> load_overlay_bitmap(const assets::AssetBundleSource& source, const AssetIndex& index,
                                                     std::string_view asset_id) {
  const auto* entry = find_indexed_asset(index, asset_id);
  if (entry == nullptr)
    return std::unexpected(ClientAssetError::parse(display_path(source, asset_id), "missing asset binding"));
  const auto* bitmap = first_file_with_role(*entry, "bitmap");
  if (bitmap == nullptr)
    return std::unexpected(
        ClientAssetError::parse(display_path(source, asset_id), "overlay asset missing bitmap file"));

  // The PNG form is read once and decoded from those bytes; a failed read
  // means there is no PNG form.
  const std::string png_path = overlay_png_path(bitmap->path);
  // Only a failed read leads on to the BMP; a PNG that is read but does not decode is reported as
  // an error.
  if (auto png_bytes = assets::read_bundle_asset_bytes(source, png_path)) {
    auto image = decode_png_bytes(*png_bytes);
    if (!image) return std::unexpected(ClientAssetError::parse(display_path(source, png_path), image.error()));
    return OverlayBitmap{std::move(*image)};
  }
  auto bytes = assets::read_bundle_asset_bytes(source, bitmap->path);
  if (!bytes) return std::unexpected(ClientAssetError::read(display_path(source, bitmap->path), bytes.error()));
  auto spans = read_bmp_spans(*bytes);
  if (!spans) return std::unexpected(ClientAssetError::parse(display_path(source, bitmap->path), spans.error()));
  return OverlayBitmap{std::move(*spans)};
}

}  // namespace tavu::client_assets
