#include "client/ui2d/surface_fill.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/canvas.h"

namespace tavu::ui2d {
namespace {

// A software renderer over its own memory surface.
struct SurfaceRenderer {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  SurfaceRenderer(int w, int h, Uint32 format) {
    surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, format);
    if (surface != nullptr) renderer = SDL_CreateSoftwareRenderer(surface);
  }
  SurfaceRenderer(const SurfaceRenderer&) = delete;
  SurfaceRenderer& operator=(const SurfaceRenderer&) = delete;
  ~SurfaceRenderer() {
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (surface != nullptr) SDL_FreeSurface(surface);
  }
};

// Every 32-bit word of the surface, the top byte included, after SDL has
// drawn what it holds queued.
std::vector<std::uint32_t> words(SDL_Renderer* renderer, SDL_Surface* surface) {
  SDL_RenderFlush(renderer);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(surface->w) * static_cast<std::size_t>(surface->h));
  for (int y = 0; y < surface->h; ++y) {
    std::memcpy(out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(surface->w),
                static_cast<const std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch,
                static_cast<std::size_t>(surface->w) * 4);
  }
  return out;
}

void fill_noise(SDL_Surface* surface, std::mt19937& rng) {
  for (int y = 0; y < surface->h; ++y) {
    auto* row = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
    for (int i = 0; i < surface->w * surface->format->BytesPerPixel; ++i) row[i] = static_cast<std::uint8_t>(rng());
  }
}

// The first differing pixel, or "" when none differs.
std::string first_difference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int width) {
  if (a.size() != b.size()) return "sizes differ";
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "(%d,%d): %08x, SDL %08x", static_cast<int>(i % static_cast<std::size_t>(width)),
                    static_cast<int>(i / static_cast<std::size_t>(width)), a[i], b[i]);
      return text;
    }
  }
  return "";
}

// Two software renderers over surfaces of one size and format holding the
// same noise: one drawn through the direct path, one by plain SDL.
struct TwinSurfaces {
  SurfaceRenderer direct;
  SurfaceRenderer plain;
  TwinSurfaces(int w, int h, Uint32 format, unsigned seed) : direct(w, h, format), plain(w, h, format) {
    if (ready()) noise(seed);
  }
  bool ready() const { return direct.renderer != nullptr && plain.renderer != nullptr; }
  // Fresh noise from `seed` on both, top bytes included, after what SDL
  // holds queued.
  void noise(unsigned seed) {
    SDL_RenderFlush(direct.renderer);
    SDL_RenderFlush(plain.renderer);
    std::mt19937 rng(seed);
    fill_noise(direct.surface, rng);
    rng.seed(seed);
    fill_noise(plain.surface, rng);
  }
  // The first differing word, or "" when every word matches.
  std::string difference() {
    return first_difference(words(direct.renderer, direct.surface), words(plain.renderer, plain.surface),
                            direct.surface->w);
  }
};

// Rectangles SDL treats in its own way: empty and negative sizes, partly
// and wholly outside, widths past 2^24 (rounded through float) and INT_MAX.
const std::vector<SDL_Rect> kEdgeRects{
    {3, 4, 0, 5},
    {3, 4, 5, 0},
    {10, 10, -4, 3},
    {10, 10, 3, -7},
    {-5, -5, 8, 9},
    {55, 40, 20, 20},
    {-30, 2, 10, 4},
    {2, 60, 4, 4},
    {0, 0, 61, 47},
    {60, 46, 1, 1},
    {-1, -1, 0, 0},
    {61, 47, 1, 1},
    {-16777217, 3, 16777230, 2},
    {5, 6, 16777217, 1},
    {0, 9, INT_MAX, 2},
    {-20, 11, INT_MAX, INT_MAX},
    {7, -16777219, 3, 16777240},
    {-2147483000, 1, 5, 5},
};
const std::vector<SDL_Point> kEdgePoints{{0, 0},       {60, 46},     {61, 0},       {0, 47},  {-1, 3}, {3, -1},
                                         {INT_MAX, 1}, {1, INT_MIN}, {16777217, 2}, {30, 20}, {30, 20}};

// Random batches of rectangles and points in random colours, alphas (0 and
// 255 among them), blend modes (MOD goes through SDL) and clips, drawn
// directly and by plain SDL on identical surfaces of both 32-bit formats,
// refilled with noise now and then: every word matches after every step.
// Lines between batches sit in SDL's queue, so the order of the two paths is
// checked too. Runs of steps are drawn inside a canvas batch, which follows
// the colour, mode and clip changes made within it.
TEST(SurfaceFillDifferential, RandomBatchesMatchSdlWordForWord) {
  for (const Uint32 format : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888}) {
    SCOPED_TRACE(SDL_GetPixelFormatName(format));
    std::mt19937 rng(0x5EED + format);
    TwinSurfaces twin(61, 47, format, 7);
    ASSERT_TRUE(twin.ready()) << SDL_GetError();
    SdlCanvas fast(twin.direct.renderer, twin.direct.surface);
    SdlCanvas sdl(twin.plain.renderer);
    ASSERT_TRUE(fast.draws_directly());
    ASSERT_FALSE(sdl.draws_directly());

    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE(step);
      if (step % 37 == 0) {
        for (Canvas2D* canvas : {static_cast<Canvas2D*>(&fast), static_cast<Canvas2D*>(&sdl)}) {
          step % 74 == 0 ? canvas->begin_batch() : canvas->end_batch();
        }
      }
      const int what = pick(0, 10);
      if (what == 10) {  // fresh noise, top bytes included, under every mode
        twin.noise(static_cast<unsigned>(step));
        continue;
      }
      std::vector<SDL_Rect> rects;
      std::vector<SDL_Point> points;
      CanvasColor color{};
      SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
      std::optional<SDL_Rect> clip;
      const SDL_Rect line{pick(-5, 66), pick(-5, 52), pick(-5, 66), pick(-5, 52)};
      if (what == 0) {
        const int alphas[] = {0, 255, pick(1, 254)};
        color = {static_cast<std::uint8_t>(pick(0, 255)), static_cast<std::uint8_t>(pick(0, 255)),
                 static_cast<std::uint8_t>(pick(0, 255)), static_cast<std::uint8_t>(alphas[pick(0, 2)])};
      } else if (what == 1) {
        const SDL_BlendMode modes[] = {SDL_BLENDMODE_NONE, SDL_BLENDMODE_BLEND, SDL_BLENDMODE_BLEND,
                                       SDL_BLENDMODE_ADD,  SDL_BLENDMODE_ADD,   SDL_BLENDMODE_MOD};
        mode = modes[pick(0, 5)];
      } else if (what == 2) {
        if (pick(0, 3) > 0) clip = SDL_Rect{pick(-20, 50), pick(-20, 40), pick(-3, 60), pick(-3, 50)};
      } else if (what <= 5) {
        const int n = pick(1, 12);
        for (int i = 0; i < n; ++i) {
          rects.push_back(pick(0, 5) == 0 ? kEdgeRects[static_cast<std::size_t>(pick(0, int(kEdgeRects.size()) - 1))]
                                          : SDL_Rect{pick(-30, 70), pick(-30, 55), pick(-5, 40), pick(-5, 40)});
        }
      } else if (what <= 8) {
        const int n = pick(1, 40);
        for (int i = 0; i < n; ++i) {
          points.push_back(pick(0, 5) == 0 ? kEdgePoints[static_cast<std::size_t>(pick(0, int(kEdgePoints.size()) - 1))]
                                           : SDL_Point{pick(-5, 66), pick(-5, 52)});
        }
      }
      for (Canvas2D* canvas : {static_cast<Canvas2D*>(&fast), static_cast<Canvas2D*>(&sdl)}) {
        switch (what) {
          case 0: ASSERT_TRUE(canvas->set_draw_color(color)); break;
          case 1: ASSERT_TRUE(canvas->set_blend_mode(mode)); break;
          case 2: ASSERT_TRUE(canvas->set_clip(clip)); break;
          case 3:
          case 4: ASSERT_TRUE(canvas->fill_rects(rects)); break;
          case 5:
            for (const SDL_Rect& r : rects) ASSERT_TRUE(canvas->fill_rect(r));
            break;
          case 6:
          case 7: ASSERT_TRUE(canvas->points(points)); break;
          case 8:
            for (const SDL_Point& p : points) ASSERT_TRUE(canvas->point(p.x, p.y));
            break;
          case 9: ASSERT_TRUE(canvas->line(line.x, line.y, line.w, line.h)); break;
        }
      }
      if (what == 9) continue;  // compared with the next draw, while queued
      ASSERT_EQ(twin.difference(), "") << "after step kind " << what;
    }
  }
}

