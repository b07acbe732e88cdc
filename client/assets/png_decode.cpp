#include "client/assets/png_decode.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace tavu::client_assets {

namespace {

// Everything the libpng call hands back, as plain C data: the setjmp frame
// below must own no C++ object, since a longjmp out of libpng skips
// destructors.
struct PngRawFrame {
  unsigned char* data;  // malloc'ed, rowbytes * height
  png_bytepp rows;      // malloc'ed row pointers into `data`
  png_uint_32 width;
  png_uint_32 height;
  png_size_t rowbytes;
  int colour_type;
  int bit_depth;
  int too_large;
  char message[256];
};

struct PngMemoryInput {
  const unsigned char* bytes;
  png_size_t size;
  png_size_t offset;
};

void png_memory_read(png_structp png, png_bytep out, png_size_t length) {
  auto* input = static_cast<PngMemoryInput*>(png_get_io_ptr(png));
  if (length > input->size - input->offset) png_error(png, "Read Error: unexpected end of data");
  std::memcpy(out, input->bytes + input->offset, length);
  input->offset += length;
}

void png_record_error(png_structp png, png_const_charp message) {
  auto* frame = static_cast<PngRawFrame*>(png_get_error_ptr(png));
  std::snprintf(frame->message, sizeof frame->message, "%s", message != nullptr ? message : "unknown PNG error");
  png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

// Decodes the first frame with expand and strip-16; 1 on success. On failure
// `frame->message` holds the decoder's text (or `too_large` is set) and no
// buffer is left allocated.
int png_decode_raw(const unsigned char* bytes, png_size_t size, PngRawFrame* frame) {
  std::memset(frame, 0, sizeof *frame);
  PngMemoryInput input = {bytes, size, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, frame, png_record_error, png_ignore_warning);
  if (png == nullptr) {
    std::snprintf(frame->message, sizeof frame->message, "%s", "cannot create PNG decoder");
    return 0;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(frame->message, sizeof frame->message, "%s", "cannot create PNG decoder");
    return 0;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    // Only memory reached through `frame` is used here: locals changed
    // after setjmp are indeterminate once libpng jumps back.
    std::free(frame->rows);
    std::free(frame->data);
    frame->rows = nullptr;
    frame->data = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
  }
  png_set_user_limits(png, 1000000, 1000000);
  png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(kPngDecodedLimitBytes));
  png_set_read_fn(png, &input, png_memory_read);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  frame->width = png_get_image_width(png, info);
  frame->height = png_get_image_height(png, info);
  frame->rowbytes = png_get_rowbytes(png, info);
  frame->colour_type = png_get_color_type(png, info);
  frame->bit_depth = png_get_bit_depth(png, info);
  // The size check comes before any allocation of the frame.
  if (frame->rowbytes == 0 || frame->height == 0 ||
      static_cast<unsigned long long>(frame->rowbytes) * frame->height > kPngDecodedLimitBytes) {
    frame->too_large = 1;
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
  }
  frame->data = static_cast<unsigned char*>(std::malloc(frame->rowbytes * frame->height));
  frame->rows = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * frame->height));
  if (frame->data == nullptr || frame->rows == nullptr) {
    std::free(frame->rows);
    std::free(frame->data);
    frame->rows = nullptr;
    frame->data = nullptr;
    std::snprintf(frame->message, sizeof frame->message, "%s", "out of memory");
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
  }
  for (png_uint_32 y = 0; y < frame->height; ++y)
    frame->rows[y] = frame->data + static_cast<png_size_t>(y) * frame->rowbytes;
  png_read_image(png, frame->rows);
  png_destroy_read_struct(&png, &info, nullptr);
  std::free(frame->rows);
  frame->rows = nullptr;
  return 1;
}

}  // namespace

std::expected<RgbaImage, std::string> decode_png_bytes(std::span<const std::uint8_t> bytes) {
  PngRawFrame frame;
  if (png_decode_raw(bytes.data(), bytes.size(), &frame) == 0) {
    if (frame.too_large != 0)
      return std::unexpected(fmt::format("decoded image of {}x{} pixels exceeds the 64 MiB limit", frame.width,
                                         frame.height));
    return std::unexpected(std::string(frame.message));
  }
  struct Release {
    unsigned char* data;
    ~Release() { std::free(data); }
  } release{frame.data};

  std::size_t channels = 0;
  switch (frame.colour_type) {
    case PNG_COLOR_TYPE_GRAY: channels = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    case PNG_COLOR_TYPE_PALETTE: return std::unexpected(std::string("indexed PNG was not expanded"));
    default: return std::unexpected(fmt::format("unsupported PNG colour type {}", frame.colour_type));
  }
  if (frame.bit_depth != 8 || frame.rowbytes < static_cast<png_size_t>(frame.width) * channels)
    return std::unexpected(fmt::format("unsupported PNG bit depth {}", frame.bit_depth));

  RgbaImage image;
  image.width = frame.width;
  image.height = frame.height;
  image.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height * 4);
  std::uint8_t* out = image.pixels.data();
  for (png_uint_32 y = 0; y < frame.height; ++y) {
    const unsigned char* in = frame.data + static_cast<std::size_t>(y) * frame.rowbytes;
    switch (channels) {
      case 4:
        std::memcpy(out, in, static_cast<std::size_t>(frame.width) * 4);
        out += static_cast<std::size_t>(frame.width) * 4;
        break;
      case 3:
        for (png_uint_32 x = 0; x < frame.width; ++x, in += 3, out += 4) {
          out[0] = in[0];
          out[1] = in[1];
          out[2] = in[2];
          out[3] = 255;
        }
        break;
      case 2:
        for (png_uint_32 x = 0; x < frame.width; ++x, in += 2, out += 4) {
          out[0] = out[1] = out[2] = in[0];
          out[3] = in[1];
        }
        break;
      default:
        for (png_uint_32 x = 0; x < frame.width; ++x, in += 1, out += 4) {
          out[0] = out[1] = out[2] = in[0];
          out[3] = 255;
        }
        break;
    }
  }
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
