#pragma once
// A fresh folder per test, removed afterwards, with small file helpers.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tavu::testing_files {

namespace fs = std::filesystem;

// A new, empty folder under the system's temporary folder, named
// <stem>_<random>; create_directory fails on a name that exists, so two
// runs never share one. The caller removes it.
inline fs::path make_unique_temp_folder(std::string_view stem) {
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / (std::string(stem) + "_" + std::to_string(random()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) return candidate;
  }
  throw fs::filesystem_error("no free temporary folder name", fs::temp_directory_path(),
                             std::make_error_code(std::errc::file_exists));
}

class TempFolder : public testing::Test {
 protected:
  void SetUp() override {
    root_ = make_unique_temp_folder(std::string("tavu_test_") +
                                    testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
  static void write(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }
  // Everything in the folder, to show that no temporary file stayed behind.
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
};

}  // namespace tavu::testing_files
