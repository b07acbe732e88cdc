#pragma once
// The drawing seam of every 2D screen: the few renderer calls the 2D code
// makes, each returning the renderer's error text on failure. `SdlCanvas`
// draws on an SDL renderer (tests, fuzz targets and benchmarks record calls
// with `RecordingCanvas`, tests/common/recording_canvas.h).

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavu::ui2d {

using DrawResult = std::expected<void, std::string>;

struct CanvasColor {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const CanvasColor&) const = default;
};

// Colour words are 0xAABBGGRR: red in the low byte, alpha in the high byte.
constexpr CanvasColor color_from_word(std::uint32_t word) {
  return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word >> 16),
          static_cast<std::uint8_t>(word >> 24)};
}

enum class TextureAccess : std::uint8_t { Static, Streaming };

// One colour's rectangles for `Canvas2D::fill_rect_layers`.
struct RectLayer {
  CanvasColor color;
  std::span<const SDL_Rect> rects;
};

// What a set of layers adds under ADD, summed per pixel over their
// rectangles' bounding box, `width` x `height` at `at` in surface
// coordinates, row after row: each word holds the B, G, R amounts in its low
// bytes (each capped at 255) and 0xFF in its top byte where a rectangle
// covers the pixel, 0 where none does (that pixel is left alone). Saturating
// adds of non-negative amounts combine, so one add of the sum gives the
// layers' pixels; a canvas writing pixels itself may add it instead.
struct AddTile {
  SDL_Point at{};
  int width = 0;
  int height = 0;
  std::span<const std::uint32_t> amounts;
};

// An opaque texture handle of one canvas; 0 is never a texture.
using TextureHandle = std::uintptr_t;

// Calls body(first, end) for row ranges that together cover [0, rows) once,
// possibly on other threads, and returns when every range is done. Ranges
// must write disjoint rows, so the result does not depend on the cut.
using RowBands = std::function<void(int rows, const std::function<void(int first, int end)>& body)>;

// Whether every ARGB8888 word of `bytes` (little-endian, alpha the fourth
// byte) has alpha 255.
bool all_words_opaque(std::span<const std::uint8_t> bytes);

class Canvas2D {
 public:
  virtual ~Canvas2D() = default;

  virtual DrawResult set_draw_color(CanvasColor color) = 0;
  virtual std::expected<SDL_BlendMode, std::string> blend_mode() = 0;
  virtual DrawResult set_blend_mode(SDL_BlendMode mode) = 0;
  virtual DrawResult clear() = 0;
  virtual DrawResult fill_rect(const SDL_Rect& rect) = 0;
  virtual DrawResult outline_rect(const SDL_Rect& rect) = 0;
  virtual DrawResult line(int x1, int y1, int x2, int y2) = 0;
  virtual DrawResult lines(std::span<const SDL_Point> points) = 0;
  virtual DrawResult point(int x, int y) = 0;
  // Many points or filled rectangles in one call, drawn in order in the
  // colour and blend mode in force: the same pixels as one call each, without
  // the renderer's cost per call. The defaults make one call each.
  virtual DrawResult points(std::span<const SDL_Point> points);
  virtual DrawResult fill_rects(std::span<const SDL_Rect> rects);
  // Layer after layer, each in its own colour, in the blend mode in force:
  // the same pixels as setting each layer's colour and filling its
  // rectangles, the draw colour left as the last layer's. The default makes
  // exactly those calls (no fill for a layer without rectangles) and stops
  // at the first failure. `tile`, when given, is what the layers add (every
  // rectangle at least 1 x 1), for a canvas that can add it in one pass
  // under ADD; the default does not use it.
  virtual DrawResult fill_rect_layers(std::span<const RectLayer> layers, const AddTile* tile = nullptr);
  // Nothing turns clipping off.
  virtual DrawResult set_clip(std::optional<SDL_Rect> rect) = 0;
  // The clip rectangle in force; nothing while clipping is off.
  virtual std::expected<std::optional<SDL_Rect>, std::string> clip() = 0;
  // ARGB8888 words of the rectangle, row after row, into `out` (w*h words).
  virtual DrawResult read_pixels(const SDL_Rect& rect, std::span<std::uint32_t> out) = 0;

