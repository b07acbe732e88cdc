/*
 * Records drawing calls in place of carrying them out, keeping the colour, blend mode and clip in
 * memory so that the getters can answer. Each call except destroy_texture first goes through
 * next_call, which numbers it and may make it fail, and is then stored by record. fail_at chooses
 * the number that fails. replay_onto later runs the stored calls on another canvas, swapping the
 * recorded texture handles for that canvas's own.
 */
#include "tests/common/recording_canvas.h"

#include <algorithm>
#include <map>

#include "support/try.h"

namespace tavu::ui2d {

namespace {
// Failure tests make and drop a recording canvas for every call index of a
// draw; each hands its record's storage to the next one on the thread, so the
// record is not allocated and grown afresh thousands of times.
thread_local std::vector<CanvasCall> spare_record;
}  // namespace

// Swapping takes the spare storage and leaves an empty vector behind, so a second canvas alive on
// the same thread starts with storage of its own. The initial blend mode is what blend_mode
// reports until one is set.
RecordingCanvas::RecordingCanvas(SDL_BlendMode initial) : blend_(initial) {
  calls_.swap(spare_record);
  calls_.clear();
}

RecordingCanvas::~RecordingCanvas() {
  // Only the larger buffer is kept, so a small canvas dropped after a big one does not replace the
  // big one's storage. Clearing destroys the calls with their points, rects and pixels but keeps
  // the outer capacity.
  if (calls_.capacity() > spare_record.capacity()) {
    calls_.clear();
    spare_record.swap(calls_);
  }
}

// The index starts at 0 and counts from the canvas's construction, not from this call, with
// getters and texture destruction included. A second fail_at replaces the first, so one index at
// most is set to fail.
void RecordingCanvas::fail_at(std::size_t call_index, std::string text) {
  fail_index_ = call_index;
  fail_text_ = std::move(text);
}

// Failed calls are not in the record, so they are not counted.
std::size_t RecordingCanvas::count(CanvasCallKind kind) const {
  return static_cast<std::size_t>(std::ranges::count(calls_, kind, &CanvasCall::kind));
}

std::optional<std::string> RecordingCanvas::next_call() {
  // The number is used up even when the call fails. After fail_at(2), the third call fails with
  // two calls recorded, and the next call is number 3 and succeeds.
  const std::size_t index = seen_++;
  if (fail_index_ && *fail_index_ == index) return fail_text_;
  return std::nullopt;
}

// Stamps the call with the colour and blend mode now in force. The setters change the state before
// they come here, so their own entry already shows the new value. The reference is good only until
// the next record, since the vector may move its elements as it grows.
CanvasCall& RecordingCanvas::record(CanvasCallKind kind) {
  CanvasCall& call = calls_.emplace_back();
  call.kind = kind;
  call.color = color_;
  call.blend = blend_;
  return call;
}

// Must be the first step of a method: it returns from that method on failure, so a failed call
// changes no state and leaves no entry.
#define TAVU_RECORDING_CALL() \
  if (auto failure = next_call()) { return std::unexpected(std::move(*failure)); }

DrawResult RecordingCanvas::set_draw_color(CanvasColor color) {
  TAVU_RECORDING_CALL();
  color_ = color;
  record(CanvasCallKind::SetDrawColor);
  return {};
}

std::expected<SDL_BlendMode, std::string> RecordingCanvas::blend_mode() {
  TAVU_RECORDING_CALL();
  record(CanvasCallKind::GetBlendMode);
  return blend_;
}

DrawResult RecordingCanvas::set_blend_mode(SDL_BlendMode mode) {
  TAVU_RECORDING_CALL();
  blend_ = mode;
  record(CanvasCallKind::SetBlendMode).mode = mode;
  return {};
}

DrawResult RecordingCanvas::clear() {
  TAVU_RECORDING_CALL();
  record(CanvasCallKind::Clear);
  return {};
}

DrawResult RecordingCanvas::fill_rect(const SDL_Rect& rect) {
  TAVU_RECORDING_CALL();
  CanvasCall& call = record(CanvasCallKind::FillRect);
  call.rect = rect;
  call.has_rect = true;
  return {};
}

DrawResult RecordingCanvas::outline_rect(const SDL_Rect& rect) {
  TAVU_RECORDING_CALL();
  CanvasCall& call = record(CanvasCallKind::OutlineRect);
  call.rect = rect;
  call.has_rect = true;
  return {};
}

DrawResult RecordingCanvas::line(int x1, int y1, int x2, int y2) {
  TAVU_RECORDING_CALL();
  CanvasCall& call = record(CanvasCallKind::Line);
  // The rect holds the two end points: (x1, y1) and (x2, y2) as w and h.
  call.rect = {x1, y1, x2, y2};
  return {};
}

DrawResult RecordingCanvas::lines(std::span<const SDL_Point> points) {
  TAVU_RECORDING_CALL();
  // The points are copied because the span's memory belongs to the caller and may be gone by the
  // time of the replay.
  record(CanvasCallKind::Lines).points.assign(points.begin(), points.end());
  return {};
}

DrawResult RecordingCanvas::point(int x, int y) {
  TAVU_RECORDING_CALL();
  record(CanvasCallKind::Point).rect = {x, y, 1, 1};
  return {};
}

DrawResult RecordingCanvas::points(std::span<const SDL_Point> points) {
  TAVU_RECORDING_CALL();
  record(CanvasCallKind::Points).points.assign(points.begin(), points.end());
  return {};
}

DrawResult RecordingCanvas::fill_rects(std::span<const SDL_Rect> rects) {
  TAVU_RECORDING_CALL();
  record(CanvasCallKind::FillRects).rects.assign(rects.begin(), rects.end());
  return {};
}

DrawResult RecordingCanvas::set_clip(std::optional<SDL_Rect> rect) {
  TAVU_RECORDING_CALL();
  // Without a rect, has_rect is not set here, and replay_onto reads that as removing the clip.
  CanvasCall& call = record(CanvasCallKind::SetClip);
  if (rect) {
    call.rect = *rect;
    call.has_rect = true;
  }
  clip_ = rect;
  return {};
}

std::expected<std::optional<SDL_Rect>, std::string> RecordingCanvas::clip() {
  TAVU_RECORDING_CALL();
  CanvasCall& call = record(CanvasCallKind::GetClip);
  if (clip_) {
    call.rect = *clip_;
    call.has_rect = true;
  }
  return clip_;
}

DrawResult RecordingCanvas::read_pixels(const SDL_Rect& rect, std::span<std::uint32_t> out) {
  TAVU_RECORDING_CALL();
  record(CanvasCallKind::ReadPixels).rect = rect;
  // Nothing is drawn here: every pixel reads as transparent black.
  std::ranges::fill(out, 0u);
  return {};
}

std::expected<TextureHandle, std::string> RecordingCanvas::create_texture(int width, int height, TextureAccess access) {
  TAVU_RECORDING_CALL();
  CanvasCall& call = record(CanvasCallKind::CreateTexture);
  call.rect = {0, 0, width, height};
  call.access = access;
  // Handles come from a counter and are not handed out again after a texture is destroyed, so each
  // one names a single texture in the whole record.
  call.texture = next_texture_++;
  ++live_textures_;
  return call.texture;
}

// The bytes and pitch are stored as given. Neither the handle nor the buffer's size is checked
// here.
DrawResult RecordingCanvas::update_texture(TextureHandle texture, std::span<const std::uint8_t> pixels, int pitch) {
  TAVU_RECORDING_CALL();
  CanvasCall& call = record(CanvasCallKind::UpdateTexture);
  call.texture = texture;
  call.pitch = pitch;
  call.pixels.assign(pixels.begin(), pixels.end());
  return {};
}

DrawResult RecordingCanvas::set_texture_blend_mode(TextureHandle texture, SDL_BlendMode mode) {
  TAVU_RECORDING_CALL();
  CanvasCall& call = record(CanvasCallKind::SetTextureBlendMode);
  call.texture = texture;
  call.mode = mode;
  return {};
}

DrawResult RecordingCanvas::set_texture_alpha_mod(TextureHandle texture, std::uint8_t alpha) {
  TAVU_RECORDING_CALL();
  CanvasCall& call = record(CanvasCallKind::SetTextureAlphaMod);
  call.texture = texture;
  call.alpha = alpha;
  return {};
}

DrawResult RecordingCanvas::copy_texture(TextureHandle texture, std::optional<SDL_Rect> destination) {
  TAVU_RECORDING_CALL();
  CanvasCall& call = record(CanvasCallKind::CopyTexture);
  call.texture = texture;
  if (destination) {
    call.rect = *destination;
    call.has_rect = true;
  }
  return {};
}

void RecordingCanvas::destroy_texture(TextureHandle texture) {
  ++seen_;  // cannot fail: destroying is the clean-up on every path
  record(CanvasCallKind::DestroyTexture).texture = texture;
  // Stops at zero, so a destroy without a matching create does not take the count below it.
  if (live_textures_ > 0) --live_textures_;
}

#undef TAVU_RECORDING_CALL

// Runs the calls in order and stops at the first that fails. The target starts from its own
// colour, blend mode and clip: the values stamped on each entry are not applied, only the recorded
// setters are. Its state is not restored afterwards.
DrawResult RecordingCanvas::replay_onto(Canvas2D& target) const {
  // Maps each recorded handle to the one the target gave for the same texture, as the two canvases
  // number theirs independently.
  std::map<TextureHandle, TextureHandle> textures;
  // Gives 0 for a handle that was not created in this record or has been destroyed since.
  auto mapped = [&](TextureHandle h) -> TextureHandle {
    const auto it = textures.find(h);
    return it == textures.end() ? 0 : it->second;
  };
  for (const CanvasCall& call : calls_) {
    DrawResult result;
    switch (call.kind) {
      case CanvasCallKind::SetDrawColor: result = target.set_draw_color(call.color); break;
      case CanvasCallKind::GetBlendMode: {
        auto mode = target.blend_mode();
        // The target's answer is dropped; only its failure matters, here and for GetClip.
        if (!mode) result = std::unexpected(mode.error());
        break;
      }
      case CanvasCallKind::SetBlendMode: result = target.set_blend_mode(call.mode); break;
      case CanvasCallKind::Clear: result = target.clear(); break;
      case CanvasCallKind::FillRect: result = target.fill_rect(call.rect); break;
      case CanvasCallKind::OutlineRect: result = target.outline_rect(call.rect); break;
      // The rect's w and h are the second end point, not a size, as line stored them.
      case CanvasCallKind::Line: result = target.line(call.rect.x, call.rect.y, call.rect.w, call.rect.h); break;
      case CanvasCallKind::Lines: result = target.lines(call.points); break;
      case CanvasCallKind::Point: result = target.point(call.rect.x, call.rect.y); break;
      case CanvasCallKind::Points: result = target.points(call.points); break;
      case CanvasCallKind::FillRects: result = target.fill_rects(call.rects); break;
      case CanvasCallKind::SetClip:
        result = target.set_clip(call.has_rect ? std::optional<SDL_Rect>(call.rect) : std::nullopt);
        break;
      case CanvasCallKind::ReadPixels: break;  // reads change nothing
      case CanvasCallKind::CreateTexture: {
        auto created = target.create_texture(call.rect.w, call.rect.h, call.access);
        if (!created) return support::forward_error(created);
        textures[call.texture] = *created;
        break;
      }
      case CanvasCallKind::UpdateTexture:
        result = target.update_texture(mapped(call.texture), call.pixels, call.pitch);
        break;
      case CanvasCallKind::SetTextureBlendMode:
        result = target.set_texture_blend_mode(mapped(call.texture), call.mode);
        break;
      case CanvasCallKind::GetClip: {
        auto clip = target.clip();
        if (!clip) result = std::unexpected(clip.error());
        break;
      }
      case CanvasCallKind::SetTextureAlphaMod:
        result = target.set_texture_alpha_mod(mapped(call.texture), call.alpha);
        break;
      case CanvasCallKind::CopyTexture:
        result = target.copy_texture(mapped(call.texture),
                                     call.has_rect ? std::optional<SDL_Rect>(call.rect) : std::nullopt);
        break;
      case CanvasCallKind::DestroyTexture:
        if (const TextureHandle h = mapped(call.texture); h != 0) target.destroy_texture(h);
        // Erased so that the clean-up after the loop does not destroy the same texture twice.
        textures.erase(call.texture);
        break;
    }
    if (!result) {
      // The textures still in the map are released before the error is handed back.
      for (const auto& [recorded, real] : textures) target.destroy_texture(real);
      return result;
    }
  }
  // Textures that the recorded drawing left alive would otherwise stay behind on the target, whose
  // handles the caller does not get.
  for (const auto& [recorded, real] : textures) target.destroy_texture(real);
  return {};
}

}  // namespace tavu::ui2d
