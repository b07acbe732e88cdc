#include "support/json/write.h"

namespace tavu::json {

std::string to_wire(const ordered_json& doc) {
  return doc.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string to_pretty(const ordered_json& doc) {
  return doc.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace tavu::json
