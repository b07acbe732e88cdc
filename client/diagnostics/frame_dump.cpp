/*
 * Saves chosen frames as PNG files, steered by settings read from the environment at startup. For
 * a due frame, the pixels are read back from the renderer, encoded in memory and written out in
 * one piece. Errors travel upwards as text, and dump_frame_png turns them into a log line instead
 * of stopping the run. The settings object carries the once mode's done flag between frames, so
 * the caller must keep the same object.
 */
#include "client/diagnostics/frame_dump.h"

#include <png.h>

#include <cerrno>
#include <cstring>

#include "client/diagnostics/log_file.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/os_file.h"
#include "support/text.h"
#include "support/try.h"

namespace tavu::diagnostics {

std::optional<FrameDumpSettings> open_frame_dump(const DiagnosticsStartup& startup, std::uint8_t ui_scale) {
  const auto dir = support::env_text(startup.env, "TAVU_FRAME_DUMP_DIR");
  if (!dir) return std::nullopt;
  const std::string_view folder = support::trim_unicode_white_space(*dir);
  // An unset or blank folder variable means dumps are off, which is not an error, so nothing is
  // printed.
  if (folder.empty()) return std::nullopt;
  FrameDumpSettings settings;
  settings.folder = std::filesystem::path(std::string(folder));
  // Zero is dropped here, which leaves the once mode in force and keeps frame_dump_due from
  // dividing by zero.
  if (const auto n = read_dump_number(startup.env, "TAVU_FRAME_DUMP_EVERY_N_FRAMES"); n && *n > 0) {
    settings.every_n = *n;
  }
  settings.after_frames = read_dump_number(startup.env, "TAVU_FRAME_DUMP_AFTER_FRAMES").value_or(120);
  const std::string shown = support::escape_log_value(folder);
  // Creating the folder at startup reports an unusable path once, rather than at each due frame.
  if (auto made = support::create_private_folders(settings.folder); !made) {
    support::write_line(startup.err, fmt::format("frame_dump disabled=1 dir={} error={}", shown,
                                                 support::escape_log_value(made.error().detail)));
    return std::nullopt;
  }
  support::write_line(startup.err,
                      fmt::format("frame_dump enabled=1 dir={} every_n={} after_frames={} target={}", shown,
                                  settings.every_n ? fmt::format("{}", *settings.every_n) : std::string("once"),
                                  settings.after_frames, render_target_name(ui_scale)));
  return settings;
}

bool frame_dump_due(FrameDumpSettings& settings, std::uint64_t frame) {
  // With N = 60, frames 0, 60 and 120 are due. after_frames and done play no part in this mode.
  if (settings.every_n) return frame % *settings.every_n == 0;
  if (settings.done || frame < settings.after_frames) return false;
  settings.done = true;
  return true;
}

std::string frame_dump_name(std::uint64_t frame, std::uint8_t ui_scale) {
  // Six digits is a minimum width: frame 42 at ui_scale 0 gives frame_000042_640x480.png, and
  // numbers from 1'000'000 up just grow longer.
  return fmt::format("frame_{:06}_{}.png", frame, render_target_name(ui_scale));
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(std::span<const std::uint8_t> pixels,
                                                                      std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected(std::string("zero-sized canvas"));
  // Dividing avoids the overflow that width * height * 4 could meet. For 640x480, 1'228'800 bytes
  // give 307'200 pixels and 480 rows, which passes; one byte less gives 479 and fails, before
  // libpng could read past the end.
  if (pixels.size() / 4 / width < height) return std::unexpected(std::string("short pixel buffer"));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  // First pass measures, second writes; the simplified writer keeps libpng's
  // longjmp inside libpng.
  png_alloc_size_t size = 0;
  // A null output pointer makes libpng store the needed size in size. The row stride of 0 means
  // tightly packed rows.
  if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr) == 0) {
    std::string message = image.message;
    png_image_free(&image);
    return std::unexpected(message);
  }
  std::vector<std::uint8_t> bytes(size);
  if (png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr) == 0) {
    std::string message = image.message;
    png_image_free(&image);
    return std::unexpected(message);
  }
  bytes.resize(size);
  return bytes;
}

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes) {
  auto file = support::open_file_for_writing(path, support::WriteAt::Start);
  if (!file) return std::unexpected(file.error().display());
  int error = file->write_all({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  // A write error can surface as late as the close, so its result counts too, but an earlier write
  // error is the one reported.
  if (const int closed = file->close(); closed != 0 && error == 0) error = closed;
  if (error != 0) {
    // A cut-off PNG would pass for a dump: remove it.
    support::os::remove_file(path);
    return std::unexpected(support::os_error_text(error));
  }
  return {};
}

namespace {

// ui_scale only goes into the file name; the picture's size comes from the renderer's real output.
std::expected<std::filesystem::path, std::string> dump(const FrameDumpSettings& settings, SDL_Renderer* renderer,
                                                       std::uint64_t frame, std::uint8_t ui_scale) {
  const std::filesystem::path path = settings.folder / frame_dump_name(frame, ui_scale);
  int width = 0;
  int height = 0;
  if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0) return std::unexpected(std::string(SDL_GetError()));
  // Must come before the unsigned casts, which would turn a negative size into a huge one.
  if (width <= 0 || height <= 0) return std::unexpected(std::string("zero-sized canvas"));
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
  // On a little-endian machine this packed format lies in memory as R, G, B, A, the byte order
  // PNG_FORMAT_RGBA expects. The pitch of width * 4 leaves no padding, matching the encoder's
  // stride of 0.
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), width * 4) != 0) {
    return std::unexpected(std::string(SDL_GetError()));
  }
  auto png = encode_png_rgba(pixels, w, h);
  if (!png) return support::forward_error(png);
  TAVU_TRY(write_whole_file(path, *png));
  return path;
}

}  // namespace

void dump_frame_png(FrameDumpSettings& settings, SDL_Renderer* renderer, std::uint64_t frame, std::uint8_t ui_scale,
                    std::FILE* err) {
  if (!frame_dump_due(settings, frame)) return;
  auto result = dump(settings, renderer, frame, ui_scale);
  if (result) {
    support::write_line(err, fmt::format("frame_dump wrote frame={} path={}", frame, display_path(*result)));
  } else {
    support::write_line(err, fmt::format("frame_dump write_failed frame={} error={}", frame,
                                         support::escape_log_value(result.error())));
  }
}

}  // namespace tavu::diagnostics
