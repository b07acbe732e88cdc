#include "assets/builtin/content_meshes.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "assets/builtin/content_math.h"

namespace tavu::assets::builtin {
namespace {

struct Vec {
  double a = 0, b = 0, c = 0;  // right, up, forward
};

struct Material {
  std::string name;
  double r, g, b;
};

// Builds one OBJ text: vertices and faces grouped by material.
class ObjWriter {
 public:
  explicit ObjWriter(std::string title) { text_ = fmt::format("# {}\n", title); }

  void use(const std::string& material) {
    flush_faces();
    material_ = material;
  }
  int vertex(Vec v) {
    vertices_ += fmt::format("v {} {} {}\n", num(v.a), num(v.b), num(v.c));
    return ++count_;
  }
  void face(std::initializer_list<int> ids) {
    std::string f = "f";
    for (int id : ids) f += fmt::format(" {}", id);
    faces_ += f + "\n";
  }
  // An axis-aligned box.
  void box(Vec lo, Vec hi) {
    const int v0 = vertex({lo.a, lo.b, lo.c});
    const int v1 = vertex({hi.a, lo.b, lo.c});
    const int v2 = vertex({hi.a, hi.b, lo.c});
    const int v3 = vertex({lo.a, hi.b, lo.c});
    const int v4 = vertex({lo.a, lo.b, hi.c});
    const int v5 = vertex({hi.a, lo.b, hi.c});
    const int v6 = vertex({hi.a, hi.b, hi.c});
    const int v7 = vertex({lo.a, hi.b, hi.c});
    face({v0, v3, v2, v1});  // back
    face({v4, v5, v6, v7});  // front
    face({v0, v1, v5, v4});  // bottom
    face({v3, v7, v6, v2});  // top
    face({v0, v4, v7, v3});  // left
    face({v1, v2, v6, v5});  // right
  }
  // A tapered section between two rectangles across the forward axis:
  // (half width, bottom, top) at c0 and at c1.
  void loft(double c0, double hw0, double b0, double t0, double c1, double hw1, double b1, double t1) {
    const int r0 = vertex({-hw0, b0, c0}), r1 = vertex({hw0, b0, c0}), r2 = vertex({hw0, t0, c0}),
              r3 = vertex({-hw0, t0, c0});
    const int f0 = vertex({-hw1, b1, c1}), f1 = vertex({hw1, b1, c1}), f2 = vertex({hw1, t1, c1}),
              f3 = vertex({-hw1, t1, c1});
    face({r0, r3, r2, r1});
    face({f0, f1, f2, f3});
    face({r0, r1, f1, f0});
    face({r3, f3, f2, r2});
    face({r0, f0, f3, r3});
    face({r1, r2, f2, f1});
  }
  // A flat polygon in the ground plane (shadows).
  void flat(std::initializer_list<std::pair<double, double>> ac) {
    std::vector<int> ids;
    for (const auto& [a, c] : ac) ids.push_back(vertex({a, 0.0, c}));
    std::string f = "f";
    for (int id : ids) f += fmt::format(" {}", id);
    faces_ += f + "\n";
  }
  // A disc of `sides` corners facing along the right axis (wheels).
  void wheel(double a, double b, double c, double radius, double half_width) {
    constexpr int sides = 8;
    int left[sides], right[sides];
    for (int k = 0; k < sides; ++k) {
      const double ang = 2.0 * kPi * k / sides;
      const double db = radius * det_cos(ang), dc = radius * det_sin(ang);
      left[k] = vertex({a - half_width, b + db, c + dc});
      right[k] = vertex({a + half_width, b + db, c + dc});
    }
    std::string fl = "f", fr = "f";
    for (int k = 0; k < sides; ++k) {
      fl += fmt::format(" {}", left[sides - 1 - k]);
      fr += fmt::format(" {}", right[k]);
      face({left[k], left[(k + 1) % sides], right[(k + 1) % sides], right[k]});
    }
    faces_ += fl + "\n" + fr + "\n";
  }

  std::string finish(const std::string& mtllib) {
    flush_faces();
    return text_.substr(0, text_.find('\n') + 1) + fmt::format("mtllib {}\n", mtllib) + vertices_ + body_;
  }