// Layers of rectangles, each in its own colour, and glow text (which draws
// its copies and core as layers) on random noise: drawn by the direct path
// and by plain SDL, under ADD (one batch) and under the other modes (layer
// by layer), overlapping, far apart and at SDL's edge cases, in random
// colours, alphas (0 and 255 among them), clips and offsets, on both 32-bit
// formats. Every word matches, and both renderers are left in the last
// layer's colour.
TEST(SurfaceFillDifferential, RectLayersMatchSdlWordForWord) {
  for (const Uint32 format : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888}) {
    SCOPED_TRACE(SDL_GetPixelFormatName(format));
    std::mt19937 rng(0x1A7E + format);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const auto colour = [&] {
      const int alphas[] = {0, 255, pick(1, 254), pick(1, 254)};
      return CanvasColor{static_cast<std::uint8_t>(pick(0, 255)), static_cast<std::uint8_t>(pick(0, 255)),
                         static_cast<std::uint8_t>(pick(0, 255)), static_cast<std::uint8_t>(alphas[pick(0, 3)])};
    };
    TwinSurfaces twin(83, 41, format, 0);
    ASSERT_TRUE(twin.ready()) << SDL_GetError();
    SdlCanvas fast(twin.direct.renderer, twin.direct.surface);
    SdlCanvas sdl(twin.plain.renderer);
    const char* const texts[] = {"Viper 7", "mm", "A", " ", "", "\xC3\xA9t\xFF", "WWWWWWWWWWWWWW"};
    for (int step = 0; step < 300; ++step) {
      SCOPED_TRACE(step);
      twin.noise(static_cast<unsigned>(step));
      const SDL_BlendMode modes[] = {SDL_BLENDMODE_ADD,   SDL_BLENDMODE_ADD,  SDL_BLENDMODE_ADD,
                                     SDL_BLENDMODE_BLEND, SDL_BLENDMODE_NONE, SDL_BLENDMODE_MOD};
      const SDL_BlendMode mode = modes[pick(0, 5)];
      std::optional<SDL_Rect> clip;
      if (pick(0, 2) == 0) clip = SDL_Rect{pick(-20, 70), pick(-20, 35), pick(-3, 80), pick(-3, 40)};
      const CanvasColor before = colour();
      std::vector<std::vector<SDL_Rect>> rects;
      std::vector<RectLayer> layers;
      const bool text = pick(0, 2) == 0;
      const std::string label = texts[pick(0, 6)];
      std::vector<GlowOffset> offsets;
      const CanvasColor core = colour(), glow = colour();
      const std::int32_t x = pick(-30, 80), y = pick(-15, 38), scale = pick(0, 4);
      if (text) {
        for (int n = pick(0, 3); n > 0; --n) offsets.push_back({pick(-3, 3), pick(-3, 3)});
      } else {
        rects.resize(static_cast<std::size_t>(pick(0, 5)));
        const bool spread = pick(0, 3) == 0;  // two far corners
        for (auto& list : rects) {
          for (int n = pick(0, 9); n > 0; --n) {
            if (spread) {
              list.push_back(pick(0, 1) ? SDL_Rect{pick(0, 3), pick(0, 3), 2, 2} : SDL_Rect{pick(75, 80), 37, 3, 3});
            } else if (pick(0, 6) == 0) {
              list.push_back(kEdgeRects[static_cast<std::size_t>(pick(0, int(kEdgeRects.size()) - 1))]);
            } else {
              list.push_back({pick(-10, 85), pick(-10, 42), pick(-2, 14), pick(-2, 14)});
            }
          }
          layers.push_back({colour(), list});
        }
      }
      for (SdlCanvas* canvas : {&fast, &sdl}) {
        ASSERT_TRUE(canvas->set_blend_mode(mode));
        ASSERT_TRUE(canvas->set_clip(clip));
        ASSERT_TRUE(canvas->set_draw_color(before));
        if (text) {
          const auto word = [](CanvasColor c) {
            return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | std::uint32_t{c.a} << 24;
          };
          ASSERT_TRUE(draw_glow_text(*canvas, x, y, label, word(core), scale, offsets, word(glow), TextFills::Joined));
        } else {
          ASSERT_TRUE(canvas->fill_rect_layers(layers));
        }
      }
      ASSERT_EQ(twin.difference(), "") << (text ? label : "layers") << " mode " << mode;
      SDL_Color left{}, right{};
      SDL_GetRenderDrawColor(twin.direct.renderer, &left.r, &left.g, &left.b, &left.a);
      SDL_GetRenderDrawColor(twin.plain.renderer, &right.r, &right.g, &right.b, &right.a);
      const CanvasColor last = text ? core : (layers.empty() ? before : layers.back().color);
      EXPECT_EQ((CanvasColor{left.r, left.g, left.b, left.a}), last);
      EXPECT_EQ((CanvasColor{right.r, right.g, right.b, right.a}), last);
    }
  }
}

