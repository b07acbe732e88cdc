#include "assets/builtin/content_terrain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "assets/builtin/builtin_world_layout.h"
#include "assets/builtin/content_math.h"
#include "assets/default_sky_colours.h"

namespace tavu::assets::builtin {
namespace {

constexpr int W = static_cast<int>(kGridWidth);
constexpr int H = static_cast<int>(kGridHeight);

// River counts: 60 narrow streams and 143 rivers, 6353 centre-line points.
constexpr int kStreams = 60;
constexpr int kRivers = 143;
constexpr int kRiverPoints = 6353;
constexpr int kMinPoints = 2;
constexpr int kMaxPoints = 165;
constexpr std::int32_t kStreamWidthMm = 250000;
constexpr std::int32_t kRiverWidthMm = 400000;

std::size_t idx(int i, int j) { return static_cast<std::size_t>(j) * W + static_cast<std::size_t>(i); }

std::int32_t sample_x_mm(int i) { return i * kCellSizeMm - kWorldXBiasMm; }
std::int32_t sample_y_mm(int j) { return j * kCellSizeMm - kWorldYBiasMm; }

// How far (mm) a world point lies outside an airfield's levelled area; 0 inside.
double airfield_distance_mm(double x, double y, const BuiltinField& f) {
  const double dx = std::fabs(x - f.center_x_mm) - 450000.0;
  const double dy = std::fabs(y - f.center_y_mm) - 300000.0;
  const double ox = std::max(dx, 0.0);
  const double oy = std::max(dy, 0.0);
  return std::sqrt(ox * ox + oy * oy);
}

bool near_airfield(double x, double y, double margin_mm) {
  for (const BuiltinField& f : kBuiltinFields)
    if (airfield_distance_mm(x, y, f) <= margin_mm) return true;
  return false;
}

bool in_airfield_pad(double x, double y) {
  for (const BuiltinField& f : kBuiltinFields) {
    if (std::fabs(x - f.center_x_mm) <= kFieldPadXMm / 2 + kCellSizeMm &&
        std::fabs(y - f.center_y_mm) <= kFieldPadYMm / 2 + kCellSizeMm)
      return true;
  }
  return false;
}

// Raw heights in mm: broad hills, finer undulation, a gentle rise to the
// east so the rivers find their way west.
std::vector<std::int32_t> raw_heights() {
  std::vector<std::int32_t> h(static_cast<std::size_t>(W) * H);
  for (int j = 0; j < H; ++j) {
    for (int i = 0; i < W; ++i) {
      const double broad = fractal_noise(i / 120.0, j / 120.0, 4, 0x7E22A1);
      const double fine = fractal_noise(i / 24.0, j / 24.0, 3, 0x7E22A2);
      const double tilt = static_cast<double>(i) / (W - 1);
      const double metres = 260.0 + 210.0 * broad + 35.0 * fine + 90.0 * tilt;
      h[idx(i, j)] = static_cast<std::int32_t>(std::lround(metres * 1000.0));
    }
  }
  return h;
}

// Levels the ground around every airfield to the height at its centre, with
// a smooth blend over 1.2 km.
void level_airfields(std::vector<std::int32_t>& h) {
  constexpr double blend = 1200000.0;
  std::vector<double> centre;
  for (const BuiltinField& f : kBuiltinFields) {
    const int ci = (f.center_x_mm + kWorldXBiasMm) / kCellSizeMm;
    const int cj = (f.center_y_mm + kWorldYBiasMm) / kCellSizeMm;
    centre.push_back(static_cast<double>(h[idx(ci, cj)]));
  }
  for (int j = 0; j < H; ++j) {
    for (int i = 0; i < W; ++i) {
      double best = 0.0;
      double target = 0.0;
      for (std::size_t k = 0; k < kBuiltinFields.size(); ++k) {
        const double d = airfield_distance_mm(sample_x_mm(i), sample_y_mm(j), kBuiltinFields[k]);
        if (d >= blend) continue;
        const double t = 1.0 - d / blend;
        const double w = t * t * (3.0 - 2.0 * t);
        if (w > best) {
          best = w;
          target = centre[k];
        }
      }
      if (best > 0.0) {
        const double v = static_cast<double>(h[idx(i, j)]);
        h[idx(i, j)] = static_cast<std::int32_t>(std::lround(v + (target - v) * best));
      }
    }
  }
}

// Height at the centre of cell (i, j): the mean of its four samples.
double cell_height(const std::vector<std::int32_t>& h, int i, int j) {
  return (static_cast<double>(h[idx(i, j)]) + h[idx(i + 1, j)] + h[idx(i, j + 1)] + h[idx(i + 1, j + 1)]) / 4.0;
}

// Point counts of the 203 river lines: random lengths scaled to the total,
// the remainder spread one by one.
std::vector<int> river_lengths() {
  Random rng(0x21BE25);
  const int lines = kStreams + kRivers;
  std::vector<double> weight(static_cast<std::size_t>(lines));
  double sum = 0.0;
  for (double& w : weight) {
    const double u = rng.unit();
    w = 0.08 + u * u * u * 3.0;
    sum = sum + w;
  }
  std::vector<int> len(static_cast<std::size_t>(lines));
  int total = 0;
  for (std::size_t k = 0; k < len.size(); ++k) {
    len[k] = std::clamp(static_cast<int>(weight[k] / sum * kRiverPoints), kMinPoints, kMaxPoints);
    total += len[k];
  }
  for (std::size_t k = 0; total != kRiverPoints; k = (k + 1) % len.size()) {
    if (total < kRiverPoints && len[k] < kMaxPoints) {
      ++len[k];
      ++total;
    } else if (total > kRiverPoints && len[k] > kMinPoints) {
      --len[k];
      --total;
    }
  }
  return len;
}

struct RiverLine {
  int tier;
  std::int32_t width_mm;
  std::vector<std::array<int, 2>> cells;
  std::vector<std::int32_t> z;
};

// Walks a river line downhill from its source cell, one cell per point,
// keeping its course and never entering an airfield.
RiverLine trace_river(const std::vector<std::int32_t>& h, int tier, int points, int si, int sj, Random& rng) {
  RiverLine line{tier, tier == 3 ? kStreamWidthMm : kRiverWidthMm, {}, {}};
  int ci = si, cj = sj, di = -1, dj = 0;
  std::vector<std::array<int, 2>> visited;
  for (int p = 0; p < points; ++p) {
    line.cells.push_back({ci, cj});
    visited.push_back({ci, cj});
    double best = 0.0;
    int bi = -1, bj = -1;
    for (int oj = -1; oj <= 1; ++oj) {
      for (int oi = -1; oi <= 1; ++oi) {
        if (oi == 0 && oj == 0) continue;
        const int ni = ci + oi, nj = cj + oj;
        if (ni < 1 || nj < 1 || ni >= W - 2 || nj >= H - 2) continue;
        if (std::find(visited.begin(), visited.end(), std::array<int, 2>{ni, nj}) != visited.end()) continue;
        const double x = sample_x_mm(ni) + kCellSizeMm / 2.0, y = sample_y_mm(nj) + kCellSizeMm / 2.0;
        if (near_airfield(x, y, 300000.0)) continue;
        // Lower is better; turning away from the course costs a little, and a
        // small random term lets the line meander.
        const double turn = static_cast<double>((oi - di) * (oi - di) + (oj - dj) * (oj - dj));
        const double score = cell_height(h, ni, nj) + turn * 1500.0 + rng.unit() * 2500.0;
        if (bi < 0 || score < best) {
          best = score;
          bi = ni;
          bj = nj;
        }
      }
    }
    if (bi < 0) {
      // Boxed in: step back onto the way it came so the count still holds.
      bi = line.cells.size() >= 2 ? line.cells[line.cells.size() - 2][0] : ci;
      bj = line.cells.size() >= 2 ? line.cells[line.cells.size() - 2][1] : cj;
    }
    di = bi - ci;
    dj = bj - cj;
    ci = bi;
    cj = bj;
  }
  return line;
}

// Cuts a river's bed into the heights: the water surface never rises
// downstream, and the bed lies 1.5 m below it.
void carve_river(std::vector<std::int32_t>& h, RiverLine& line) {
  double surface = 0.0;
  for (std::size_t p = 0; p < line.cells.size(); ++p) {
    const auto [i, j] = line.cells[p];
    const double here = cell_height(h, i, j) - 500.0;
    surface = p == 0 ? here : std::min(surface, here);
    line.z.push_back(static_cast<std::int32_t>(std::lround(surface)));
    const auto bed = static_cast<std::int32_t>(std::lround(surface - 1500.0));
    for (const auto& [oi, oj] : {std::array<int, 2>{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
      std::int32_t& s = h[idx(i + oi, j + oj)];
      s = std::min(s, bed);
    }
  }
}

std::uint8_t land_material(double height_mm, std::uint64_t cell_hash) {
  const double band = (height_mm - 140000.0) / 29000.0 + (static_cast<double>(cell_hash & 0xFF) / 255.0 - 0.5) * 0.9;
  const int b = std::clamp(static_cast<int>(std::floor(band)), 0, kMaterialLandLast - kMaterialLandFirst);
  return static_cast<std::uint8_t>(kMaterialLandFirst + b);
}

void put_i32(std::vector<std::uint8_t>& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>((u >> s) & 0xFF));
}

}  // namespace

TerrainContent build_terrain() {
  std::vector<std::int32_t> h = raw_heights();
  level_airfields(h);

  // Rivers: the first line rises in the south-west hills.
  const std::vector<int> lengths = river_lengths();
  std::vector<RiverLine> lines;
  Random rng(0x21BE26);
  int streams_left = kStreams, rivers_left = kRivers;
  for (std::size_t k = 0; k < lengths.size(); ++k) {
    // Streams and rivers interleaved, the first line a stream.
    const bool stream = k == 0 || (streams_left > 0 && rng.unit() * (streams_left + rivers_left) < streams_left);
    const int tier = stream ? 3 : 4;
    (stream ? streams_left : rivers_left) -= 1;
    int si = 88, sj = 8;
    if (k > 0) {
      do {
        si = rng.range(2, W - 4);
        sj = rng.range(2, H - 4);
      } while (near_airfield(sample_x_mm(si), sample_y_mm(sj), 600000.0));
    }
    RiverLine line = trace_river(h, tier, lengths[k], si, sj, rng);
    carve_river(h, line);
    lines.push_back(std::move(line));
  }

  TerrainContent out;
  out.heights.reserve(h.size() * 4);
  for (std::int32_t v : h) put_i32(out.heights, v);
  out.tri_a.assign(h.size(), 0);
  out.tri_b.assign(h.size(), 0);
  out.diagonal.assign(h.size(), 0);
  for (int j = 0; j + 1 < H; ++j) {
    for (int i = 0; i + 1 < W; ++i) {
      const double h00 = h[idx(i, j)], h10 = h[idx(i + 1, j)], h01 = h[idx(i, j + 1)], h11 = h[idx(i + 1, j + 1)];
      // Split each cell along its flatter diagonal.
      const bool other = std::fabs(h10 - h01) < std::fabs(h00 - h11);
      out.diagonal[idx(i, j)] = other ? 1 : 0;
      const std::uint64_t hash = mix64(0x3A7E81A1 ^ idx(i, j));
      // Triangle A holds corner (0, 1) side, triangle B the (1, 0) side.
      const double ha = other ? (h10 + h01 + h11) / 3.0 : (h00 + h01 + h11) / 3.0;
      const double hb = other ? (h00 + h10 + h01) / 3.0 : (h00 + h10 + h11) / 3.0;
      out.tri_a[idx(i, j)] = land_material(ha, hash);
      out.tri_b[idx(i, j)] = land_material(hb, hash >> 8);
      const double x = sample_x_mm(i) + kCellSizeMm / 2.0, y = sample_y_mm(j) + kCellSizeMm / 2.0;
      if (in_airfield_pad(x, y)) {
        out.tri_a[idx(i, j)] = kMaterialAirfield;
        out.tri_b[idx(i, j)] = kMaterialAirfield;
      }
    }
  }
  // The last column and row hold no cell of their own; they repeat their
  // neighbours so the planes hold material bytes only.
  for (auto* plane : {&out.tri_a, &out.tri_b, &out.diagonal}) {
    for (int j = 0; j < H; ++j) (*plane)[idx(W - 1, j)] = (*plane)[idx(W - 2, std::min(j, H - 2))];
    for (int i = 0; i < W; ++i) (*plane)[idx(i, H - 1)] = (*plane)[idx(i, H - 2)];
  }
  for (const RiverLine& line : lines) {
    const std::uint8_t water = line.tier == 3 ? kMaterialRiver : kMaterialLake;
    for (const auto& [i, j] : line.cells) {
      out.tri_a[idx(i, j)] = water;
      out.tri_b[idx(i, j)] = water;
    }
  }

  nlohmann::ordered_json doc;
  doc["version"] = 1;
  nlohmann::ordered_json polylines = nlohmann::ordered_json::array();
  for (const RiverLine& line : lines) {
    nlohmann::ordered_json points = nlohmann::ordered_json::array();
    for (std::size_t p = 0; p < line.cells.size(); ++p) {
      points.push_back({{"x_mm", sample_x_mm(line.cells[p][0]) + kCellSizeMm / 2},
                        {"y_mm", sample_y_mm(line.cells[p][1]) + kCellSizeMm / 2},
                        {"z_mm", line.z[p]}});
    }
    polylines.push_back({{"width_mm", line.width_mm}, {"tier", line.tier}, {"points", std::move(points)}});
  }
  doc["polylines"] = std::move(polylines);
  out.rivers_json = doc.dump() + "\n";
  return out;
}

std::vector<std::uint8_t> build_palette() {
  std::vector<std::uint8_t> p(768, 0);
  auto put = [&](int i, int r, int g, int b) {
    p[static_cast<std::size_t>(i) * 3] = static_cast<std::uint8_t>(r);
    p[static_cast<std::size_t>(i) * 3 + 1] = static_cast<std::uint8_t>(g);
    p[static_cast<std::size_t>(i) * 3 + 2] = static_cast<std::uint8_t>(b);
  };
  // A general ramp of greys and earth tones for the entries the world does
  // not use, so every index shows something sensible.
  for (int i = 0; i < 256; ++i) put(i, i * 3 / 4 + 16, i * 3 / 4 + 20, i * 2 / 3 + 18);
  put(0, 0, 0, 0);
  put(1, 32, 56, 96);  // night water and map background
  put(2, 64, 96, 136);
  put(3, 176, 200, 224);
  put(kMaterialLake, 44, 82, 122);
  put(kMaterialRiver, 62, 104, 142);
  // Land from moist lowland green to dry upland brown.
  const std::array<std::array<int, 3>, 11> land = {{{70, 108, 52},
                                                    {78, 114, 54},
                                                    {86, 118, 56},
                                                    {94, 122, 58},
                                                    {104, 126, 62},
                                                    {114, 128, 66},
                                                    {124, 128, 72},
                                                    {132, 126, 78},
                                                    {140, 124, 86},
                                                    {146, 124, 96},
                                                    {152, 130, 108}}};
  for (int k = 0; k < 11; ++k) put(kMaterialLandFirst + k, land[k][0], land[k][1], land[k][2]);
  put(kMaterialAirfield, 118, 138, 74);
  // The sky gradient the 3D view reads from 224..255.
  const auto& sky = kDefaultSkyColours;
  for (int k = 0; k < 32; ++k) put(kSkyFirst + k, sky[k][0], sky[k][1], sky[k][2]);
  // The four entries after a class are its distance variants: each a fifth
  // further from the class colour towards the haze.
  const auto& haze_bytes = sky[kSkyHaze - kSkyFirst];
  const std::array<int, 3> haze = {haze_bytes[0], haze_bytes[1], haze_bytes[2]};
  for (const int base : {int{kMaterialRiver}, int{kMaterialLandLast}, int{kMaterialAirfield}}) {
    const std::size_t at = static_cast<std::size_t>(base) * 3;
    for (int k = 1; k <= 4; ++k) {
      int c[3];
      for (int ch = 0; ch < 3; ++ch) {
        const int from = p[at + static_cast<std::size_t>(ch)];
        c[ch] = static_cast<int>(std::lround(from + (haze[static_cast<std::size_t>(ch)] - from) * k / 5.0));
      }
      put(base + k, c[0], c[1], c[2]);
    }
  }
  return p;
}

std::string build_palette_json() {
  nlohmann::ordered_json doc;
  doc["schema_version"] = "palette_8bit_v1";
  doc["entries"] = 256;
  doc["format"] = "rgb8_triplets";
  doc["roles"] = {{"map_water_dark", 1},
                  {"lake_water", kMaterialLake},
                  {"river_water", kMaterialRiver},
                  {"land_first", kMaterialLandFirst},
                  {"land_last", kMaterialLandLast},
                  {"airfield_grass", kMaterialAirfield}};
  doc["roles"]["sky_first"] = kSkyFirst;
  doc["roles"]["sky_haze"] = kSkyHaze;
  doc["notes"] =
      "World palette: the terrain material planes index it; 177 to 187 run from lowland to high ground; the four "
      "entries after the river, the top land and the airfield class step towards the haze; 224 to 255 are the sky "
      "gradient, deepest first.";
  return doc.dump(2) + "\n";
}

}  // namespace tavu::assets::builtin
