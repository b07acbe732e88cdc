#include "assets/builtin/content_overlays.h"

#include <fmt/format.h>

#include "assets/builtin/content_image.h"
#include "assets/builtin/content_math.h"

namespace tavu::assets::builtin {
namespace {

constexpr int kW = 640;
constexpr int kH = 480;

struct Palette {
  Rgba frame, frame_dark, panel, wing, wing_rib, gauge_face, gauge_rim, needle;
};

constexpr Palette kTypeA{{92, 74, 52, 255},    {58, 46, 34, 255}, {70, 54, 38, 255},   {190, 176, 134, 255},
                         {160, 146, 108, 255}, {22, 22, 20, 255}, {150, 130, 90, 255}, {230, 226, 210, 255}};
constexpr Palette kTypeB{{84, 90, 96, 255},    {50, 54, 58, 255}, {62, 66, 70, 255},    {132, 144, 126, 255},
                         {110, 122, 104, 255}, {18, 20, 22, 255}, {170, 172, 176, 255}, {240, 236, 200, 255}};

void gauge(RgbaCanvas& c, const Palette& p, double cx, double cy, double r, double needle_turn) {
  c.fill_circle(cx, cy, r, p.gauge_rim);
  c.fill_circle(cx, cy, r - 3.0, p.gauge_face);
  for (int k = 0; k < 12; ++k) {
    const double a = 2.0 * kPi * k / 12.0;
    c.fill_line({cx + det_sin(a) * (r - 8.0), cy - det_cos(a) * (r - 8.0)},
                {cx + det_sin(a) * (r - 4.0), cy - det_cos(a) * (r - 4.0)}, 1.5, p.needle);
  }
  c.fill_line({cx, cy}, {cx + det_sin(needle_turn) * (r - 7.0), cy - det_cos(needle_turn) * (r - 7.0)}, 2.0, p.needle);
}

// Forward view: the coaming and instrument panel below, the windscreen
// frame, and for the biplane the upper wing's trailing edge above.
RgbaCanvas forward(const Palette& p, bool biplane) {
  RgbaCanvas c(kW, kH);
  // Instrument panel with a curved top edge.
  std::vector<Point2> panel;
  panel.push_back({0, kH});
  for (int k = 0; k <= 32; ++k) {
    const double x = kW * k / 32.0;
    const double t = (x - kW / 2.0) / (kW / 2.0);
    panel.push_back({x, 350.0 + 40.0 * t * t});
  }
  panel.push_back({kW, kH});
  c.fill_polygon(panel, p.panel);
  c.fill_rect(0, 466, kW, 14, p.frame_dark);
  gauge(c, p, 200, 420, 34, 0.8);
  gauge(c, p, 320, 410, 42, 2.3);
  gauge(c, p, 440, 420, 34, 4.1);
  gauge(c, p, 120, 440, 22, 1.2);
  gauge(c, p, 520, 440, 22, 5.0);
  // Windscreen frame: two posts rising from the coaming.
  c.fill_line({250, 352}, {270, 250}, 8, p.frame);
  c.fill_line({390, 352}, {370, 250}, 8, p.frame);
  c.fill_line({270, 250}, {370, 250}, 5, p.frame);
  // Upper wing (or parasol wing) across the top, with its ribs.
  const int wing_bottom = biplane ? 70 : 56;
  c.fill_rect(0, 0, kW, wing_bottom, p.wing);
  for (int x = 20; x < kW; x += 48) c.fill_rect(x, 0, 3, wing_bottom, p.wing_rib);
  c.fill_rect(0, wing_bottom - 4, kW, 4, p.frame_dark);
  // Cabane struts from the wing down to the fuselage.
  c.fill_line({150, static_cast<double>(wing_bottom)}, {110, 360}, 9, p.frame_dark);
  c.fill_line({490, static_cast<double>(wing_bottom)}, {530, 360}, 9, p.frame_dark);
  return c;
}

// Side view: the cockpit rim along the bottom, the wing struts and a strip
// of the wing root; mirrored for the right side.
RgbaCanvas side(const Palette& p, bool biplane, bool right) {
  RgbaCanvas c(kW, kH);
  auto mx = [right](double x) { return right ? kW - x : x; };
  std::vector<Point2> rim;
  rim.push_back({mx(0), kH});
  for (int k = 0; k <= 20; ++k) {
    const double x = kW * k / 20.0;
    const double t = x / kW;
    rim.push_back({mx(x), 380.0 - 50.0 * t + 30.0 * t * t});
  }
  rim.push_back({mx(kW), kH});
  c.fill_polygon(rim, p.frame);
  c.fill_line({mx(0), 384}, {mx(kW), 364}, 6, p.frame_dark);
  // Wing roots at the top, and the interplane struts.
  c.fill_polygon(std::vector<Point2>{{mx(0), 0}, {mx(kW), 0}, {mx(kW), 40}, {mx(0), 90}}, p.wing);
  if (biplane) {
    c.fill_line({mx(380), 60}, {mx(420), kH}, 10, p.frame_dark);
    c.fill_line({mx(520), 48}, {mx(560), kH}, 10, p.frame_dark);
    c.fill_line({mx(390), 80}, {mx(550), 440}, 3, p.frame_dark);
  } else {
    c.fill_line({mx(80), 90}, {mx(0), 330}, 10, p.frame_dark);
  }
  return c;
}

// Rear-down view: the fuselage deck and tail in the middle, looking back
// past the seat.
RgbaCanvas rear_down(const Palette& p) {
  RgbaCanvas c(kW, kH);
  c.fill_polygon(std::vector<Point2>{{240, kH}, {300, 120}, {340, 120}, {400, kH}}, p.frame);
  c.fill_polygon(std::vector<Point2>{{200, 150}, {440, 150}, {420, 110}, {220, 110}}, p.wing);
  c.fill_rect(316, 40, 8, 80, p.frame_dark);
  // The seat back and the cockpit edge framing the lower view.
  c.fill_rect(0, 440, kW, 40, p.frame_dark);
  c.fill_polygon(std::vector<Point2>{{0, 300}, {60, 440}, {0, 440}}, p.frame);
  c.fill_polygon(std::vector<Point2>{{kW, 300}, {kW - 60, 440}, {kW, 440}}, p.frame);
  return c;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> build_overlay_files() {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
  for (const bool type_a : {true, false}) {
    const Palette& p = type_a ? kTypeA : kTypeB;
    const std::string dir = fmt::format("assets/aircraft/{}/view_overlay_", type_a ? "type_a" : "type_b");
    out.emplace_back(dir + "forward.png", encode_png(forward(p, type_a)));
    out.emplace_back(dir + "left.png", encode_png(side(p, type_a, false)));
    out.emplace_back(dir + "right.png", encode_png(side(p, type_a, true)));
    out.emplace_back(dir + "rear_down.png", encode_png(rear_down(p)));
  }
  return out;
}

}  // namespace tavu::assets::builtin
