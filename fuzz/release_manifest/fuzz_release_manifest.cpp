// The release manifest: read, then, on every document that reads, the
// release rules, the update decision and the update screen. Every input
// gives a record or exactly one error with a display text; the download-page
// and version rules see the document's strings too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/bootstrap/download_page.h"
#include "client/bootstrap/gate_screen.h"
#include "client/bootstrap/release_check.h"
#include "fuzz/fuzz_check.h"

namespace {

using tavu::fuzzing::check;

void strings_on(std::string_view text) {
  (void)tavu::bootstrap::is_safe_download_url(text);
  (void)tavu::bootstrap::is_release_host_url(text);
  if (const auto version = tavu::bootstrap::parse_client_version(text); !version) {
    check(version.error().ends_with(text));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavu::bootstrap;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  strings_on(body.substr(0, 512));
  const auto manifest = read_official_release_manifest(body);
  if (!manifest) {
    check(!manifest.error().display().empty());
    return 0;
  }
  for (const std::string_view platform : {std::string_view("windows"), std::string_view("macos")}) {
    const auto result = check_release_manifest(*manifest, "0.3.2", 10, platform);
    if (!result) check(!result.error().display().empty());
    const auto screen = build_update_status_lines(result, manifest->release_notes.notes_url, "0.3.2");
    check(screen.has_value() == !(result && is_current(*result)));
    if (screen) {
      check(!screen->download_page || is_safe_download_url(*screen->download_page));
      check(gate_screen_lines(gate_update_of(*screen))[0] == GATE_TITLE_LINE);
    }
  }
  for (const auto& [key, artifact] : manifest->platforms) {
    if (validate_platform_artifact(key, artifact)) check(is_release_host_url(artifact.url));
    strings_on(artifact.url);
  }
  strings_on(manifest->version);
  strings_on(manifest->compatibility.required_client_version);
  (void)download_page_url(manifest->checksums_url);
  return 0;
}
