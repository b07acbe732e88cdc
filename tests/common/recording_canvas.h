#pragma once
// A canvas for tests, fuzz targets and benchmarks: records every call with
// the draw colour and blend mode in force, fails a chosen call on demand and
// replays its record onto another canvas.

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/ui2d/canvas.h"

namespace tavu::ui2d {

enum class CanvasCallKind : std::uint8_t {
  SetDrawColor,
  GetBlendMode,
  SetBlendMode,
  Clear,
  FillRect,
  OutlineRect,
  Line,
  Lines,
  Point,
  SetClip,
  ReadPixels,
  CreateTexture,
  UpdateTexture,
  SetTextureBlendMode,
  CopyTexture,
  DestroyTexture,
  GetClip,
  SetTextureAlphaMod,
  Points,
  FillRects,
};

// One recorded call with the draw colour and blend mode in force when it was
// made. Fields a call does not use stay at their defaults.
struct CanvasCall {
  CanvasCallKind kind{};
  CanvasColor color{};
  SDL_BlendMode blend = SDL_BLENDMODE_NONE;
  SDL_Rect rect{};
  bool has_rect = false;
  SDL_BlendMode mode = SDL_BLENDMODE_NONE;  // argument of a blend-mode call
  TextureHandle texture = 0;
  TextureAccess access = TextureAccess::Static;
  int pitch = 0;
  std::uint8_t alpha = 0;            // SetTextureAlphaMod
  std::vector<SDL_Point> points;     // Lines, Points
  std::vector<SDL_Rect> rects;       // FillRects
  std::vector<std::uint8_t> pixels;  // UpdateTexture
};

class RecordingCanvas final : public Canvas2D {
 public:
  // Blend mode the canvas starts with; the shell sets BLEND.
  explicit RecordingCanvas(SDL_BlendMode initial = SDL_BLENDMODE_BLEND);
  ~RecordingCanvas() override;
  RecordingCanvas(const RecordingCanvas&) = default;
  RecordingCanvas(RecordingCanvas&&) = default;
  RecordingCanvas& operator=(const RecordingCanvas&) = default;
  RecordingCanvas& operator=(RecordingCanvas&&) = default;

  // The call with this 0-based index (counting every call) fails with `text`
  // and is not recorded; later calls succeed again.
  void fail_at(std::size_t call_index, std::string text);
  // Reserves room so recording does not allocate while drawing.
  void reserve(std::size_t calls) { calls_.reserve(calls); }
  void clear_record() { calls_.clear(); }

  const std::vector<CanvasCall>& calls() const { return calls_; }
  std::size_t call_count() const { return seen_; }
  std::size_t count(CanvasCallKind kind) const;
  SDL_BlendMode current_blend_mode() const { return blend_; }
  CanvasColor current_color() const { return color_; }
  std::optional<SDL_Rect> current_clip() const { return clip_; }
  std::size_t live_textures() const { return live_textures_; }

  // Makes every recorded call again on `target`, textures mapped to the
  // target's own; returns the first error.
  DrawResult replay_onto(Canvas2D& target) const;

  DrawResult set_draw_color(CanvasColor color) override;
  std::expected<SDL_BlendMode, std::string> blend_mode() override;
  DrawResult set_blend_mode(SDL_BlendMode mode) override;
  DrawResult clear() override;
  DrawResult fill_rect(const SDL_Rect& rect) override;
  DrawResult outline_rect(const SDL_Rect& rect) override;
  DrawResult line(int x1, int y1, int x2, int y2) override;
  DrawResult lines(std::span<const SDL_Point> points) override;
  DrawResult point(int x, int y) override;
  DrawResult points(std::span<const SDL_Point> points) override;
  DrawResult fill_rects(std::span<const SDL_Rect> rects) override;
  DrawResult set_clip(std::optional<SDL_Rect> rect) override;
  std::expected<std::optional<SDL_Rect>, std::string> clip() override;
  DrawResult read_pixels(const SDL_Rect& rect, std::span<std::uint32_t> out) override;
  std::expected<TextureHandle, std::string> create_texture(int width, int height, TextureAccess access) override;
  DrawResult update_texture(TextureHandle texture, std::span<const std::uint8_t> pixels, int pitch) override;
  DrawResult set_texture_blend_mode(TextureHandle texture, SDL_BlendMode mode) override;
  DrawResult set_texture_alpha_mod(TextureHandle texture, std::uint8_t alpha) override;
  DrawResult copy_texture(TextureHandle texture, std::optional<SDL_Rect> destination) override;
  void destroy_texture(TextureHandle texture) override;

 private:
  // Counts the call; the failure text when it is the chosen one.
  std::optional<std::string> next_call();
  CanvasCall& record(CanvasCallKind kind);

  std::vector<CanvasCall> calls_;
  std::size_t seen_ = 0;
  std::optional<std::size_t> fail_index_;
  std::string fail_text_;
  CanvasColor color_{};
  SDL_BlendMode blend_;
  std::optional<SDL_Rect> clip_;
  TextureHandle next_texture_ = 1;
  std::size_t live_textures_ = 0;
};

}  // namespace tavu::ui2d
