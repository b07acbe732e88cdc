#pragma once
// The 3D view's renderer: the frame target every pass draws into, the
// frame's statistics and the buffers the passes reuse from frame to frame.
// The view's owner keeps one and hands it down to the passes; code that
// draws outside a 3D frame (tests, benches, previews) makes its own. One
// thread draws with a renderer at a time; the pool's bands keep their own
// scratch and count into records of their own.
//
// In single-layer mode (inside a 3D frame) every pass draws into the frame
// layer and shows nothing; the frame presents the layer once at its end.
// Outside it a pass draws into the scratch layer, cleared to transparent,
// and shows it as soon as the pass ends. The depth buffer (one f32 per view
// pixel, +infinity where nothing was drawn) is shared by every depth-tested
// pass of a frame and never cleared between passes.
//
// Each buffer is held for one wrapper call, exclusively or shared. A wrapper
// that finds its buffer already held ends the pass with an error and touches
// nothing, so a nested call cannot corrupt a buffer in use.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/view3d/passes/aircraft_edge_blend.h"
#include "client/view3d/raster/pixel_layer.h"
#include "client/view3d/raster/polygon_rows.h"
#include "client/view3d/raster/primitives.h"
#include "client/view3d/raster/render_pool.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/raster/row_band_lists.h"
#include "client/view3d/raster/row_fill_stats.h"
#include "client/view3d/raster/screen_triangle.h"

namespace tavu::view3d {

enum class ScratchBuffer : std::uint8_t {
  FrameLayer,
  ScratchLayer,
  DepthScratch,
  StructureCoverage,
  TerrainStageList,
  AircraftSilhouetteMask,
  EdgeBlendScratch,
};
inline constexpr std::size_t kScratchBufferCount = 7;
const char* scratch_buffer_name(ScratchBuffer buffer);
// "view3d buffer {} is already in use"
std::string buffer_in_use_text(ScratchBuffer buffer);

// A hold on one of a renderer's buffers, released when it ends.
class ScratchHold {
 public:
  ScratchHold(ScratchHold&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  ScratchHold& operator=(ScratchHold&&) = delete;
  ScratchHold(const ScratchHold&) = delete;
  ~ScratchHold();

 private:
  friend class Renderer;
  explicit ScratchHold(std::int32_t* state) : state_(state) {}
  std::int32_t* state_;  // none once moved from
};

// What a pass of lines or marks sets up before its bands draw: its lines,
// the estimate of its rows' work and each band's list of its items.
struct BandedPassScratch {
  std::vector<DepthLinePlan> lines;
  RowWork work;
  RowBandLists lists;
};

class Renderer {
 public:
  Renderer() = default;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  std::expected<ScratchHold, std::string> hold_exclusive(ScratchBuffer buffer);
  std::expected<ScratchHold, std::string> hold_shared(ScratchBuffer buffer);

  // The frame layer for writing: from here on it no longer counts as cleared.
  PixelLayer& frame_layer() {
    frame_cleared_ = false;
    return frame_layer_;
  }
  // Sizes the frame layer to the viewport and clears it to 0 (in parts on
  // the pool's threads when one is given).
  void reset_frame_layer(std::size_t width, std::size_t height, RenderPool* pool = nullptr);
  // Whether the frame layer is still all 0 as reset_frame_layer left it, so
  // a pass that wants it cleared can skip a second clear of a whole frame.
  bool frame_layer_still_cleared() const { return frame_cleared_; }

  bool single_layer() const { return single_layer_; }
  void set_single_layer(bool on) { single_layer_ = on; }

  // The raw buffers; passes go through the wrappers in scratch_buffers.h.
  PixelLayer& scratch_layer() { return scratch_layer_; }
  std::vector<float>& depth() { return depth_; }
  // The structure overlay pass keeps this mask all 0 between its uses (it
  // wipes only the rows it marked); `structure_coverage_clear` says whether
  // it is. Anyone else writing it must leave it so.
  std::vector<std::uint8_t>& structure_coverage() { return structure_coverage_; }
  bool& structure_coverage_clear() { return structure_coverage_clear_; }
  std::vector<ScreenTriangle>& terrain_stage_list() { return terrain_stage_list_; }
  // The aircraft pass marks it; the edge blend reads it.
  CoverageSet& silhouette_mask() { return silhouette_mask_; }
  EdgeBlendScratch& edge_blend_scratch() { return edge_blend_scratch_; }
  BandedPassScratch& banded_pass_scratch() { return banded_pass_scratch_; }
  // A buffer of a stage drawn over the rasteriser's passes (the bursts'
  // kept shapes, the nameplates' corner lists), made on first use and kept
  // with the renderer; one per type. The renderer need not know the stages
  // above it.
  template <class T>
  T& kept() {
    static const char key = 0;  // one address per type
    for (const Kept& k : kept_) {
      if (k.key == &key) return *static_cast<T*>(k.object.get());
    }
    kept_.push_back({&key, {new T(), [](void* p) { delete static_cast<T*>(p); }}});
    return *static_cast<T*>(kept_.back().object.get());
  }
  // The frame's statistics, the render phase being drawn (0..9; others
  // count as 9) and the frame's clip offender list.
  RenderStats& stats() { return stats_; }
  const RenderStats& stats() const { return stats_; }
  std::uint8_t phase() const { return phase_; }
  void set_phase(std::uint8_t phase) { phase_ = phase; }
  SkylineSamples& skyline_samples() { return skyline_samples_; }
  // One record per triangle of a depth-tested list.
  std::vector<RowFillStats>& row_fill_stats() { return row_fill_stats_; }
  // Frames drawn with the ground probe on, saturating: the probe's frame number.
  std::uint64_t& ground_diag_frames() { return ground_diag_frames_; }

  // Sizes the depth buffer to width x height and fills it with +infinity
  // (in parts on the pool's threads when one is given).
  void reset_frame_depth(std::uint32_t width, std::uint32_t height, RenderPool* pool = nullptr);
  // Grows or shrinks to width x height; new entries +infinity, old ones kept.
  void size_depth(std::uint32_t width, std::uint32_t height);

 private:
  // Per buffer: -1 held exclusively, n > 0 held shared n times, 0 free.
  std::array<std::int32_t, kScratchBufferCount> holds_{};
  PixelLayer frame_layer_;
  bool frame_cleared_ = false;
  bool single_layer_ = false;
  PixelLayer scratch_layer_;
  std::vector<float> depth_;
  std::vector<std::uint8_t> structure_coverage_;
  bool structure_coverage_clear_ = false;
  std::vector<ScreenTriangle> terrain_stage_list_;
  CoverageSet silhouette_mask_;
  EdgeBlendScratch edge_blend_scratch_;
  BandedPassScratch banded_pass_scratch_;
  RenderStats stats_;
  std::uint8_t phase_ = 0;
  SkylineSamples skyline_samples_;
  std::vector<RowFillStats> row_fill_stats_;
  struct Kept {
    const void* key;
    std::unique_ptr<void, void (*)(void*)> object;
  };
  std::vector<Kept> kept_;
  std::uint64_t ground_diag_frames_ = 0;
};

}  // namespace tavu::view3d
