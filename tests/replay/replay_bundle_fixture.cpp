/*
 * Builds replay bundles on disk from JSON text. The frame helpers return strings, join() strings
 * them together, chunk_doc() wraps them, and ReplayBundle compresses the document, writes it and
 * appends a matching record to the public manifest. The manifest reaches the disk only in save(),
 * so a test can change any field between add() and save(), and must save again after a later
 * change.
 */
#include "tests/replay/replay_bundle_fixture.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>

#include "support/crypto.h"

namespace tavu::replay::testing {

std::string gzip(std::string_view text, int level) {
  z_stream z{};
  // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of its own
  // wrapper.
  if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  // The output is sized for the worst case up front, so a single deflate call with Z_FINISH must
  // reach the end of the stream; anything else aborts the test binary.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string aircraft(const std::string& id) {
  // Fields are told apart by position alone, so the order and the count of the 17 entries matter.
  return ojson::array({id,
                       "p",
                       "launch",
                       "aircraft/type_a",
                       true,
                       {1, 2, 3},
                       nullptr,
                       {1, 2, 3},
                       {1, 2, 3},
                       {1, 2, 3},
                       {1, 2, 3, 4},
                       0,
                       0,
                       {false, false, false, false},
                       0,
                       0,
                       0})
      .dump();
}
std::string join(const std::vector<std::string>& parts) {
  std::string s;
  // The comma depends on the text so far, not on the index: {"a", "b"} gives "a,b", and no parts
  // give "".
  for (const auto& p : parts) s += (s.empty() ? "" : ",") + p;
  return s;
}
std::string keyframe(std::uint32_t tick, const std::vector<std::string>& ids) {
  std::vector<std::string> a;
  for (const auto& id : ids) a.push_back(aircraft(id));
  return R"({"type":"keyframe","payload":{"session_id":"s","tick":)" + std::to_string(tick) +
         R"(,"members":[],"aircraft":[)" + join(a) + "]}}";
}
std::string delta(std::uint32_t tick, const std::vector<std::string>& ids) {
  std::vector<std::string> a;
  for (const auto& id : ids) a.push_back(aircraft(id));
  return R"({"type":"delta","payload":{"session_id":"s","tick":)" + std::to_string(tick) + R"(,"aircraft":[)" +
         join(a) + R"(],"events":[]}})";
}
std::string events(std::uint32_t tick) {
  return R"({"type":"events","payload":{"session_id":"s","tick":)" + std::to_string(tick) + R"(,"events":[]}})";
}
std::string chunk_doc(const std::vector<std::string>& frames, int format, const std::string& capture,
                      const std::string& session) {
  return R"({"format_version":)" + std::to_string(format) + R"(,"capture_id":")" + capture + R"(","session_id":")" +
         session + R"(","chunk_index":0,"start_tick":0,"end_tick":0,"frames":[)" + join(frames) + "]}";
}

ReplayBundle::ReplayBundle(std::filesystem::path root) : root_(std::move(root)) {
  manifest = ojson{{"format_version", 1},  {"protocol_schema_version", 10}, {"tick_rate_hz", 60},
                   {"codec", "json-gzip"}, {"created_at_unix_ms", 1},       {"session_id", "s"},
                   {"capture_id", "c"},    {"chunks", ojson::array()}};
}

ojson& ReplayBundle::add_raw(const std::string& path, const std::string& stored, const std::string& file) {
  // Passing `file` stores the bytes somewhere other than where the record says, as tests of
  // missing files and of odd path spellings need.
  write(file.empty() ? path : file, stored);
  manifest["chunks"].push_back(ojson{{"path", path},
                                     {"start_tick", 0},
                                     {"end_tick", 0},
                                     {"byte_size", stored.size()},
                                     {"sha256", support::sha256_hex(stored)}});
  // The reference points into the manifest's array, so another add may move the records and leave
  // it dangling; edit the record before adding the next one.
  return manifest["chunks"].back();
}
ojson& ReplayBundle::add(const std::string& path, const std::string& doc, const std::string& file) {
  return add_raw(path, gzip(doc), file);
}
void ReplayBundle::write(const std::string& relative, std::string_view bytes) const {
  const auto p = root_ / relative;
  std::filesystem::create_directories(p.parent_path());
  // The stream is a temporary, so the file is flushed and closed by the end of this statement and
  // can be read at once.
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
std::filesystem::path ReplayBundle::save() const {
  write("manifest.json", manifest.dump());
  return root_ / "manifest.json";
}

}  // namespace tavu::replay::testing
