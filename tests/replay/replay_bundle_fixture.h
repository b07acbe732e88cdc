#pragma once
// Writes small replay bundles into a temp folder: gzip chunks with their sizes
// and digests filled in, and a manifest the test then breaks one piece of.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavu::replay::testing {

using ojson = nlohmann::ordered_json;

std::string gzip(std::string_view text, int level = 6);

// One aircraft record of a recorded frame, in its positional form.
std::string aircraft(const std::string& id);
std::string join(const std::vector<std::string>& parts);
std::string keyframe(std::uint32_t tick, const std::vector<std::string>& ids = {});
std::string delta(std::uint32_t tick, const std::vector<std::string>& ids = {});
std::string events(std::uint32_t tick);
std::string chunk_doc(const std::vector<std::string>& frames, int format = 1, const std::string& capture = "c",
                      const std::string& session = "s");

class ReplayBundle {
 public:
  explicit ReplayBundle(std::filesystem::path root);

  // Writes the stored bytes at `file` (relative to the root) and adds a chunk
  // record naming it as `path`, its size, digest and counts filled in.
  ojson& add_raw(const std::string& path, const std::string& stored, const std::string& file = {});
  ojson& add(const std::string& path, const std::string& doc, const std::string& file = {});
  void write(const std::string& relative, std::string_view bytes) const;
  std::filesystem::path save() const;

  ojson manifest;

 private:
  std::filesystem::path root_;
};

}  // namespace tavu::replay::testing
