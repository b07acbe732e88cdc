#pragma once
// Where a run's content bundle came from; shown in status lines only.

#include <cstdint>
#include <string_view>

namespace tavu::assets {

enum class BundleSourceKind : std::uint8_t {
  CommandLine = 0,
  Environment = 1,
  EmbeddedRelease = 2,
};

// The text printed after "bundle_source=" at start-up.
constexpr std::string_view bundle_source_kind_label(BundleSourceKind kind) {
  switch (kind) {
    case BundleSourceKind::CommandLine: return "command_line";
    case BundleSourceKind::Environment: return "environment";
    case BundleSourceKind::EmbeddedRelease: return "embedded_release";
  }
  return "embedded_release";
}

}  // namespace tavu::assets
