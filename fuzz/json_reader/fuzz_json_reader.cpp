// Fuzzes the JSON engine: the pull reader (kept and skipped values), typed
// records on the direct route, and the agreement of the direct and buffered
// routes for tagged-enum payloads. Any disagreement traps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "support/json/read.h"
#include "tests/support/json_shapes.h"

namespace {

namespace json = tavu::json;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  __builtin_trap();
}

// Judges the error from the kept read, not the one from skipping: for these kinds the skipping
// reader may accept the text or stop somewhere else.
bool skip_may_be_lenient(json::ErrorKind k) {
  // Skipping checks syntax only: no number range, UTF-8, surrogate pairing or nesting limit.
  return k == json::ErrorKind::NumberOutOfRange || k == json::ErrorKind::InvalidUnicodeCodePoint ||
         k == json::ErrorKind::LoneLeadingSurrogateInHexEscape || k == json::ErrorKind::UnexpectedEndOfHexEscape ||
         k == json::ErrorKind::RecursionLimitExceeded;
}

// Runs two readers over the same text, one building the value and one only passing over it. Each
// ends with finish(), so text left after the value counts as a failure on both sides.
void check_kept_against_skipped(std::string_view text) {
  json::Reader kept(text);
  auto value = kept.read_value();
  json::Result<void> kept_end = value ? kept.finish() : json::Result<void>(std::unexpected(value.error()));
  json::Reader skipped(text);
  auto skip = skipped.skip_value();
  json::Result<void> skip_end = skip ? skipped.finish() : skip;
  if (kept_end) {
    if (!skip_end) fail("kept value read but skipping failed: " + skip_end.error().display());
    return;
  }
  // Has to come before the two checks below, since after a lenient kind neither acceptance nor a
  // different later error by the skipper is a disagreement.
  if (skip_may_be_lenient(kept_end.error().kind)) return;
  if (skip_end) fail("skipping accepted what reading refused: " + kept_end.error().display());
  if (!(skip_end.error() == kept_end.error()))
    fail("skip error " + skip_end.error().display() + " vs read error " + kept_end.error().display());
}

// A record that reads is not examined further; a refusal must carry a position.
template <class T>
void read_typed(std::string_view text) {
  auto r = json::read_document<T>(text);
  if (!r && !r.error().has_position()) fail("error without a place: " + r.error().display());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keeps the size - 1 below from wrapping and data[0] from being read out of bounds.
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  check_kept_against_skipped(text);
  read_typed<json_shapes::Craft>(text);
  read_typed<json_shapes::Message>(text);
  read_typed<std::vector<json_shapes::Craft>>(text);
  read_typed<json_shapes::Strict>(text);
  read_typed<std::vector<json_shapes::Audience>>(text);
  // The first byte only picks the tag, so the same JSON text can be tried under each tag. An empty
  // result from compare_routes means the routes agreed.
  const std::string_view tag = json_shapes::kTags[data[0] % json_shapes::kTags.size()];
  const std::string diff = json_shapes::compare_routes(tag, text);
  if (!diff.empty()) fail(std::string(tag) + ": " + diff);
  return 0;
}