// Glow labels as the 3D view draws them (joined, under ADD), many of them
// drawn again in later steps so their kept tiles are added in one pass:
// random texts (kept ones, a text too long to keep, broken UTF-8), scales,
// copies, colours and alphas (0 and 255 among them), at positions inside,
// across and outside random clips and the surface, and at the position
// limits, on noise in both 32-bit formats. Every word matches plain SDL.
TEST(SurfaceFillDifferential, GlowLabelsMatchSdlWordForWord) {
  for (const Uint32 format : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888}) {
    SCOPED_TRACE(SDL_GetPixelFormatName(format));
    std::mt19937 rng(0x6107 + format);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const auto colour = [&] {
      const std::uint32_t alphas[] = {0, 255, static_cast<std::uint32_t>(pick(1, 254)),
                                      static_cast<std::uint32_t>(pick(1, 254))};
      return static_cast<std::uint32_t>(pick(0, 0xFFFFFF)) | alphas[pick(0, 3)] << 24;
    };
    std::vector<std::string> texts{"pilot12", "Viper 7", "mm", "A", " ", "", "\xC3\xA9t\xFF", std::string(70, 'w')};
    const char letters[] = "abcdefghijklmnopqrstuvwxyzWM0123456789 #@-_";
    for (int i = 0; i < 12; ++i) {
      std::string text;
      for (int n = pick(1, 11); n > 0; --n) text += letters[pick(0, int(sizeof letters) - 2)];
      texts.push_back(text);
    }
    const int w = 97, h = 45;
    TwinSurfaces twin(w, h, format, 0);
    ASSERT_TRUE(twin.ready()) << SDL_GetError();
    SdlCanvas fast(twin.direct.renderer, twin.direct.surface);
    SdlCanvas sdl(twin.plain.renderer);
    int inside = 0;
    for (int step = 0; step < 300; ++step) {
      SCOPED_TRACE(step);
      twin.noise(static_cast<unsigned>(step));
      const SDL_BlendMode mode = pick(0, 4) == 0 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_ADD;
      SDL_Rect box{0, 0, w, h};
      std::optional<SDL_Rect> clip;
      if (pick(0, 1) == 0) {
        clip = SDL_Rect{pick(-10, 40), pick(-10, 20), pick(0, 90), pick(0, 40)};
        box = *clip;
      }
      for (SdlCanvas* canvas : {&fast, &sdl}) {
        ASSERT_TRUE(canvas->set_blend_mode(mode));
        ASSERT_TRUE(canvas->set_clip(clip));
      }
      for (int label = pick(1, 4); label > 0; --label) {
        const std::string& text = texts[static_cast<std::size_t>(pick(0, int(texts.size()) - 1))];
        // Kept for a run of steps: a new scale starts the kept texts afresh.
        const std::int32_t scale = step / 25 % 4;
        std::vector<GlowOffset> offsets;
        if (pick(0, 2) > 0) {
          const std::int32_t g = pick(1, 3);
          offsets = {{-g, 0}, {g, 0}};
        } else {
          for (int n = pick(0, 3); n > 0; --n) offsets.push_back({pick(-3, 3), pick(-3, 3)});
        }
        // Repeated colours, so kept tiles are used again.
        const std::uint32_t core = pick(0, 1) ? 0xB484FF4Eu : colour();
        const std::uint32_t glow = pick(0, 1) ? 0x2060FF1Eu : colour();
        const std::int32_t width = bitmap_text_width(text, std::max(scale, 1));
        const std::int32_t height = 7 * std::max(scale, 1);
        std::int32_t x = pick(-60, w + 10), y = pick(-15, h + 5);
        const int where = pick(0, 19);
        if (where < 10 && box.w - width - 8 > 0 && box.h - height > 0) {  // wholly inside the clip
          x = box.x + 4 + pick(0, box.w - width - 8);
          y = box.y + pick(0, box.h - height);
          if (x >= 4 && y >= 0 && x + width + 4 <= w && y + height <= h) ++inside;
        } else if (where == 10) {  // at the limits: glyphs clamp
          const std::int32_t far[] = {INT_MIN, INT_MAX, -(1 << 30), (1 << 30) - 20};
          x = far[pick(0, 3)];
        }
        for (SdlCanvas* canvas : {&fast, &sdl}) {
          ASSERT_TRUE(draw_glow_text(*canvas, x, y, text, core, scale, offsets, glow, TextFills::Joined));
        }
      }
      ASSERT_EQ(twin.difference(), "") << " mode " << mode;
    }
    EXPECT_GT(inside, 100);
  }
}

