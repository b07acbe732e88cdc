#pragma once
// SDL's software renderer on a memory surface, blend mode BLEND as the shell
// sets it, behind the 2D drawing seam (fills and points written straight into
// the surface, as on the shell's software window); pixels read back as
// ARGB8888 words.

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "client/ui2d/canvas.h"
#include "client/ui2d/screen.h"

namespace tavu::testing_canvas {

class SoftwareCanvas {
 public:
  SoftwareCanvas(int width, int height) : width_(width), height_(height) {
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface_ == nullptr) throw std::runtime_error(SDL_GetError());
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    if (renderer_ == nullptr) throw std::runtime_error(SDL_GetError());
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    canvas_ = std::make_unique<ui2d::SdlCanvas>(renderer_, surface_);
  }
  SoftwareCanvas(const SoftwareCanvas&) = delete;
  SoftwareCanvas& operator=(const SoftwareCanvas&) = delete;
  ~SoftwareCanvas() {
    SDL_DestroyRenderer(renderer_);
    SDL_FreeSurface(surface_);
  }

  ui2d::SdlCanvas& canvas() { return *canvas_; }
  SDL_Renderer* renderer() { return renderer_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Opaque black, as a frame starts.
  void clear_black() {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }

  std::vector<std::uint32_t> pixels() {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), width_ * 4);
    return out;
  }
  std::uint32_t at(int x, int y) {
    std::uint32_t word = 0;
    const SDL_Rect r{x, y, 1, 1};
    SDL_RenderReadPixels(renderer_, &r, SDL_PIXELFORMAT_ARGB8888, &word, 4);
    return word;
  }

 private:
  int width_;
  int height_;
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<ui2d::SdlCanvas> canvas_;
};

// A canvas the size of a screen layout.
inline std::unique_ptr<SoftwareCanvas> canvas_for(ui2d::Screen screen) {
  return std::make_unique<SoftwareCanvas>(screen.width(), screen.height());
}

}  // namespace tavu::testing_canvas
