#include "client/bootstrap/bootstrap_error.h"

#include <fmt/format.h>

namespace tavu::bootstrap {

std::string describe_client_bootstrap_error(const ClientBootstrapError& error) {
  using Kind = ClientBootstrapError::Kind;
  switch (error.kind) {
    case Kind::Fetch: return fmt::format("client bootstrap fetch failed from {}: {}", error.source, error.detail);
    case Kind::Parse: return fmt::format("client bootstrap parse failed: {}", error.detail);
    case Kind::Validation: return fmt::format("client bootstrap validation failed: {}", error.detail);
    case Kind::EndpointResolution:
      return fmt::format("client bootstrap endpoint resolution failed for {}: {}", error.source, error.detail);
  }
  return error.detail;
}

}  // namespace tavu::bootstrap