// A tile is added in place of the layers only where that gives the layers'
// pixels: wholly inside the clip and the surface, under ADD, on the direct
// path. Here the tile adds green and the layers red, to show which drew.
TEST(SurfaceFillTile, AddedInPlaceOfTheLayersOnlyWhereExact) {
  constexpr std::uint32_t kTile = 0xFF00FF00u, kLayers = 0xFFFF0000u, kNothing = 0xFF000000u;
  struct Case {
    const char* name;
    SDL_Point at;
    int width;
    std::optional<SDL_Rect> clip;
    SDL_BlendMode mode;
    bool direct;
    std::uint32_t drawn;  // the middle pixel afterwards
  };
  const Case cases[] = {
      {"inside the surface", {4, 3}, 3, std::nullopt, SDL_BLENDMODE_ADD, true, kTile},
      {"at the surface's corner", {17, 13}, 3, std::nullopt, SDL_BLENDMODE_ADD, true, kTile},
      {"on the clip's edges", {4, 3}, 3, SDL_Rect{4, 3, 3, 3}, SDL_BLENDMODE_ADD, true, kTile},
      {"one pixel past the clip", {4, 3}, 3, SDL_Rect{4, 3, 2, 3}, SDL_BLENDMODE_ADD, true, kLayers},
      {"above the clip", {4, 3}, 3, SDL_Rect{4, 4, 9, 9}, SDL_BLENDMODE_ADD, true, kLayers},
      {"across the surface's edge", {18, 3}, 3, std::nullopt, SDL_BLENDMODE_ADD, true, kLayers},
      {"empty clip", {4, 3}, 3, SDL_Rect{4, 3, 0, 0}, SDL_BLENDMODE_ADD, true, kNothing},
      {"under BLEND", {4, 3}, 3, std::nullopt, SDL_BLENDMODE_BLEND, true, kLayers},
      {"through SDL", {4, 3}, 3, std::nullopt, SDL_BLENDMODE_ADD, false, kLayers},
      {"amounts too short", {4, 3}, 4, std::nullopt, SDL_BLENDMODE_ADD, true, kLayers},
      {"no width", {4, 3}, 0, std::nullopt, SDL_BLENDMODE_ADD, true, kLayers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceRenderer target(20, 16, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(target.renderer, nullptr) << SDL_GetError();
    SdlCanvas canvas(target.renderer, c.direct ? target.surface : nullptr);
    ASSERT_TRUE(canvas.set_draw_color({0, 0, 0, 255}));
    ASSERT_TRUE(canvas.clear());
    ASSERT_TRUE(canvas.set_blend_mode(c.mode));
    ASSERT_TRUE(canvas.set_clip(c.clip));
    const SDL_Rect rect{c.at.x, c.at.y, 3, 3};
    const RectLayer layers[] = {{{255, 0, 0, 255}, {&rect, 1}}};
    const std::vector<std::uint32_t> amounts(9, 0xFF00FF00u);
    const AddTile tile{c.at, c.width, 3, amounts};
    ASSERT_TRUE(canvas.fill_rect_layers(layers, &tile));
    // The middle pixel, which every clip here but the empty one holds.
    const std::uint32_t middle =
        words(target.renderer,
              target.surface)[static_cast<std::size_t>(c.at.y + 1) * 20 + static_cast<std::size_t>(c.at.x + 1)];
    EXPECT_EQ(middle, c.drawn);
  }
}

// The tile of layers: their amounts summed per pixel and capped at 255 per
// channel over the bounding box, the top byte marking covered pixels; no
// tile without rectangles, with a rectangle SDL would widen, or past the
// size allowed.
TEST(SurfaceFillTile, SumsWhatTheLayersAdd) {
  const SDL_Rect first[] = {{2, 5, 2, 1}, {3, 5, 1, 2}};
  const SDL_Rect second[] = {{4, 6, 1, 1}};
  const RectLayer layers[] = {{{200, 10, 100, 255}, first}, {{200, 20, 0, 128}, second}, {{255, 255, 255, 0}, {}}};
  std::vector<std::uint32_t> amounts;
  const auto box = sum_add_layers(layers, 6, amounts);
  ASSERT_TRUE(box);
  EXPECT_TRUE((box->x == 2 && box->y == 5 && box->w == 3 && box->h == 2));
  // 200 * 128 / 255 = 100, 20 * 128 / 255 = 10; (3, 5) is covered twice.
  const std::vector<std::uint32_t> want{0xFFC80A64u, 0xFFFF14C8u, 0, 0, 0xFFC80A64u, 0xFF640A00u};
  EXPECT_EQ(amounts, want);

  struct Refused {
    const char* name;
    std::vector<SDL_Rect> rects;
    std::size_t max_words;
  };
  const Refused refused[] = {{"no rectangle", {}, 100},
                             {"zero width", {{1, 1, 0, 3}}, 100},
                             {"negative height", {{1, 1, 3, -1}}, 100},
                             {"too large", {{0, 0, 5, 5}}, 24},
                             {"far apart", {{INT_MIN, 0, 1, 1}, {INT_MAX - 1, 0, 1, 1}}, SIZE_MAX}};
  for (const Refused& r : refused) {
    const RectLayer one[] = {{{1, 2, 3, 4}, r.rects}};
    EXPECT_FALSE(sum_add_layers(one, r.max_words, amounts)) << r.name;
  }
}

// A fixed batch of both kinds in BLEND, ADD and NONE.
void draw_sample(Canvas2D& canvas) {
  const std::vector<SDL_Rect> rects{{1, 1, 9, 5}, {6, 3, 12, 7}, {-3, 12, 8, 30}, {15, 0, 0, 4}};
  const std::vector<SDL_Point> points{{2, 9}, {2, 9}, {19, 14}, {30, 30}, {0, 0}};
  for (const SDL_BlendMode mode : {SDL_BLENDMODE_BLEND, SDL_BLENDMODE_ADD, SDL_BLENDMODE_NONE}) {
    ASSERT_TRUE(canvas.set_blend_mode(mode));
    ASSERT_TRUE(canvas.set_draw_color({220, 120, 30, 150}));
    ASSERT_TRUE(canvas.fill_rects(rects));
    ASSERT_TRUE(canvas.set_draw_color({10, 200, 250, 77}));
    ASSERT_TRUE(canvas.points(points));
  }
}

// The direct path runs only while SDL would put the same pixels where the
// canvas asks: any scale, logical size other than the surface's own, smaller
// viewport, render target texture or other surface format hands the batch
// back to SDL, and the pixels still match plain SDL's in every state.
TEST(SurfaceFillDirectPath, OnlyWhileSdlWouldDrawTheSamePixels) {
  struct State {
    const char* name;
    Uint32 format;
    void (*set)(SDL_Renderer*, SDL_Texture*);
    bool direct;
  };
  const State states[] = {
      {"plain ARGB8888", SDL_PIXELFORMAT_ARGB8888, [](SDL_Renderer*, SDL_Texture*) {}, true},
      {"plain XRGB8888", SDL_PIXELFORMAT_XRGB8888, [](SDL_Renderer*, SDL_Texture*) {}, true},
      {"RGB565 surface", SDL_PIXELFORMAT_RGB565, [](SDL_Renderer*, SDL_Texture*) {}, false},
      {"ABGR8888 surface", SDL_PIXELFORMAT_ABGR8888, [](SDL_Renderer*, SDL_Texture*) {}, false},
      {"scale 2", SDL_PIXELFORMAT_ARGB8888, [](SDL_Renderer* r, SDL_Texture*) { SDL_RenderSetScale(r, 2, 2); }, false},
      {"logical size", SDL_PIXELFORMAT_ARGB8888,
       [](SDL_Renderer* r, SDL_Texture*) { SDL_RenderSetLogicalSize(r, 10, 8); }, false},
      {"logical size of the surface's own", SDL_PIXELFORMAT_ARGB8888,
       [](SDL_Renderer* r, SDL_Texture*) { SDL_RenderSetLogicalSize(r, 24, 18); }, true},
      {"viewport", SDL_PIXELFORMAT_ARGB8888,
       [](SDL_Renderer* r, SDL_Texture*) {
         const SDL_Rect v{3, 2, 15, 12};
         SDL_RenderSetViewport(r, &v);
       },
       false},
      {"target texture", SDL_PIXELFORMAT_ARGB8888, [](SDL_Renderer* r, SDL_Texture* t) { SDL_SetRenderTarget(r, t); },
       false},
      {"target texture reset", SDL_PIXELFORMAT_ARGB8888,
       [](SDL_Renderer* r, SDL_Texture* t) {
         SDL_SetRenderTarget(r, t);
         SDL_SetRenderTarget(r, nullptr);
       },
       true},
  };
  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    TwinSurfaces twin(24, 18, state.format, 3);
    ASSERT_TRUE(twin.ready()) << SDL_GetError();
    SDL_Texture* direct_texture =
        SDL_CreateTexture(twin.direct.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 24, 18);
    SDL_Texture* plain_texture =
        SDL_CreateTexture(twin.plain.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 24, 18);
    state.set(twin.direct.renderer, direct_texture);
    state.set(twin.plain.renderer, plain_texture);
    SdlCanvas fast(twin.direct.renderer, twin.direct.surface);
    SdlCanvas sdl(twin.plain.renderer);
    EXPECT_EQ(fast.draws_directly(), state.direct);
    draw_sample(fast);
    draw_sample(sdl);
    if (state.format == SDL_PIXELFORMAT_ARGB8888 || state.format == SDL_PIXELFORMAT_XRGB8888) {
      EXPECT_EQ(twin.difference(), "");
    }
    fast.set_target_surface(nullptr);
    EXPECT_FALSE(fast.draws_directly());
    SDL_DestroyTexture(direct_texture);
    SDL_DestroyTexture(plain_texture);
  }
}

// A window's software renderer is drawn into directly through its window
// surface, which is fetched again after a resize; shown or hidden, and with
// the logical size the shell gives its window at the preset's own size, the
// pixels match plain SDL on a memory surface of the same format and size
// before and after.
TEST(SurfaceFillWindow, SoftwareWindowRendererFollowsResizes) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  for (const Uint32 flags : {SDL_WINDOW_SHOWN, SDL_WINDOW_HIDDEN}) {
    for (const bool logical : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (flags == SDL_WINDOW_SHOWN ? "shown" : "hidden")
                                        << (logical ? ", logical size" : ""));
      SDL_Window* window = SDL_CreateWindow("fill", 0, 0, 40, 30, flags);
      ASSERT_NE(window, nullptr) << SDL_GetError();
      SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
      ASSERT_NE(renderer, nullptr) << SDL_GetError();
      SdlCanvas canvas(renderer);
      for (const auto& [w, h] : {std::pair{40, 30}, std::pair{53, 21}}) {
        SCOPED_TRACE(w);
        SDL_SetWindowSize(window, w, h);
        SDL_PumpEvents();
        if (logical) { ASSERT_EQ(SDL_RenderSetLogicalSize(renderer, w, h), 0) << SDL_GetError(); }
        ASSERT_TRUE(canvas.set_clip(std::nullopt));
        ASSERT_TRUE(canvas.set_draw_color({40, 50, 60, 255}));
        ASSERT_TRUE(canvas.clear());
        EXPECT_TRUE(canvas.draws_directly());
        SDL_Surface* shown = SDL_GetWindowSurface(window);
        ASSERT_NE(shown, nullptr) << SDL_GetError();
        ASSERT_EQ(shown->w, w);
        SurfaceRenderer plain(w, h, shown->format->format);
        ASSERT_NE(plain.renderer, nullptr) << SDL_GetError();
        SdlCanvas sdl(plain.renderer);
        ASSERT_TRUE(sdl.set_draw_color({40, 50, 60, 255}));
        ASSERT_TRUE(sdl.clear());
        draw_sample(canvas);
        draw_sample(sdl);
        EXPECT_EQ(first_difference(words(renderer, shown), words(plain.renderer, plain.surface), w), "");
      }
      SDL_DestroyRenderer(renderer);
      SDL_DestroyWindow(window);
    }
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Row bands that cut [0, rows) into ranges of 1, 2, 3, ... rows and run them
// last first, counting the rows they were handed.
RowBands uneven_bands(int& rows_drawn) {
  return [&rows_drawn](int rows, const std::function<void(int, int)>& body) {
    std::vector<std::pair<int, int>> ranges;
    for (int first = 0, size = 1; first < rows; first += size, ++size) {
      ranges.emplace_back(first, std::min(rows, first + size));
    }
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
      body(it->first, it->second);
      rows_drawn += it->second - it->first;
    }
  };
}

