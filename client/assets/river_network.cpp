/*
 * Reads the river network JSON and turns it into the polylines the renderers keep. Parsing and
 * acceptance are separate steps: read_river_network_file builds the file structures through their
 * descriptors, which send coordinates and widths through the two F32Number readers, and
 * accept_river_network then checks the version and values before copying them.
 */
#include "client/assets/river_network.h"

#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "client/assets/number_text.h"
#include "support/json/read.h"
#include "support/try.h"

namespace tavu::client_assets {

// The parsed number serves only to validate the token and move the reader past it. The value comes
// from the token's own text, so it is rounded once, straight to float.
json::Result<F32Number> read_f32_number_json(json::Reader& r) {
  r.peek();  // past white space, so the number's text starts here
  const std::size_t start = r.offset();
  auto n = r.read_number(json::Expect{"f32"});
  if (!n) return support::forward_error(n);
  return F32Number{nearest_f32(r.text().substr(start, r.offset() - start))};
}

// Works from an already parsed value, so there is no source text to round from; the stored number
// is cast according to its kind.
json::Result<F32Number> read_f32_number_content(const json::Value& v) {
  auto n = json::detail::number_from(v, "f32");
  if (!n) return support::forward_error(n);
  switch (n->kind) {
    case json::Number::Kind::Unsigned: return F32Number{static_cast<float>(n->u)};
    case json::Number::Kind::Signed: return F32Number{static_cast<float>(n->i)};
    case json::Number::Kind::Float: break;
  }
  return F32Number{static_cast<float>(n->f)};
}

json::Result<RiverNetworkFile> read_river_network_file(std::span<const std::uint8_t> bytes) {
  return json::read_document<RiverNetworkFile>(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<std::vector<RiverPolyline>, std::string> accept_river_network(const RiverNetworkFile& file) {
  if (file.version != 1) return std::unexpected(fmt::format("unsupported river network version {}", file.version));
  std::vector<RiverPolyline> out;
  out.reserve(file.polylines.size());
  for (std::size_t i = 0; i < file.polylines.size(); ++i) {
    const RiverPolylineFile& line = file.polylines[i];
    const float width = line.width_mm;
    // The negated comparison rejects zero and negative widths, and the finite test rejects NaN and
    // infinity.
    if (!std::isfinite(width) || !(width > 0.0f))
      return std::unexpected(fmt::format("river polyline {} has invalid width_mm {}", i, format_f32_plain(width)));
    RiverPolyline accepted;
    accepted.width_mm = width;
    accepted.tier = line.tier;
    // An empty point list is accepted and gives a polyline without points, so output positions
    // still match those in the file.
    accepted.points.reserve(line.points.size());
    for (std::size_t k = 0; k < line.points.size(); ++k) {
      const RiverPointFile& p = line.points[k];
      if (!std::isfinite(p.x_mm.value) || !std::isfinite(p.y_mm.value) || !std::isfinite(p.z_mm.value))
        return std::unexpected(fmt::format("river polyline {} point {} has non-finite coordinates", i, k));
      // Values stay in millimetres; F32Number converts implicitly to float.
      accepted.points.push_back(RiverPoint{p.x_mm, p.y_mm, p.z_mm});
    }
    out.push_back(std::move(accepted));
  }
  return out;
}

}  // namespace tavu::client_assets
