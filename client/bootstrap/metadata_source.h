#pragma once
// Where a metadata document (the client bootstrap, the release manifest)
// comes from, and how that source is shown to the player and in logs.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tavu::support {
struct HttpTestHooks;
}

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

// The document's bytes: over HTTPS (5 s, a redirect or an error status ends
// the fetch unread) or from the file, at most `limit` bytes, and valid UTF-8.
// The caller has checked the address; the error is the detail of what failed,
// for the caller's fetch error beside the source.
std::expected<std::string, std::string> read_metadata_body(const MetadataSource& source, std::size_t limit,
                                                           const support::HttpTestHooks* hooks);

// The same masking for any address text.
std::string mask_url_secrets(std::string_view url);

}  // namespace tavu::bootstrap