// Static textures of random texels (alpha 0 and 255 among them) copied by
// both paths onto identical noise in both 32-bit formats: stretched up and
// down, at their own size, partly outside the surface or the clip, in BLEND
// and ADD under alpha modulations of 255, 115 and random, with queued lines
// between copies, the direct copies drawn in one piece or in uneven row
// bands out of order. Every word matches SDL after every copy.
TEST(SurfaceBlitDifferential, TextureCopiesMatchSdlWordForWord) {
  for (const Uint32 format : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888}) {
    SCOPED_TRACE(SDL_GetPixelFormatName(format));
    std::mt19937 rng(0xB117 + format);
    TwinSurfaces twin(97, 71, format, 11);
    ASSERT_TRUE(twin.ready()) << SDL_GetError();
    int banded_rows = 0;
    SdlCanvas fast(twin.direct.renderer, twin.direct.surface);
    SdlCanvas sdl(twin.plain.renderer);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int step = 0; step < 300; ++step) {
      SCOPED_TRACE(step);
      fast.set_row_bands(step % 2 == 0 ? uneven_bands(banded_rows) : RowBands{});
      const int tw = pick(1, 40), th = pick(1, 30);
      std::vector<std::uint32_t> texels(static_cast<std::size_t>(tw) * static_cast<std::size_t>(th));
      for (auto& t : texels) {
        const int kind = pick(0, 3);
        const std::uint32_t alpha = kind == 0 ? 0u : kind == 1 ? 255u : static_cast<std::uint32_t>(pick(0, 255));
        t = alpha << 24 | (static_cast<std::uint32_t>(rng()) & 0xFFFFFFu);
      }
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(texels.data()),
                                                texels.size() * 4);
      const SDL_BlendMode mode = pick(0, 1) == 0 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_ADD;
      const int alpha_kind = pick(0, 2);
      const auto alpha = static_cast<std::uint8_t>(alpha_kind == 0 ? 255 : alpha_kind == 1 ? 115 : pick(0, 255));
      SDL_Rect dst{pick(-5, 90), pick(-5, 65), pick(1, 100), pick(1, 75)};
      if (pick(0, 4) == 0) dst = {pick(0, 50), pick(0, 40), tw, th};
      if (pick(0, 3) == 0) dst = {0, 0, 97, 71};
      const std::optional<SDL_Rect> clip =
          pick(0, 3) == 0 ? std::optional<SDL_Rect>(SDL_Rect{pick(0, 40), pick(0, 30), pick(10, 97), pick(10, 71)})
                          : std::nullopt;
      for (SdlCanvas* canvas : {&fast, &sdl}) {
        auto texture = canvas->create_texture(tw, th, TextureAccess::Static);
        ASSERT_TRUE(texture) << texture.error();
        ASSERT_TRUE(canvas->set_texture_blend_mode(*texture, mode));
        ASSERT_TRUE(canvas->update_texture(*texture, bytes, tw * 4));
        ASSERT_TRUE(canvas->set_texture_alpha_mod(*texture, alpha));
        ASSERT_TRUE(canvas->set_clip(clip));
        ASSERT_TRUE(canvas->set_draw_color({static_cast<std::uint8_t>(step), 90, 200, 255}));
        ASSERT_TRUE(canvas->line(0, step % 71, 96, (step * 7) % 71));
        ASSERT_TRUE(canvas->copy_texture(*texture, dst));
        canvas->destroy_texture(*texture);
      }
      ASSERT_EQ(twin.difference(), "") << "texture " << tw << "x" << th << " onto " << dst.x << "," << dst.y << " "
                                       << dst.w << "x" << dst.h << " mode " << mode << " alpha " << int{alpha};
      if (step % 50 == 49) twin.noise(static_cast<unsigned>(step));
    }
    // Direct copies did run in bands.
    EXPECT_GT(banded_rows, 1000);
  }
}

// Textures laid out like a cockpit frame (long runs of opaque texels, soft
// translucent edges, wide transparent windows, rows repeated on the way up)
// stretched three times up, by uneven ratios and down, onto noise with and
// without alpha bytes, in BLEND under 255 and 115 and in ADD, in one piece
// and in uneven bands: every word matches SDL's full copy.
TEST(SurfaceBlitDifferential, RunsOfOpaqueAndClearTexelsMatchSdlWordForWord) {
  const std::vector<SDL_Rect> destinations{{0, 0, 120, 90}, {3, 2, 121, 94}, {5, 7, 77, 50}, {1, 1, 17, 11}};
  for (const Uint32 format : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888}) {
    SCOPED_TRACE(SDL_GetPixelFormatName(format));
    std::mt19937 rng(0xF4A3E + format);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    TwinSurfaces twin(127, 97, format, 3);
    ASSERT_TRUE(twin.ready()) << SDL_GetError();
    int banded_rows = 0;
    SdlCanvas fast(twin.direct.renderer, twin.direct.surface);
    SdlCanvas sdl(twin.plain.renderer);
    const int tw = 40, th = 30;
    std::vector<std::uint32_t> texels;
    for (int y = 0; y < th; ++y) {
      for (int x = 0; x < tw;) {
        const int kind = pick(0, 2), length = pick(1, 15);
        for (int k = 0; k < length && x < tw; ++k, ++x) {
          const std::uint32_t alpha = kind == 0 ? 0u : kind == 1 ? 255u : static_cast<std::uint32_t>(pick(1, 254));
          texels.push_back(alpha << 24 | (static_cast<std::uint32_t>(rng()) & 0xFFFFFFu));
        }
      }
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(texels.data()), texels.size() * 4);
    int step = 0;
    for (const SDL_Rect& dst : destinations) {
      for (const auto& [mode, alpha] : {std::pair{SDL_BLENDMODE_BLEND, 255}, std::pair{SDL_BLENDMODE_BLEND, 115},
                                        std::pair{SDL_BLENDMODE_ADD, 255}}) {
        for (const bool banded : {false, true}) {
          SCOPED_TRACE(::testing::Message()
                       << dst.w << "x" << dst.h << " mode " << mode << " alpha " << alpha << (banded ? " banded" : ""));
          fast.set_row_bands(banded ? uneven_bands(banded_rows) : RowBands{});
          // Every other copy lands on a frame mostly without alpha bytes, as
          // the 3D view's is, its right edge left as noise.
          twin.noise(static_cast<unsigned>(++step));
          if (step % 2 == 0) {
            for (SdlCanvas* canvas : {&fast, &sdl}) {
              ASSERT_TRUE(canvas->set_draw_color({static_cast<std::uint8_t>(step * 40), 90, 200, 0}));
              ASSERT_TRUE(canvas->set_blend_mode(SDL_BLENDMODE_NONE));
              ASSERT_TRUE(canvas->fill_rect({0, 0, 100 + step % 5, 97}));
              ASSERT_TRUE(canvas->set_blend_mode(SDL_BLENDMODE_BLEND));
            }
          }
          for (SdlCanvas* canvas : {&fast, &sdl}) {
            auto texture = canvas->create_texture(tw, th, TextureAccess::Static);
            ASSERT_TRUE(texture) << texture.error();
            ASSERT_TRUE(canvas->set_texture_blend_mode(*texture, mode));
            ASSERT_TRUE(canvas->update_texture(*texture, bytes, tw * 4));
            ASSERT_TRUE(canvas->set_texture_alpha_mod(*texture, static_cast<std::uint8_t>(alpha)));
            ASSERT_TRUE(canvas->copy_texture(*texture, dst));
            canvas->destroy_texture(*texture);
          }
          ASSERT_EQ(twin.difference(), "");
        }
      }
    }
    EXPECT_GT(banded_rows, 500);
  }
}

