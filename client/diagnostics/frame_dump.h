#pragma once
// Frame dumps: the composed picture of a frame saved as a PNG file, once
// (the first frame at or after a given number) or every N-th frame.

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/diagnostics/log_openers.h"

namespace tavu::diagnostics {

struct FrameDumpSettings {
  std::filesystem::path folder;
  std::optional<std::uint64_t> every_n;  // present only when above 0
  std::uint64_t after_frames = 120;
  bool done = false;  // the once mode has made its attempt
};

// TAVU_FRAME_DUMP_DIR (trimmed), TAVU_FRAME_DUMP_EVERY_N_FRAMES and
// TAVU_FRAME_DUMP_AFTER_FRAMES; creates the folder. `ui_scale` names the
// render target in the enabled line.
std::optional<FrameDumpSettings> open_frame_dump(const DiagnosticsStartup& startup, std::uint8_t ui_scale);

// Whether this frame is dumped; the once mode marks itself done on the frame
// it answers yes, so a failed dump is never retried.
bool frame_dump_due(FrameDumpSettings& settings, std::uint64_t frame);

// "frame_{:06}_{}.png".
std::string frame_dump_name(std::uint64_t frame, std::uint8_t ui_scale);

// The whole PNG file of tightly packed RGBA rows (8 bits per channel).
std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(std::span<const std::uint8_t> pixels,
                                                                      std::uint32_t width, std::uint32_t height);

// Creates or replaces the file with the bytes and closes it, each step
// checked; a failure removes what was written. The system's error text.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes);

// After drawing, before presenting: reads the renderer's output back and
// writes the PNG when the frame is due; "frame_dump wrote" only once the file
// is complete, else "frame_dump write_failed". The run goes on either way.
void dump_frame_png(FrameDumpSettings& settings, SDL_Renderer* renderer, std::uint64_t frame, std::uint8_t ui_scale,
                    std::FILE* err = stderr);

}  // namespace tavu::diagnostics
