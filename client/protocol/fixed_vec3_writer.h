// The one state value the client writes: a FixedVec3 as the compact object
// {"x":120,"y":-3400,"z":56000} (the `origin` of a fire report).
#pragma once

#include <string>

#include "client/protocol/state_values.h"
#include "support/json/write_fwd.h"

namespace tavu::protocol {

// Appends the vector as a JSON value; the caller has written the key and ':'.
void write_fixed_vec3_json(std::string& out, const FixedVec3& v);

// The same object for documents built as ordered_json (`doc["origin"] = v`).
void to_json(json::ordered_json& j, const FixedVec3& v);

}  // namespace tavu::protocol