// Clears in random colours (any alpha) under random clips, and streaming
// textures of random words uploaded and copied in NONE or BLEND, at their
// own size or stretched, whole or partly outside the surface or the clip,
// under alpha modulations: the banded clears, uploads and plain copies give
// SDL's words in both 32-bit formats, and whatever they cannot give goes
// through SDL. The larger surface is past the size from which whole clears
// and copies use streaming stores; its odd width puts rows at every
// alignment.
TEST(SurfaceBlitDifferential, ClearsAndStreamingCopiesMatchSdlWordForWord) {
  struct Size {
    int w, h, steps, banded;
  };
  for (const Size size : {Size{97, 71, 200, 5000}, Size{613, 457, 120, 20000}})
    for (const Uint32 format : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888}) {
      SCOPED_TRACE(SDL_GetPixelFormatName(format));
      SCOPED_TRACE(size.w);
      const int W = size.w, H = size.h;
      std::mt19937 rng(0xC1EA + format);
      TwinSurfaces twin(W, H, format, 5);
      ASSERT_TRUE(twin.ready()) << SDL_GetError();
      int banded_rows = 0;
      SdlCanvas fast(twin.direct.renderer, twin.direct.surface);
      SdlCanvas sdl(twin.plain.renderer);
      fast.set_row_bands(uneven_bands(banded_rows));
      const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
      for (int step = 0; step < size.steps; ++step) {
        SCOPED_TRACE(step);
        const int tw = pick(0, 2) == 0 ? W : pick(1, 60), th = pick(0, 2) == 0 ? H : pick(1, 50);
        std::vector<std::uint32_t> texels(static_cast<std::size_t>(tw) * static_cast<std::size_t>(th));
        const bool opaque = pick(0, 1) == 0;
        for (auto& t : texels) t = opaque ? 0xFF000000u | (rng() & 0xFFFFFFu) : static_cast<std::uint32_t>(rng());
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(texels.data()),
                                                  texels.size() * 4);
        const SDL_BlendMode mode = pick(0, 3) == 0 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE;
        const auto alpha = static_cast<std::uint8_t>(pick(0, 3) == 0 ? pick(0, 255) : 255);
        SDL_Rect dst{pick(0, W - std::min(tw, W)), pick(0, H - std::min(th, H)), tw, th};
        if (pick(0, 4) == 0) dst = {pick(-5, 90), pick(-5, 65), pick(1, 100), pick(1, 75)};
        const std::optional<SDL_Rect> clip =
            pick(0, 3) == 0 ? std::optional<SDL_Rect>(SDL_Rect{pick(0, 40), pick(0, 30), pick(10, 97), pick(10, 71)})
                            : std::nullopt;
        const CanvasColor clear_colour{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                       static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(pick(0, 1) * 255)};
        for (SdlCanvas* canvas : {&fast, &sdl}) {
          ASSERT_TRUE(canvas->set_clip(clip));
          ASSERT_TRUE(canvas->set_draw_color(clear_colour));
          if (step % 3 == 0) { ASSERT_TRUE(canvas->clear()); }
          auto texture = canvas->create_texture(tw, th, TextureAccess::Streaming);
          ASSERT_TRUE(texture) << texture.error();
          ASSERT_TRUE(canvas->set_texture_blend_mode(*texture, mode));
          ASSERT_TRUE(canvas->set_texture_alpha_mod(*texture, alpha));
          ASSERT_TRUE(canvas->update_texture(*texture, bytes, tw * 4));
          ASSERT_TRUE(canvas->set_draw_color({static_cast<std::uint8_t>(step), 90, 200, 255}));
          ASSERT_TRUE(canvas->line(0, step % H, W - 1, (step * 7) % H));
          ASSERT_TRUE(canvas->copy_texture(*texture, dst));
          canvas->destroy_texture(*texture);
        }
        ASSERT_EQ(twin.difference(), "") << "texture " << tw << "x" << th << " onto " << dst.x << "," << dst.y << " "
                                         << dst.w << "x" << dst.h << " mode " << mode << " alpha " << int{alpha};
        if (step % 40 == 39) twin.noise(static_cast<unsigned>(step));
      }
      // Clears, uploads and copies did run in bands.
      EXPECT_GT(banded_rows, size.banded);
    }
}

// An upload that also tells whether every word is opaque: on its own
// bands or through SDL, the texture gets SDL's bytes, and one word short of
// alpha 255 anywhere (either side of a 16-word block, a band's last row,
// the very last word) makes the answer no.
TEST(SurfaceBlitDifferential, UploadSeesWhetherEveryWordIsOpaque) {
  struct Case {
    const char* name;
    int w, h;
    int poison;  // index of the word given alpha 0xFE; -1 for none
  };
  const Case cases[] = {{"all opaque", 97, 71, -1},
                        {"first word", 97, 71, 0},
                        {"end of a block", 97, 71, 15},
                        {"start of a block", 97, 71, 16},
                        {"a middle row", 97, 71, 97 * 35},
                        {"last word", 97, 71, 97 * 71 - 1},
                        {"narrow", 3, 5, 14},
                        {"narrow and opaque", 3, 5, -1}};
  for (const Case& c : cases) {
    for (const bool banded : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, {}", c.name, banded ? "banded" : "one thread"));
      TwinSurfaces twin(c.w, c.h, SDL_PIXELFORMAT_ARGB8888, 3);
      ASSERT_TRUE(twin.ready()) << SDL_GetError();
      int banded_rows = 0;
      SdlCanvas fast(twin.direct.renderer, twin.direct.surface);
      SdlCanvas sdl(twin.plain.renderer);
      if (banded) fast.set_row_bands(uneven_bands(banded_rows));
      std::mt19937 rng(7);
      std::vector<std::uint32_t> texels(static_cast<std::size_t>(c.w) * static_cast<std::size_t>(c.h));
      for (auto& t : texels) t = 0xFF000000u | (rng() & 0xFFFFFFu);
      if (c.poison >= 0) texels[static_cast<std::size_t>(c.poison)] &= 0xFEFFFFFFu;
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(texels.data()),
                                                texels.size() * 4);
      auto fast_texture = fast.create_texture(c.w, c.h, TextureAccess::Streaming);
      auto sdl_texture = sdl.create_texture(c.w, c.h, TextureAccess::Streaming);
      ASSERT_TRUE(fast_texture && sdl_texture);
      const auto seen = fast.update_texture_seeing_opacity(*fast_texture, bytes, c.w * 4);
      ASSERT_TRUE(seen) << seen.error();
      EXPECT_EQ(*seen, c.poison < 0);
      ASSERT_TRUE(sdl.update_texture(*sdl_texture, bytes, c.w * 4));
      for (auto [canvas, texture] : {std::pair{&fast, *fast_texture}, std::pair{&sdl, *sdl_texture}}) {
        ASSERT_TRUE(canvas->set_texture_blend_mode(texture, SDL_BLENDMODE_NONE));
        ASSERT_TRUE(canvas->copy_texture(texture, SDL_Rect{0, 0, c.w, c.h}));
        canvas->destroy_texture(texture);
      }
      EXPECT_EQ(twin.difference(), "");
      if (banded) { EXPECT_GE(banded_rows, c.h); }
    }
  }
  EXPECT_FALSE(all_words_opaque(std::array<std::uint8_t, 8>{255, 255, 255, 255, 0, 0, 0, 254}));
  EXPECT_TRUE(all_words_opaque(std::array<std::uint8_t, 7>{0, 0, 0, 255, 0, 0, 0}));  // no whole second word
}

