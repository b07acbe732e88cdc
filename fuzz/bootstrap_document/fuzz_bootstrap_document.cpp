// The bootstrap document: read, then checked as a local file's document and
// as the web service's. Every input gives a record or exactly one error with
// a display text; the rule functions see the document's strings too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/bootstrap/bootstrap_fetch.h"
#include "client/bootstrap/public_rules.h"
#include "fuzz/fuzz_check.h"

namespace {

using tavu::fuzzing::check;

void rules_on(std::string_view text) {
  (void)tavu::bootstrap::contains_unsafe_public_text(text);
  (void)tavu::bootstrap::normalize_safe_public_name(text, "x");
  (void)tavu::bootstrap::normalize_public_hostname(text, "x");
  (void)tavu::bootstrap::validate_public_https_url(text, "x");
  (void)tavu::bootstrap::mask_url_secrets(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavu::bootstrap;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto document = read_client_bootstrap_document(body);
  if (!document) {
    check(!document.error().display().empty());
    rules_on(body.substr(0, 256));
    return 0;
  }
  for (const bool from_file : {true, false}) {
    const auto checked = check_client_bootstrap(*document, from_file);
    if (!checked) {
      check(!checked.error().display().empty());
    } else {
      check(checked->endpoint.port != 0);
      check(!checked->latest_version.empty() && checked->latest_version.front() == 'v');
    }
  }
  rules_on(document->website.base_url);
  rules_on(document->game_server.primary.host);
  return 0;
}