  // ARGB8888 textures.
  virtual std::expected<TextureHandle, std::string> create_texture(int width, int height, TextureAccess access) = 0;
  virtual DrawResult update_texture(TextureHandle texture, std::span<const std::uint8_t> pixels, int pitch) = 0;
  // update_texture that also tells whether every word of `pixels` has alpha
  // 255. A canvas that copies the words itself looks at them on their way
  // rather than in a pass of its own.
  virtual std::expected<bool, std::string> update_texture_seeing_opacity(TextureHandle texture,
                                                                         std::span<const std::uint8_t> pixels,
                                                                         int pitch);
  virtual DrawResult set_texture_blend_mode(TextureHandle texture, SDL_BlendMode mode) = 0;
  // Multiplies the texture's alpha by alpha / 255 when it is copied.
  virtual DrawResult set_texture_alpha_mod(TextureHandle texture, std::uint8_t alpha) = 0;
  // Nothing stretches over the whole target.
  virtual DrawResult copy_texture(TextureHandle texture, std::optional<SDL_Rect> destination) = 0;
  virtual void destroy_texture(TextureHandle texture) = 0;

  // Helpers for the per-pixel work of large copies; empty draws on the
  // calling thread alone. A canvas that draws no pixels itself ignores them.
  virtual void set_row_bands(RowBands bands) { (void)bands; }

  // From begin_batch to the matching end_batch the caller draws on the
  // canvas's target through this canvas alone (nothing else uses its
  // renderer or reads its pixels meanwhile), so a canvas may keep the
  // target's state at hand between calls instead of asking for it on every
  // one, and may write what it was asked to draw later, as long as it lands
  // before anything can see it (at the latest when the batch ends). Batches
  // nest; the outermost one counts. Nothing drawn depends on them.
  virtual void begin_batch() {}
  virtual void end_batch() {}
};

// A batch held for a scope.
class CanvasBatch {
 public:
  explicit CanvasBatch(Canvas2D& canvas) : canvas_(canvas) { canvas_.begin_batch(); }
  ~CanvasBatch() { canvas_.end_batch(); }
  CanvasBatch(const CanvasBatch&) = delete;
  CanvasBatch& operator=(const CanvasBatch&) = delete;

 private:
  Canvas2D& canvas_;
};

class TexelRuns;

// Draws on an SDL renderer it does not own. On SDL's software renderer,
// filled rectangles and points in blend mode NONE, BLEND or ADD, and
// stretched copies of static textures in BLEND or ADD, are written
// straight into the surface it draws on, the same pixels without SDL's cost
// per call, whenever that is exactly what SDL would draw (see
// `direct_surface`); with row bands, so are clears and plain copies of
// streaming textures at their own size, and streaming uploads go through
// the texture's lock. Everything else goes through SDL.
class SdlCanvas final : public Canvas2D {
 public:
  // A window's software renderer is found by itself; its window surface is
  // fetched for every batch, since it changes when the window is resized.
  explicit SdlCanvas(SDL_Renderer* renderer);
  // A software renderer made by `SDL_CreateSoftwareRenderer(target)`; SDL
  // cannot tell a renderer's surface, so the caller does.
  SdlCanvas(SDL_Renderer* renderer, SDL_Surface* target);
  ~SdlCanvas() override;
  SdlCanvas(SdlCanvas&&) noexcept;
  SdlCanvas& operator=(SdlCanvas&&) noexcept;
  SDL_Renderer* renderer() const { return renderer_; }
  // Null turns the direct path off.
  void set_target_surface(SDL_Surface* target);
  // Whether fills and points would be written straight into the surface
  // now (the renderer's state decides from batch to batch).
  bool draws_directly() { return direct_surface() != nullptr; }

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
  // Under ADD on the direct path, all layers in one batch: the renderer's
  // state is read, its queue flushed and the surface locked once; the tile
  // is added instead where it lies wholly inside the clip.
  DrawResult fill_rect_layers(std::span<const RectLayer> layers, const AddTile* tile = nullptr) override;
  DrawResult set_clip(std::optional<SDL_Rect> rect) override;
  std::expected<std::optional<SDL_Rect>, std::string> clip() override;
  DrawResult read_pixels(const SDL_Rect& rect, std::span<std::uint32_t> out) override;
  std::expected<TextureHandle, std::string> create_texture(int width, int height, TextureAccess access) override;
  DrawResult update_texture(TextureHandle texture, std::span<const std::uint8_t> pixels, int pitch) override;
  std::expected<bool, std::string> update_texture_seeing_opacity(TextureHandle texture,
                                                                 std::span<const std::uint8_t> pixels,
                                                                 int pitch) override;
  DrawResult set_texture_blend_mode(TextureHandle texture, SDL_BlendMode mode) override;
  DrawResult set_texture_alpha_mod(TextureHandle texture, std::uint8_t alpha) override;
  DrawResult copy_texture(TextureHandle texture, std::optional<SDL_Rect> destination) override;
  void destroy_texture(TextureHandle texture) override;
  // Direct stretched copies share their rows out over the bands.
  void set_row_bands(RowBands bands) override { row_bands_ = std::move(bands); }
  // Within a batch the direct surface, draw colour, blend mode and clip are
  // read once and then followed through this canvas's own calls. A clear
  // on the direct path within a batch is kept owing: it is written before
  // the next draw, copy or read-back, or when the batch ends, unless a plain
  // copy of a streaming texture over the whole surface comes first and
  // leaves nothing of it to see. Meanwhile a banded upload of a texture of
  // the surface's size, set to be copied plainly, also writes its words
  // onto the surface, so that copy has nothing left to do.
  void begin_batch() override;
  void end_batch() override;

