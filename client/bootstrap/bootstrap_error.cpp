/*
 * Turns a bootstrap error into one line of text; only the fetch and endpoint kinds print their
 * source.
 */
#include "client/bootstrap/bootstrap_error.h"

#include <fmt/format.h>

namespace tavu::bootstrap {

std::string ClientBootstrapError::display() const {
  using Kind = ClientBootstrapError::Kind;
  switch (kind) {
    case Kind::Fetch: return fmt::format("client bootstrap fetch failed from {}: {}", source, detail);
    case Kind::Parse: return fmt::format("client bootstrap parse failed: {}", detail);
    case Kind::Validation: return fmt::format("client bootstrap validation failed: {}", detail);
    case Kind::EndpointResolution:
      return fmt::format("client bootstrap endpoint resolution failed for {}: {}", source, detail);
  }
  // Reached only when kind holds a value outside the enumerators, since the switch has no default.
  return detail;
}

}  // namespace tavu::bootstrap
