// The river network file: the world's rivers as centre-line polylines with a
// width and a tier, and the acceptance rules the loader applies to it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/json/descriptor.h"
#include "support/json/error.h"

namespace tavu::client_assets {

namespace json = tavu::json;

// A JSON number held as the float nearest to its decimal text.
struct F32Number {
  float value = 0;
  operator float() const { return value; }
  bool operator==(const F32Number&) const = default;
};

json::Result<F32Number> read_f32_number_json(json::Reader& r);
json::Result<F32Number> read_f32_number_content(const json::Value& v);

constexpr auto json_descriptor(json::For<F32Number>) {
  return json::custom<F32Number>(&read_f32_number_json, &read_f32_number_content);
}

struct RiverPointFile {
  F32Number x_mm;
  F32Number y_mm;
  F32Number z_mm;
  bool operator==(const RiverPointFile&) const = default;
};

struct RiverPolylineFile {
  F32Number width_mm;
  std::uint8_t tier = 0;
  std::vector<RiverPointFile> points;
  bool operator==(const RiverPolylineFile&) const = default;
};

struct RiverNetworkFile {
  std::uint32_t version = 0;
  std::vector<RiverPolylineFile> polylines;
  bool operator==(const RiverNetworkFile&) const = default;
};

constexpr auto json_descriptor(json::For<RiverPointFile>) {
  using R = RiverPointFile;
  return json::record<R>("RiverPointFile", json::required("x_mm", &R::x_mm), json::required("y_mm", &R::y_mm),
                         json::required("z_mm", &R::z_mm));
}

constexpr auto json_descriptor(json::For<RiverPolylineFile>) {
  using R = RiverPolylineFile;
  return json::record<R>("RiverPolylineFile", json::required("width_mm", &R::width_mm),
                         json::required("tier", &R::tier), json::required("points", &R::points));
}

constexpr auto json_descriptor(json::For<RiverNetworkFile>) {
  using R = RiverNetworkFile;
  return json::record<R>("RiverNetworkFile", json::required("version", &R::version),
                         json::required("polylines", &R::polylines));
}

json::Result<RiverNetworkFile> read_river_network_file(std::span<const std::uint8_t> bytes);

// The accepted form of one river line, as the renderers keep it.
struct RiverPoint {
  float x = 0;
  float y = 0;
  float z = 0;
  bool operator==(const RiverPoint&) const = default;
};

struct RiverPolyline {
  std::vector<RiverPoint> points;
  float width_mm = 0;
  std::uint8_t tier = 0;
  bool operator==(const RiverPolyline&) const = default;
};

// Version 1, finite positive widths, finite points: the polylines, or the
// first failure's message.
std::expected<std::vector<RiverPolyline>, std::string> accept_river_network(const RiverNetworkFile& file);

}  // namespace tavu::client_assets
