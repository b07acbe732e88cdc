#pragma once
// Where a metadata document (the client bootstrap, the release manifest)
// comes from, and how that source is shown to the player and in logs.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavu::bootstrap {

struct MetadataSource {
  enum class Kind : std::uint8_t { Url, File };
  Kind kind = Kind::Url;
  std::string value;  // the address text as configured, or the file path
  friend bool operator==(const MetadataSource&, const MetadataSource&) = default;
};

// The address as configured, or the path. A URL's user information shows as
// "***" and its query as "?***": a configured address can carry credentials,
// and this text reaches logs and screens.
std::string describe_metadata_source(const MetadataSource& source);
// The same text under the name the client run uses.
inline std::string format_endpoint_address(const MetadataSource& source) { return describe_metadata_source(source); }

// The same masking for any address text.
std::string mask_url_secrets(std::string_view url);

}  // namespace tavu::bootstrap
