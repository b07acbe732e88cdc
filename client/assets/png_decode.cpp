#include "client/assets/png_decode.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace tavu::client_assets {

namespace {

// One decode in two steps (header, then rows), as plain C data: the setjmp
// frames below own no C++ object, since a longjmp out of libpng skips
// destructors. The pixel buffer and row table belong to the caller.
struct PngDecoder {
  png_structp png;
  png_infop info;
  const unsigned char* bytes;
  png_size_t size;
  png_size_t offset;
  png_uint_32 width;
  png_uint_32 height;
  png_size_t rowbytes;
  int colour_type;
  int bit_depth;
  char message[256];
};

void png_memory_read(png_structp png, png_bytep out, png_size_t length) {
  auto* d = static_cast<PngDecoder*>(png_get_io_ptr(png));
  if (length > d->size - d->offset) png_error(png, "Read Error: unexpected end of data");
  std::memcpy(out, d->bytes + d->offset, length);
  d->offset += length;
}

void png_record_error(png_structp png, png_const_charp message) {
  auto* d = static_cast<PngDecoder*>(png_get_error_ptr(png));
  std::snprintf(d->message, sizeof d->message, "%s", message != nullptr ? message : "unknown PNG error");
  png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

void png_release(PngDecoder* d) {
  if (d->png != nullptr) png_destroy_read_struct(&d->png, d->info != nullptr ? &d->info : nullptr, nullptr);
  d->png = nullptr;
  d->info = nullptr;
}

// Reads the header with expand, strip-16, grey-to-RGB and an opaque alpha
// filler, so every frame comes out as 8-bit RGBA. 1 on success; on failure
// the decoder is released and `message` says why.
int png_begin(PngDecoder* d) {
  d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, d, png_record_error, png_ignore_warning);
  if (d->png != nullptr) d->info = png_create_info_struct(d->png);
  if (d->png == nullptr || d->info == nullptr) {
    png_release(d);
    std::snprintf(d->message, sizeof d->message, "%s", "cannot create PNG decoder");
    return 0;
  }
  if (setjmp(png_jmpbuf(d->png)) != 0) {
    png_release(d);
    return 0;
  }
  png_set_user_limits(d->png, 1000000, 1000000);
  png_set_chunk_malloc_max(d->png, static_cast<png_alloc_size_t>(kPngDecodedLimitBytes));
  png_set_read_fn(d->png, d, png_memory_read);
  png_read_info(d->png, d->info);
  png_set_expand(d->png);
  png_set_strip_16(d->png);
  png_set_gray_to_rgb(d->png);
  png_set_add_alpha(d->png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(d->png);
  png_read_update_info(d->png, d->info);
  d->width = png_get_image_width(d->png, d->info);
  d->height = png_get_image_height(d->png, d->info);
  d->rowbytes = png_get_rowbytes(d->png, d->info);
  d->colour_type = png_get_color_type(d->png, d->info);
  d->bit_depth = png_get_bit_depth(d->png, d->info);
  return 1;
}

// Decodes the first frame into the caller's rows; releases the decoder.
int png_finish(PngDecoder* d, png_bytepp rows) {
  if (setjmp(png_jmpbuf(d->png)) != 0) {
    png_release(d);
    return 0;
  }
  png_read_image(d->png, rows);
  png_release(d);
  return 1;
}

}  // namespace

std::expected<RgbaImage, std::string> decode_png_bytes(std::span<const std::uint8_t> bytes) {
  PngDecoder d;
  std::memset(&d, 0, sizeof d);
  d.bytes = bytes.data();
  d.size = bytes.size();
  if (png_begin(&d) == 0) return std::unexpected(std::string(d.message));
  struct Release {
    PngDecoder* d;
    ~Release() { png_release(d); }
  } release{&d};

  // The size check comes before any allocation of the frame.
  const std::uint64_t decoded = std::uint64_t{d.rowbytes} * d.height;
  if (decoded > kPngDecodedLimitBytes)
    return std::unexpected(fmt::format("decoded image of {}x{} pixels exceeds the 64 MiB limit", d.width, d.height));
  if (d.colour_type == PNG_COLOR_TYPE_PALETTE) return std::unexpected(std::string("indexed PNG was not expanded"));
  if (d.colour_type != PNG_COLOR_TYPE_RGB_ALPHA || d.bit_depth != 8 ||
      d.rowbytes != static_cast<png_size_t>(d.width) * 4 || d.width == 0 || d.height == 0)
    return std::unexpected(
        fmt::format("unsupported PNG output of colour type {} and depth {}", d.colour_type, d.bit_depth));

  RgbaImage image;
  image.width = d.width;
  image.height = d.height;
  image.pixels.resize(static_cast<std::size_t>(decoded));
  std::vector<png_bytep> rows(d.height);
  for (png_uint_32 y = 0; y < d.height; ++y) rows[y] = image.pixels.data() + static_cast<std::size_t>(y) * d.rowbytes;
  if (png_finish(&d, rows.data()) == 0) return std::unexpected(std::string(d.message));
  return image;
}

ClientAssetResult<RgbaImage> decode_png_asset(const assets::AssetBundleSource& source, std::string_view path) {
  auto bytes = assets::read_bundle_asset_bytes(source, path);
  if (!bytes) return std::unexpected(ClientAssetError::read(display_path(source, path), bytes.error()));
  auto image = decode_png_bytes(*bytes);
  if (!image) return std::unexpected(ClientAssetError::parse(display_path(source, path), image.error()));
  return std::move(*image);
}

}  // namespace tavu::client_assets