// A clear within a batch is owed, not written, until something could see
// it: each sequence below runs after a line and a clear, on the direct path
// inside a batch (in uneven bands) and by plain SDL, on identical noise in
// both 32-bit formats and on a window's renderer (which holds the line in
// its queue), and every word matches when the batch ends; a read-back
// inside the batch reads SDL's words, and a present after it shows them.
// The rows the bands were handed tell what was written: a plain copy over
// the whole surface leaves the clear unwritten, anything less writes it,
// and the upload of a plainly copied texture of the surface's size puts its
// words on the surface as well, so its copy right after writes nothing.
TEST(SurfaceBlitDifferential, OwedClearLandsBeforeAnythingSeesIt) {
  constexpr int W = 61, H = 47;
  // What the steps draw with: `full` and `part` are streaming textures of
  // opaque noise in blend mode NONE, the first of the surface's size;
  // `next` is other opaque noise, `translucent` noise of any alpha.
  struct Kit {
    TextureHandle full, part;
    std::span<const std::uint8_t> next, translucent;
  };
  struct Step {
    const char* name;
    void (*draw)(SdlCanvas& canvas, const Kit& kit);
    bool clear_written;
    int rows;  // of banded uploads and copies after the clear
  };
  const Step steps[] = {
      {"partial fill",
       [](SdlCanvas& c, const Kit&) {
         ASSERT_TRUE(c.fill_rect({5, 6, 20, 9}));
       },
       true, 0},
      {"point", [](SdlCanvas& c, const Kit&) { ASSERT_TRUE(c.point(60, 46)); }, true, 0},
      {"queued line",
       [](SdlCanvas& c, const Kit&) {
         ASSERT_TRUE(c.set_draw_color({200, 10, 90, 255}));
         ASSERT_TRUE(c.line(0, 0, 60, 46));
       },
       true, 0},
      {"full opaque copy",
       [](SdlCanvas& c, const Kit& k) {
         ASSERT_TRUE(c.copy_texture(k.full, SDL_Rect{0, 0, W, H}));
       },
       false, H},
      {"full copy, then a fill over it",
       [](SdlCanvas& c, const Kit& k) {
         ASSERT_TRUE(c.copy_texture(k.full, SDL_Rect{0, 0, W, H}));
         ASSERT_TRUE(c.fill_rect({1, 1, 3, 3}));
       },
       false, H},
      {"partial plain copy",
       [](SdlCanvas& c, const Kit& k) {
         ASSERT_TRUE(c.copy_texture(k.part, SDL_Rect{3, 4, 20, 10}));
       },
       true, 10},
      {"full copy, blending",
       [](SdlCanvas& c, const Kit& k) {
         ASSERT_TRUE(c.set_texture_blend_mode(k.full, SDL_BLENDMODE_BLEND));
         ASSERT_TRUE(c.copy_texture(k.full, SDL_Rect{0, 0, W, H}));
       },
       true, 0},
      {"full copy under an alpha modulation",
       [](SdlCanvas& c, const Kit& k) {
         ASSERT_TRUE(c.set_texture_alpha_mod(k.full, 128));
         ASSERT_TRUE(c.copy_texture(k.full, SDL_Rect{0, 0, W, H}));
       },
       true, 0},
      {"full copy under a smaller clip",
       [](SdlCanvas& c, const Kit& k) {
         ASSERT_TRUE(c.set_clip(SDL_Rect{2, 2, 40, 30}));
         ASSERT_TRUE(c.copy_texture(k.full, SDL_Rect{0, 0, W, H}));
         ASSERT_TRUE(c.set_clip(std::nullopt));
       },
       true, 0},
      {"stretched over the whole surface",
       [](SdlCanvas& c, const Kit& k) { ASSERT_TRUE(c.copy_texture(k.part, std::nullopt)); }, true, 0},
      {"clip change alone",
       [](SdlCanvas& c, const Kit&) {
         ASSERT_TRUE(c.set_clip(SDL_Rect{1, 1, 5, 5}));
       },
       true, 0},
      {"second clear in another colour",
       [](SdlCanvas& c, const Kit&) {
         ASSERT_TRUE(c.set_draw_color({1, 2, 3, 0}));
         ASSERT_TRUE(c.clear());
       },
       true, 0},
      {"inner batch ends, then a fill",
       [](SdlCanvas& c, const Kit&) {
         c.begin_batch();
         c.end_batch();
         ASSERT_TRUE(c.fill_rect({50, 40, 20, 20}));
       },
       true, 0},
      {"nothing", [](SdlCanvas&, const Kit&) {}, true, 0},
      {"upload, then its full copy",
       [](SdlCanvas& c, const Kit& k) {
         ASSERT_TRUE(c.update_texture(k.full, k.next, W * 4));
         ASSERT_TRUE(c.copy_texture(k.full, SDL_Rect{0, 0, W, H}));
       },
       false, H},
      {"upload seeing opacity, then its full copy",
       [](SdlCanvas& c, const Kit& k) {
         const auto opaque = c.update_texture_seeing_opacity(k.full, k.next, W * 4);
         ASSERT_TRUE(opaque && *opaque);
         ASSERT_TRUE(c.copy_texture(k.full, SDL_Rect{0, 0, W, H}));
       },
       false, H},
      {"translucent upload, then its blended copy",
       [](SdlCanvas& c, const Kit& k) {
         const auto opaque = c.update_texture_seeing_opacity(k.full, k.translucent, W * 4);
         ASSERT_TRUE(opaque && !*opaque);
         ASSERT_TRUE(c.set_texture_blend_mode(k.full, SDL_BLENDMODE_BLEND));
         ASSERT_TRUE(c.copy_texture(k.full, SDL_Rect{0, 0, W, H}));
       },
       true, H},
      {"upload, then a fill, then its full copy",
       [](SdlCanvas& c, const Kit& k) {
         ASSERT_TRUE(c.update_texture(k.full, k.next, W * 4));
         ASSERT_TRUE(c.fill_rect({50, 40, 20, 20}));
         ASSERT_TRUE(c.copy_texture(k.full, SDL_Rect{0, 0, W, H}));
       },
       true, 2 * H},
      {"upload, then its copy under a smaller clip",
       [](SdlCanvas& c, const Kit& k) {
         ASSERT_TRUE(c.update_texture(k.full, k.next, W * 4));
         ASSERT_TRUE(c.set_clip(SDL_Rect{2, 2, 40, 30}));
         ASSERT_TRUE(c.copy_texture(k.full, SDL_Rect{0, 0, W, H}));
         ASSERT_TRUE(c.set_clip(std::nullopt));
       },
       true, H},
      {"upload, then another texture's copy",
       [](SdlCanvas& c, const Kit& k) {
         ASSERT_TRUE(c.update_texture(k.full, k.next, W * 4));
         ASSERT_TRUE(c.copy_texture(k.part, SDL_Rect{3, 4, 20, 10}));
       },
       true, H + 10},
      {"upload, then a read-back",
       [](SdlCanvas& c, const Kit& k) {
         ASSERT_TRUE(c.update_texture(k.full, k.next, W * 4));
         std::uint32_t word = 0;
         ASSERT_TRUE(c.read_pixels({0, 0, 1, 1}, {&word, 1}));
       },
       true, H},
      {"upload, then nothing", [](SdlCanvas& c, const Kit& k) { ASSERT_TRUE(c.update_texture(k.full, k.next, W * 4)); },
       true, H},
      {"upload of a texture set to blend, then its plain copy",
       [](SdlCanvas& c, const Kit& k) {
         ASSERT_TRUE(c.set_texture_blend_mode(k.full, SDL_BLENDMODE_BLEND));
         ASSERT_TRUE(c.update_texture(k.full, k.next, W * 4));
         ASSERT_TRUE(c.set_texture_blend_mode(k.full, SDL_BLENDMODE_NONE));
         ASSERT_TRUE(c.copy_texture(k.full, SDL_Rect{0, 0, W, H}));
       },
       false, 2 * H},
      {"upload, then an upload set to blend, then the plain copy",
       [](SdlCanvas& c, const Kit& k) {
         ASSERT_TRUE(c.update_texture(k.full, k.next, W * 4));
         ASSERT_TRUE(c.set_texture_blend_mode(k.full, SDL_BLENDMODE_BLEND));
         ASSERT_TRUE(c.update_texture(k.full, k.translucent, W * 4));
         ASSERT_TRUE(c.set_texture_blend_mode(k.full, SDL_BLENDMODE_NONE));
         ASSERT_TRUE(c.copy_texture(k.full, SDL_Rect{0, 0, W, H}));
       },
       false, 3 * H},
      {"two uploads, then the copy",
       [](SdlCanvas& c, const Kit& k) {
         ASSERT_TRUE(c.update_texture(k.full, k.translucent, W * 4));
         ASSERT_TRUE(c.update_texture(k.full, k.next, W * 4));
         ASSERT_TRUE(c.copy_texture(k.full, SDL_Rect{0, 0, W, H}));
       },
       false, 2 * H},
  };
  SDL_Window* window = nullptr;
  const auto close_window = [&] {
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  };
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  window = SDL_CreateWindow("owed clear", 0, 0, W, H, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  const Uint32 window_format = SDL_GetWindowPixelFormat(window);
  std::mt19937 rng(3);
  std::vector<std::uint32_t> texels(static_cast<std::size_t>(W) * H * 3);
  for (std::size_t i = 0; i < texels.size(); ++i) {
    texels[i] = i < texels.size() / 3 * 2 ? 0xFF000000u | (rng() & 0xFFFFFFu) : static_cast<std::uint32_t>(rng());
  }
  const std::span<const std::uint8_t> all(reinterpret_cast<const std::uint8_t*>(texels.data()), texels.size() * 4);
  const std::size_t picture = static_cast<std::size_t>(W) * H * 4;
  const std::pair<Uint32, bool> targets[] = {
      {SDL_PIXELFORMAT_ARGB8888, false}, {SDL_PIXELFORMAT_XRGB8888, false}, {window_format, true}};
  for (const auto& [format, on_window] : targets)
    for (const Step& step : steps)
      for (const bool read_inside : {false, true}) {
        SCOPED_TRACE(fmt::format("{}, {}{}{}", step.name, SDL_GetPixelFormatName(format), on_window ? " window" : "",
                                 read_inside ? ", read back inside the batch" : ""));
        // The window's renderer is made afresh, so every case starts from
        // an empty queue.
        SurfaceRenderer direct(W, H, format), plain(W, H, format);
        ASSERT_TRUE(direct.renderer != nullptr && plain.renderer != nullptr) << SDL_GetError();
        SDL_Renderer* fast_renderer = direct.renderer;
        SDL_Surface* fast_surface = direct.surface;
        std::unique_ptr<SDL_Renderer, void (*)(SDL_Renderer*)> window_renderer(nullptr, SDL_DestroyRenderer);
        if (on_window) {
          window_renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
          ASSERT_NE(window_renderer, nullptr) << SDL_GetError();
          fast_renderer = window_renderer.get();
          fast_surface = SDL_GetWindowSurface(window);
          ASSERT_NE(fast_surface, nullptr) << SDL_GetError();
        }
        std::mt19937 noise(9);
        fill_noise(fast_surface, noise);
        noise.seed(9);
        fill_noise(plain.surface, noise);
        int banded_rows = 0;
        SdlCanvas fast = on_window ? SdlCanvas(fast_renderer) : SdlCanvas(fast_renderer, fast_surface);
        SdlCanvas sdl(plain.renderer);
        ASSERT_TRUE(fast.draws_directly());
        fast.set_row_bands(uneven_bands(banded_rows));
        std::vector<std::uint32_t> read[2];
        TextureHandle fulls[2]{}, parts[2]{};
        int fast_rows = 0;
        SdlCanvas* canvases[] = {&fast, &sdl};
        for (int i = 0; i < 2; ++i) {
          SdlCanvas* canvas = canvases[i];
          auto full = canvas->create_texture(W, H, TextureAccess::Streaming);
          auto part = canvas->create_texture(20, 10, TextureAccess::Streaming);
          ASSERT_TRUE(full && part) << SDL_GetError();
          fulls[i] = *full;
          parts[i] = *part;
          ASSERT_TRUE(canvas->update_texture(*full, all.first(picture), W * 4));
          ASSERT_TRUE(canvas->update_texture(*part, all.first(picture), W * 4));
          for (const TextureHandle t : {*full, *part}) {
            ASSERT_TRUE(canvas->set_texture_blend_mode(t, SDL_BLENDMODE_NONE));
          }
          const Kit kit{*full, *part, all.subspan(picture, picture), all.subspan(2 * picture, picture)};
          // The uploads before the clear are not counted.
          banded_rows = 0;
          canvas->begin_batch();
          // Held in a batching renderer's queue when the clear comes, which
          // must cover it.
          ASSERT_TRUE(canvas->set_draw_color({250, 250, 0, 255}));
          ASSERT_TRUE(canvas->line(0, H - 1, W - 1, 0));
          ASSERT_TRUE(canvas->set_draw_color({40, 90, 160, 255}));
          ASSERT_TRUE(canvas->clear());
          step.draw(*canvas, kit);
          if (read_inside) {
            read[i].assign(static_cast<std::size_t>(W) * H, 0);
            ASSERT_TRUE(canvas->read_pixels({0, 0, W, H}, read[i]));
          }
          canvas->end_batch();
          if (i == 0) fast_rows = banded_rows;
        }
        EXPECT_EQ(first_difference(read[0], read[1], W), "");
        EXPECT_EQ(fast_rows, (step.clear_written ? H : 0) + step.rows);
        SDL_RenderPresent(fast_renderer);
        SDL_RenderPresent(plain.renderer);
        EXPECT_EQ(first_difference(words(fast_renderer, fast_surface), words(plain.renderer, plain.surface), W), "");
        // Each texture holds what was uploaded into it last, whatever the
        // surface was given on the way: copied plainly outside the batch,
        // both show the same words.
        for (int i = 0; i < 2; ++i) {
          ASSERT_TRUE(canvases[i]->set_texture_blend_mode(fulls[i], SDL_BLENDMODE_NONE));
          ASSERT_TRUE(canvases[i]->set_texture_alpha_mod(fulls[i], 255));
          ASSERT_TRUE(canvases[i]->copy_texture(fulls[i], SDL_Rect{0, 0, W, H}));
          canvases[i]->destroy_texture(fulls[i]);
          canvases[i]->destroy_texture(parts[i]);
        }
        EXPECT_EQ(first_difference(words(fast_renderer, fast_surface), words(plain.renderer, plain.surface), W), "")
            << "the textures";
      }
  close_window();
}

// Outside a batch a clear lands at once, and the read-back within a batch
// comes after the clear even when nothing else was drawn.
TEST(SurfaceBlitDifferential, ClearOutsideABatchLandsAtOnce) {
  for (const bool banded : {false, true}) {
    SCOPED_TRACE(banded ? "banded" : "one thread");
    TwinSurfaces twin(13, 9, SDL_PIXELFORMAT_ARGB8888, 4);
    ASSERT_TRUE(twin.ready()) << SDL_GetError();
    int banded_rows = 0;
    SdlCanvas fast(twin.direct.renderer, twin.direct.surface);
    if (banded) fast.set_row_bands(uneven_bands(banded_rows));
    ASSERT_TRUE(fast.set_draw_color({7, 8, 9, 255}));
    ASSERT_TRUE(fast.clear());
    // The surface itself, not a read through the canvas.
    const std::vector<std::uint32_t> words_now = words(twin.direct.renderer, twin.direct.surface);
    EXPECT_TRUE(std::all_of(words_now.begin(), words_now.end(), [](std::uint32_t w) { return w == 0xFF070809u; }));
    fast.begin_batch();
    ASSERT_TRUE(fast.set_draw_color({70, 80, 90, 255}));
    ASSERT_TRUE(fast.clear());
    std::uint32_t word = 0;
    ASSERT_TRUE(fast.read_pixels({12, 8, 1, 1}, {&word, 1}));
    EXPECT_EQ(word, 0xFF46505Au);
    fast.end_batch();
  }
}

}  // namespace
}  // namespace tavu::ui2d
