#pragma once
// Mesa llvmpipe through EGL's surfaceless platform and a GLES2 context
// rendering into an offscreen framebuffer with a depth buffer.

#include <cstdint>
#include <string>
#include <vector>

namespace tavu::bench {

struct GlVertex {
  float x, y, z, w;  // clip space
  std::uint8_t r, g, b, a;
};

class LlvmpipeReference {
 public:
  // Empty error text on success.
  std::string open(int width, int height);
  ~LlvmpipeReference();
  // Clears colour and depth, draws the triangles with a depth test, waits for the result.
  void draw(const std::vector<GlVertex>& vertices);
  std::string renderer_name() const { return renderer_; }

 private:
  void* display_ = nullptr;
  void* context_ = nullptr;
  unsigned program_ = 0, framebuffer_ = 0, colour_ = 0, depth_ = 0, buffer_ = 0;
  int width_ = 0, height_ = 0;
  std::string renderer_;
};

}  // namespace tavu::bench
