/*
 * Writes a vector as JSON, appended to text or as a document object, with keys in x, y, z order.
 */
#include "client/protocol/fixed_vec3_writer.h"

#include "support/json/write.h"

#include <iterator>

#include <fmt/format.h>

namespace tavu::protocol {

void write_fixed_vec3_json(std::string& out, const FixedVec3& v) {
  // Doubled braces print as single ones.
  fmt::format_to(std::back_inserter(out), R"({{"x":{},"y":{},"z":{}}})", v.x, v.y, v.z);
}

void to_json(json::ordered_json& j, const FixedVec3& v) {
  j = json::ordered_json::object();
  j["x"] = v.x;
  j["y"] = v.y;
  j["z"] = v.z;
}

}  // namespace tavu::protocol
