/*
 * Describes a Value for error texts and compares Values by their variant storage.
 */
#include "support/json/value.h"

namespace tavu::json {

Unexpected Value::unexpected() const {
  switch (kind()) {
    case Kind::Null: return Unexpected::null();
    case Kind::Bool: return Unexpected::of_bool(as_bool());
    case Kind::Unsigned: return Unexpected::of_unsigned(as_unsigned());
    case Kind::Signed: return Unexpected::of_signed(as_signed());
    case Kind::Float: return Unexpected::of_float(as_float());
    case Kind::String: return Unexpected::of_string(as_string());
    case Kind::Array: return Unexpected::sequence();
    case Kind::Object: return Unexpected::map();
  }
  return Unexpected::null();
}

// The variant compares the held alternative first, so Unsigned 1 differs from Float 1.0, and
// objects match only with equal members in the same order.
bool Value::operator==(const Value& other) const { return storage_ == other.storage_; }

bool Value::Member::operator==(const Member& other) const { return key == other.key && value == other.value; }

}  // namespace tavu::json