 private:
  // The surface SDL's draws land on, unlocked, when writing its pixels
  // directly gives exactly SDL's result: 32-bit ARGB8888 or XRGB8888, no
  // render target texture, scale 1, no logical size other than the
  // surface's own, the viewport the whole surface. Null otherwise.
  SDL_Surface* direct_surface();
  // Draws a batch straight into the surface; nothing when it must go
  // through SDL instead (nothing drawn then).
  template <class Draw>
  std::optional<DrawResult> draw_direct(Draw&& draw);
  // A stretched copy of a static texture straight into the surface; nothing
  // when it must go through SDL instead (nothing drawn then).
  std::optional<DrawResult> copy_direct(TextureHandle texture, const SDL_Rect& destination);
  // With row bands: the clear written straight into the surface, a
  // streaming texture's upload through its lock, and a plain copy of a
  // streaming texture at its own size, each shared
  // out over the bands; nothing when SDL must do it (nothing done then).
  std::optional<DrawResult> clear_direct();
  // Writes the clear the batch still owes its surface, if any.
  void write_pending_clear();
  // Whether `dst` lies wholly inside the surface and the renderer's clip.
  bool inside_surface_and_clip(const SDL_Surface* surface, const SDL_Rect& dst);
  // With `opaque`, also clears it when a row holds a word without alpha 255.
  std::optional<DrawResult> update_streaming_banded(TextureHandle texture, std::span<const std::uint8_t> pixels,
                                                    int pitch, int width, int height,
                                                    std::atomic<bool>* opaque = nullptr);
  std::optional<DrawResult> copy_streaming_direct(TextureHandle texture, const SDL_Rect& destination);

  SDL_Renderer* renderer_;
  SDL_Surface* target_ = nullptr;
  bool window_software_ = false;
  // The words of the static textures made here, once uploaded (null before),
  // for the direct stretched copy.
  std::unordered_map<TextureHandle, std::unique_ptr<TexelRuns>> texels_;
  RowBands row_bands_;
  // The renderer's state while a batch is open on the direct path.
  struct Batch {
    SDL_Surface* surface = nullptr;  // null: the batch changes nothing
    SDL_Color color{};
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    std::optional<SDL_Rect> clip;
    bool queued = true;  // SDL may hold commands queued
  };
  int batch_depth_ = 0;
  Batch batch_;
  // The word of a clear the batch's surface is owed, as its format maps the
  // colour. While one is owed SDL holds nothing queued: whatever would be
  // queued writes it first.
  std::optional<Uint32> pending_clear_;
  // While a clear is owed: the streaming texture whose words the surface
  // holds in its place, written by the texture's upload ahead of its plain
  // copy over the whole surface; 0 for none.
  TextureHandle surface_holds_ = 0;
  bool batching() const { return batch_depth_ > 0 && batch_.surface != nullptr; }
  // The renderer's clip as SDL reports it.
  std::optional<SDL_Rect> renderer_clip();
  // What SDL was handed to queue lands before the next direct draw.
  DrawResult queued(DrawResult result) {
    batch_.queued = true;
    return result;
  }
};

}  // namespace tavu::ui2d
