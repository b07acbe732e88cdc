#pragma once
// The error of a client run: its kind and the text the entry point prints
// after "tavu_client: ".

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavu::shell {

struct RunError {
  enum class Kind : std::uint8_t {
    Bootstrap,
    BundleSource,
    ClientAssets,
    AccountClient,
    Network,
    ReplayLoad,
    ReplayReview,
    RendererBackend,
    Sdl,
    // Kept for its text; a title never ends a run (the session state makes
    // every title safe).
    WindowTitle,
  };
  Kind kind;
  // The inner error's text, the kind's own detail, or (WindowTitle) the
  // position of the NUL byte in decimal.
  std::string detail;

  static RunError window_title(std::size_t nul_position);
  std::string display() const;
};

}  // namespace tavu::shell