 private:
  // Whole numbers print plainly; others with at most two decimals.
  static std::string num(double v) {
    const double r = std::round(v * 100.0) / 100.0;
    if (r == std::floor(r)) return fmt::format("{}", static_cast<long long>(r));
    return fmt::format("{:.2f}", r);
  }
  void flush_faces() {
    if (!faces_.empty()) body_ += fmt::format("usemtl {}\n", material_) + faces_;
    faces_.clear();
  }
  std::string text_, vertices_, body_, faces_, material_;
  int count_ = 0;
};

std::string mtl_text(const std::string& title, const std::vector<Material>& materials) {
  std::string out = fmt::format("# {}\n", title);
  for (const Material& m : materials) {
    out +=
        fmt::format("newmtl {}\nKa 0 0 0\nKd {:.3f} {:.3f} {:.3f}\nKs 0 0 0\nd 1\nillum 1\n\n", m.name, m.r, m.g, m.b);
  }
  return out;
}

// Aircraft extents in OBJ units: span 584 (right), height 224 (up, wheels at
// -90, top wing at 134), length 454 (forward, tail at -254, spinner at 200).
struct AircraftStyle {
  bool biplane;
  double stagger;  // forward offset of the top wing over the lower one
  std::vector<Material> materials;
};

void aircraft_body(ObjWriter& w, const AircraftStyle& s, bool detailed) {
  // Fuselage: tail post, rear section to the cockpit, engine section.
  w.use("fuselage");
  w.loft(-254, 4, 8, 26, -60, 26, -22, 36);
  w.loft(-60, 26, -22, 36, 150, 30, -26, 38);
  w.use("cowling");
  w.loft(150, 30, -26, 38, 196, 24, -18, 30);
  // Upper wing (on the biplane) or parasol wing, with the cabane struts.
  w.use("wings");
  w.box({-292, 128, -30 + s.stagger}, {292, 133.5, 42 + s.stagger});
  if (s.biplane) { w.box({-270, -22, -34}, {270, -16, 34}); }
  // Tailplane and fin.
  w.box({-95, 16, -254}, {95, 20, -205});
  w.use("fuselage");
  const int f0 = w.vertex({0, 26, -254}), f1 = w.vertex({0, 92, -250}), f2 = w.vertex({0, 92, -232}),
            f3 = w.vertex({0, 30, -200});
  w.face({f0, f1, f2, f3});
  w.face({f3, f2, f1, f0});
  // Markings: a roundel-coloured band on the top wing tips.
  w.use("marking");
  w.box({-262, 133.5, -10 + s.stagger}, {-212, 134, 30 + s.stagger});
  w.box({212, 133.5, -10 + s.stagger}, {262, 134, 30 + s.stagger});
  // Struts: cabane struts to the top wing and, on the biplane, the bays.
  w.use("struts");
  for (double a : {-22.0, 22.0}) w.box({a - 2, 36, 0 + s.stagger}, {a + 2, 128, 6 + s.stagger});
  if (s.biplane && detailed) {
    for (double a : {-200.0, 200.0}) {
      w.box({a - 2, -16, -2}, {a + 2, 128, 4});
      w.box({a - 2, -16, 24}, {a + 2, 128, 30});
    }
  }
  // Landing gear: legs and wheels.
  w.box({-50, -72, 90}, {-46, -22, 96});
  w.box({46, -72, 90}, {50, -22, 96});
  w.use("tyres");
  if (detailed) {
    w.wheel(-55, -70, 93, 20, 5);
    w.wheel(55, -70, 93, 20, 5);
  } else {
    w.box({-60, -90, 73}, {-50, -50, 113});
    w.box({50, -90, 73}, {60, -50, 113});
  }
  // Propeller: two blades in front of the spinner.
  w.use("propeller");
  w.box({-6, -78, 196}, {6, 98, 200});
  if (detailed) {
    w.use("cowling");
    w.loft(196, 10, 0, 20, 200, 4, 6, 14);
    // The pilot's head rest and windscreen frame.
    w.use("struts");
    w.box({-12, 38, -70}, {12, 48, -40});
    w.box({-18, 38, -20}, {18, 52, -16});
  }
}

std::string aircraft_shadow_obj() {
  // The ground outline of both aircraft types: wings, fuselage and tailplane.
  ObjWriter w("aircraft ground shadow");
  w.use("shadow");
  w.flat({{-292, -34}, {292, -34}, {292, 42}, {-292, 42}});
  w.flat({{-26, -205}, {26, -205}, {30, 150}, {24, 200}, {-24, 200}, {-30, 150}});
  w.flat({{-95, -254}, {95, -254}, {95, -205}, {-95, -205}});
  return w.finish("mesh_shadow.mtl");
}

// Hangar half in OBJ units: 640 wide (right), 700 high, 1240 deep, the door
// on the forward face. The two halves differ in the side that carries the
// window band.
std::string hangar_obj(const std::string& title, const std::string& mtllib, double window_side) {
  ObjWriter w(title);
  // Walls stand just inside the roof's eaves, which give the full width.
  const double roof = 320, hw = 312, depth = 620, eave = 450, ridge = 700;
  w.use("walls");
  // Side walls and back wall.
  w.box({-hw, 0, -depth}, {-hw + 8, eave, depth});
  w.box({hw - 8, 0, -depth}, {hw, eave, depth});
  w.box({-hw, 0, -depth}, {hw, eave, -depth + 8});
  // Front wall around the door opening, and the gable ends.
  const double door = 230;
  w.box({-hw, 0, depth - 8}, {-door, eave, depth});
  w.box({door, 0, depth - 8}, {hw, eave, depth});
  w.box({-door, 380, depth - 8}, {door, eave, depth});
  for (double c : {-depth, depth}) {
    const int g0 = w.vertex({-hw, eave, c}), g1 = w.vertex({hw, eave, c}), g2 = w.vertex({0, ridge, c});
    w.face({g0, g1, g2});
    w.face({g2, g1, g0});
  }
  w.use("doors");
  w.box({-door, 0, depth - 20}, {door, 380, depth - 14});
  w.use("roof");
  {
    const int l0 = w.vertex({-roof, eave - 6, -depth}), l1 = w.vertex({0, ridge, -depth}),
              l2 = w.vertex({0, ridge, depth}), l3 = w.vertex({-roof, eave - 6, depth});
    w.face({l0, l3, l2, l1});
    const int r0 = w.vertex({roof, eave - 6, -depth}), r1 = w.vertex({0, ridge, -depth}),
              r2 = w.vertex({0, ridge, depth}), r3 = w.vertex({roof, eave - 6, depth});
    w.face({r0, r1, r2, r3});
  }
  w.use("trim");
  const double a = window_side * hw;
  w.box({std::min(a, a + window_side), 300, -500}, {std::max(a, a + window_side), 340, 500});
  return w.finish(mtllib);
}

std::string hangar_shadow_obj(const std::string& title, const std::string& mtllib, double split) {
  ObjWriter w(title);
  w.use("shadow");
  w.flat({{-320, -620}, {split, -620}, {split, 620}, {-320, 620}});
  w.flat({{split, -620}, {320, -620}, {320, 620}, {split, 620}});
  return w.finish(mtllib);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> build_mesh_files() {
  std::vector<std::pair<std::string, std::string>> out;
  const AircraftStyle styles[] = {
      {true,
       8.0,
       {{"cowling", 0.16, 0.16, 0.15},
        {"fuselage", 0.36, 0.39, 0.22},
        {"marking", 0.75, 0.12, 0.12},
        {"propeller", 0.42, 0.27, 0.13},
        {"struts", 0.30, 0.24, 0.16},
        {"tyres", 0.10, 0.10, 0.10},
        {"wings", 0.74, 0.69, 0.52}}},
      {false,
       0.0,
       {{"cowling", 0.55, 0.55, 0.52},
        {"fuselage", 0.44, 0.49, 0.55},
        {"marking", 0.92, 0.90, 0.85},
        {"propeller", 0.38, 0.24, 0.12},
        {"struts", 0.22, 0.22, 0.24},
        {"tyres", 0.08, 0.08, 0.08},
        {"wings", 0.52, 0.57, 0.50}}},
  };
  const char* types[] = {"type_a", "type_b"};
  for (int t = 0; t < 2; ++t) {
    const std::string dir = fmt::format("assets/aircraft/{}/", types[t]);
    const std::string near_name = fmt::format("aircraft_{}_mesh_near", types[t]);
    const std::string small_name = fmt::format("aircraft_{}_mesh_near_small", types[t]);
    for (const bool detailed : {true, false}) {
      const std::string& name = detailed ? near_name : small_name;
      ObjWriter w(fmt::format("aircraft {} {} mesh", types[t], detailed ? "near" : "mid"));
      aircraft_body(w, styles[t], detailed);
      out.emplace_back(dir + name + ".obj", w.finish(name + ".mtl"));
      out.emplace_back(dir + name + ".mtl", mtl_text(fmt::format("{} materials", name), styles[t].materials));
    }
    out.emplace_back(dir + "mesh_shadow.obj", aircraft_shadow_obj());
    out.emplace_back(dir + "mesh_shadow.mtl",
                     mtl_text(fmt::format("aircraft {} shadow material", types[t]), {{"shadow", 0.05, 0.06, 0.05}}));
  }
  // The two hangar halves share their materials, and so do their shadows.
  const std::string hangar_mtl = mtl_text("airfield hangar materials", {{"doors", 0.30, 0.22, 0.14},
                                                                        {"roof", 0.32, 0.30, 0.28},
                                                                        {"trim", 0.18, 0.20, 0.22},
                                                                        {"walls", 0.56, 0.50, 0.40}});
  const std::string shadow_mtl = mtl_text("airfield hangar shadow material", {{"shadow", 0.05, 0.06, 0.05}});
  for (const char* half : {"a", "b"}) {
    const bool a = half[0] == 'a';
    const std::string base = fmt::format("assets/world/airfield_structure_{}", half);
    const std::string file = fmt::format("airfield_structure_{}", half);
    out.emplace_back(base + ".obj",
                     hangar_obj(fmt::format("airfield hangar half {}", half), file + ".mtl", a ? -1.0 : 1.0));
    out.emplace_back(base + ".mtl", hangar_mtl);
    out.emplace_back(base + "_shadow.obj", hangar_shadow_obj(fmt::format("airfield hangar half {} shadow", half),
                                                             file + "_shadow.mtl", a ? -40.0 : 40.0));
    out.emplace_back(base + "_shadow.mtl", shadow_mtl);
  }
  return out;
}

}  // namespace tavu::assets::builtin
