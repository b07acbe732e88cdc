#pragma once
// The one error of the bootstrap road: getting, reading, checking the
// document, resolving its endpoint and checking the certificate pin.

#include <cstdint>
#include <string>
#include <utility>

namespace tavu::bootstrap {

struct ClientBootstrapError {
  enum class Kind : std::uint8_t { Fetch, Parse, Validation, EndpointResolution };
  Kind kind = Kind::Validation;
  std::string source;  // Fetch: the source as shown; EndpointResolution: "host:port"
  std::string detail;  // the inner error text or the validation message

  static ClientBootstrapError fetch(std::string source, std::string detail) {
    return {Kind::Fetch, std::move(source), std::move(detail)};
  }
  static ClientBootstrapError parse(std::string detail) { return {Kind::Parse, {}, std::move(detail)}; }
  static ClientBootstrapError validation(std::string message) { return {Kind::Validation, {}, std::move(message)}; }
  static ClientBootstrapError endpoint_resolution(std::string endpoint, std::string detail) {
    return {Kind::EndpointResolution, std::move(endpoint), std::move(detail)};
  }
  // "client bootstrap fetch failed from {}: {}", "client bootstrap parse
  // failed: {}", "client bootstrap validation failed: {}" or "client bootstrap
  // endpoint resolution failed for {}: {}".
  std::string display() const;
  bool operator==(const ClientBootstrapError&) const = default;
};

}  // namespace tavu::bootstrap
