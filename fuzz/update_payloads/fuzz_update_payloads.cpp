// Fuzzing the three update-lane payloads (snapshot, tick, movement) as they
// arrive: whatever the bytes, a read gives the record or one failure whose
// place lies inside the text; never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "client/protocol/movement_update.h"
#include "client/protocol/session_snapshot.h"
#include "support/json/read.h"

namespace {

using namespace tavu;
using namespace tavu::protocol;

// Line and column of a failure must name a byte of the text (or the end).
void check_place(const json::Error& e, std::string_view text) {
  std::uint32_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < text.size() && line < e.line; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t line_end = text.find('\n', line_start);
  const std::size_t line_length = (line_end == std::string_view::npos ? text.size() : line_end) - line_start;
  if (!e.has_position() || line != e.line || e.column > line_length + 1) {
    std::fprintf(stderr, "failure placed outside the text: %s\n", e.display().c_str());
    std::abort();
  }
}

template <class T>
void read(json::Result<T> (*reader)(json::Reader&), std::string_view text) {
  json::Reader r(text);
  auto v = reader(r);
  if (!v) return check_place(r.fix(std::move(v.error())), text);
  if (auto f = r.finish(); !f) check_place(f.error(), text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  read(&read_session_snapshot_json, text);
  read(&read_session_replicated_update_json, text);
  read(&read_session_movement_update_json, text);
  return 0;
}
