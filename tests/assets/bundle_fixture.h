// Temporary bundle directories written by the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "assets/bundle_source.h"
#include "tests/common/temp_folder.h"

namespace tavu::assets::testing {

// Gives a test its own folder on disk, fills it through write() and hands it out as a directory
// bundle source. The folder lives as long as the object, so sources taken from it are useful only
// until then.
class TempBundle {
 public:
  TempBundle() : root_(testing_files::make_unique_temp_folder("tavu_assets")) {}
  // A copy would share the folder and delete it while the other still uses it.
  TempBundle(const TempBundle&) = delete;
  TempBundle& operator=(const TempBundle&) = delete;
  ~TempBundle() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  const std::filesystem::path& root() const { return root_; }
  AssetBundleSource source() const { return directory_bundle_source(root_, BundleSourceKind::CommandLine); }

  void write(std::string_view relative, std::string_view bytes) const {
    const std::filesystem::path p = root_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void write(std::string_view relative, std::span<const std::uint8_t> bytes) const {
    write(relative, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  void remove(std::string_view relative) const { std::filesystem::remove(root_ / relative); }

 private:
  std::filesystem::path root_;
};

}  // namespace tavu::assets::testing
