/*
 * expect_matches_golden drives the rest: it finds the golden under golden_root, then either
 * overwrites it with the actual picture and stops, or reads it back and counts the pixels that
 * differ. write_png and read_png use the same libpng pixel format, so a picture that is written
 * and read again yields the same words on a little-endian machine. Results reach the test through
 * gtest assertions, not a return value.
 */
#pragma once
// Golden pictures: ARGB8888 frames compared pixel for pixel with PNG files
// under tests/golden/. TAVU_UPDATE_GOLDENS=1 rewrites them; a mismatch
// writes the actual picture and a diff (changed pixels red) next to the test
// run and names them in the failure.

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavu::testing_golden {

// argb must hold width * height words, row after row without padding. write_png passes libpng only
// the pointer, so a shorter vector would be read past its end.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> argb;
};

inline std::filesystem::path golden_root() {
  const char* dir = std::getenv("TAVU_TEST_SOURCE_DIR");
  return std::filesystem::path(dir != nullptr ? dir : ".") / "tests" / "golden";
}

inline bool write_png(const std::filesystem::path& path, const Picture& picture) {
  png_image image;
  // libpng needs the struct zeroed, its opaque pointer above all, before the version and the other
  // fields are set.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_BGRA;  // ARGB words in little-endian memory order
  std::filesystem::create_directories(path.parent_path());
  const int ok = png_image_write_to_file(&image, path.string().c_str(), 0, picture.argb.data(), 0, nullptr);
  png_image_free(&image);
  return ok != 0;
}

inline std::optional<Picture> read_png(const std::filesystem::path& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.string().c_str()) == 0) return std::nullopt;
  // Set after the header is read, because that step fills in the file's own format. The value here
  // asks libpng to convert to it.
  image.format = PNG_FORMAT_BGRA;
  Picture picture{image.width, image.height, {}};
  // Widened first, so that the product is not computed in 32 bits.
  picture.argb.resize(std::size_t{image.width} * image.height);
  if (png_image_finish_read(&image, nullptr, picture.argb.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

// Compares with tests/golden/<relative>; on a mismatch writes
// <name>.actual.png and <name>.diff.png into the test's output folder.
inline void expect_matches_golden(const std::string& relative, const Picture& actual) {
  const std::filesystem::path golden = golden_root() / relative;
  const char* update = std::getenv("TAVU_UPDATE_GOLDENS");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(write_png(golden, actual)) << "cannot write " << golden;
    return;
  }
  const auto expected = read_png(golden);
  ASSERT_TRUE(expected) << "missing golden " << golden << " (run with TAVU_UPDATE_GOLDENS=1)";
  std::size_t differing = 0;
  Picture diff{actual.width, actual.height, std::vector<std::uint32_t>(actual.argb.size(), 0xff000000u)};
  const bool same_size = expected->width == actual.width && expected->height == actual.height;
  if (same_size) {
    for (std::size_t i = 0; i < actual.argb.size(); ++i) {
      // Whole words are compared, so a change in alpha alone counts as a difference.
      if (actual.argb[i] != expected->argb[i]) {
        ++differing;
        diff.argb[i] = 0xffff0000u;
      } else {
        // Unchanged pixels are dimmed to a quarter so that red stands out. The mask drops the bits
        // that the shift carries in from the next channel: white 0xffffffff becomes 0xff3f3f3f.
        diff.argb[i] = 0xff000000u | ((actual.argb[i] >> 2) & 0x3f3f3fu);
      }
    }
  }
  if (same_size && differing == 0) return;
  const std::filesystem::path out_dir = std::filesystem::path(::testing::TempDir()) / "tavu_golden_failures";
  const std::string stem = golden.stem().string();
  write_png(out_dir / (stem + ".actual.png"), actual);
  // With different sizes no pixels were compared, so there is no diff to write.
  if (same_size) write_png(out_dir / (stem + ".diff.png"), diff);
  ADD_FAILURE() << "golden " << relative
                << " differs: " << (same_size ? std::to_string(differing) + " pixels" : std::string("size"))
                << "; actual and diff in " << out_dir;
}

}  // namespace tavu::testing_golden
