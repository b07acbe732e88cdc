/*
 * Turns a run error into its printed text: some kinds put a prefix before the detail, the others
 * print the detail alone.
 */
#include "client/shell/run_error.h"

#include <fmt/format.h>

namespace tavu::shell {

// Position 5 is stored as "5", and display() then ends in "at position: 5".
RunError RunError::window_title(std::size_t nul_position) {
  return RunError{Kind::WindowTitle, fmt::format("{}", nul_position)};
}

std::string RunError::display() const {
  switch (kind) {
    case Kind::AccountClient: return fmt::format("account client error: {}", detail);
    case Kind::ReplayLoad: return fmt::format("replay load error: {}", detail);
    case Kind::ReplayReview: return fmt::format("replay review control error: {}", detail);
    case Kind::RendererBackend: return fmt::format("renderer backend error: {}", detail);
    case Kind::Sdl: return fmt::format("SDL client error: {}", detail);
    case Kind::WindowTitle:
      return fmt::format("failed to update window title: nul byte found in provided data at position: {}", detail);
    case Kind::Bootstrap:
    case Kind::BundleSource:
    case Kind::ClientAssets:
    case Kind::Network: return detail;
  }
  // Reached only if kind holds a value outside the enumerators; the function must still return a
  // string.
  return detail;
}

}  // namespace tavu::shell
