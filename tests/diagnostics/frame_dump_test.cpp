// Frame dumps from SDL's software renderer, read back with libpng.
#include <sys/resource.h>

#include <csignal>

#include <gtest/gtest.h>

#include "client/diagnostics/frame_dump.h"
#include "tests/common/png_golden.h"
#include "tests/common/software_canvas.h"
#include "tests/common/temp_folder.h"
#include "tests/diagnostics/diag_fixtures.h"

namespace tavu::diagnostics {
namespace {

using namespace diag_test;

// Gives each test an existing dumps folder and a picture whose pixels are known. The settings must
// be one object for a whole run of frames, as dumping once depends on what happened on earlier
// frames; a new object starts a new run.
class DiagFrameDump : public testing_files::TempFolder {
 protected:
  // With every_n empty, one dump is made, at the first frame that reaches `after`; with a number,
  // a dump is made at each multiple of it.
  FrameDumpSettings settings(std::optional<std::uint64_t> every_n, std::uint64_t after) {
    return {root_ / "dumps", every_n, after, false};
  }
  void SetUp() override {
    // The base class must set up root_ before the folder can be made inside it.
    TempFolder::SetUp();
    std::filesystem::create_directories(root_ / "dumps");
  }
  // A frame with a few known pixels on black.
  static void draw(testing_canvas::SoftwareCanvas& canvas) {
    canvas.clear_black();
    SDL_SetRenderDrawColor(canvas.renderer(), 200, 40, 10, 255);
    // Covers x from 10 to 39 and y from 20 to 24; the far edges, 40 and 25, are outside.
    const SDL_Rect rect{10, 20, 30, 5};
    SDL_RenderFillRect(canvas.renderer(), &rect);
  }
  // The frame numbers of the "wrote" lines.
  static std::vector<std::string> wrote(const std::string& text) {
    std::vector<std::string> frames;
    for (const auto& line : lines_of(text)) {
      // The prefix is 23 characters long, so the number starts at position 23 and ends at the next
      // space: "frame_dump wrote frame=120 path=..." gives "120".
      if (line.starts_with("frame_dump wrote frame=")) frames.push_back(line.substr(23, line.find(' ', 23) - 23));
    }
    return frames;
  }
};

TEST_F(DiagFrameDump, OnceModeDumpsFrame120AndReadsBack) {
  testing_canvas::SoftwareCanvas canvas(640, 480);
  draw(canvas);
  auto s = settings(std::nullopt, 120);
  Captured err;
  for (std::uint64_t frame = 0; frame <= 200; ++frame) dump_frame_png(s, canvas.renderer(), frame, 0, err.get());
  const auto path = root_ / "dumps" / "frame_000120_640x480.png";
  // The whole text is compared, so a second dump among frames 121 to 200 would fail here.
  EXPECT_EQ(err.text(), "frame_dump wrote frame=120 path=" + path.string() + "\n");
  const auto picture = testing_golden::read_png(path);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 640u);
  EXPECT_EQ(picture->height, 480u);
  // The colour 200, 40, 10 is c8, 28, 0a in hex under an opaque alpha. The first two checks hit
  // opposite corners of the rectangle, the last two the pixels just below and just right of it,
  // which catches shifted rows or columns.
  EXPECT_EQ(picture->argb[20 * 640 + 10], 0xffc8280au);
  EXPECT_EQ(picture->argb[24 * 640 + 39], 0xffc8280au);
  EXPECT_EQ(picture->argb[25 * 640 + 10], 0xff000000u);
  EXPECT_EQ(picture->argb[20 * 640 + 40], 0xff000000u);
}

TEST_F(DiagFrameDump, WhichFramesAreDumped) {
  testing_canvas::SoftwareCanvas canvas(16, 8);
  draw(canvas);
  struct Case {
    std::optional<std::uint64_t> every_n;
    std::uint64_t after;
    std::vector<std::string> frames;
  };
  // The first case dumps from frame 0 though `after` is 1000, so `after` has no effect with an
  // interval. The last one asks for frame 95, which a run ending at 90 does not reach.
  const Case cases[] = {{30, 1000, {"0", "30", "60", "90"}}, {std::nullopt, 0, {"0"}}, {std::nullopt, 95, {}}};
  for (const auto& c : cases) {
    auto s = settings(c.every_n, c.after);
    Captured err;
    for (std::uint64_t frame = 0; frame <= 90; ++frame) dump_frame_png(s, canvas.renderer(), frame, 2, err.get());
    EXPECT_EQ(wrote(err.text()), c.frames) << c.after;
  }
  auto s = settings(std::nullopt, 0);
  Captured err;
  // Checks two things about the name: a number wider than six digits is kept whole, and the size
  // comes from the index argument, here 1 for 1024x768, and not from the 16x8 canvas.
  dump_frame_png(s, canvas.renderer(), 1234567, 1, err.get());
  EXPECT_TRUE(std::filesystem::exists(root_ / "dumps" / "frame_1234567_1024x768.png")) << err.text();
}

// In once mode a failed attempt counts as the one dump: frames 4 to 9 are also past the start, yet
// only frame 3 is reported.
TEST_F(DiagFrameDump, ZeroSizedCanvasFailsOnceAndTheRunGoesOn) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 0, 0, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(surface, nullptr) << SDL_GetError();
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  auto s = settings(std::nullopt, 3);
  Captured err;
  for (std::uint64_t frame = 0; frame < 10; ++frame) dump_frame_png(s, renderer, frame, 0, err.get());
  EXPECT_EQ(err.text(), "frame_dump write_failed frame=3 error=zero-sized canvas\n");
  EXPECT_TRUE(names_in(root_ / "dumps").empty());
  // The renderer draws into the surface, so it goes first.
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
}

TEST_F(DiagFrameDump, DeletedFolderFailsEachDueFrame) {
  testing_canvas::SoftwareCanvas canvas(16, 8);
  draw(canvas);
  // An interval of 10 over frames 0 to 19 makes 0 and 10 due. Unlike once mode, a failure does not
  // stop later attempts, so both report.
  auto s = settings(10, 0);
  std::filesystem::remove_all(root_ / "dumps");
  Captured err;
  for (std::uint64_t frame = 0; frame < 20; ++frame) dump_frame_png(s, canvas.renderer(), frame, 0, err.get());
  const auto lines = lines_of(err.text());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "frame_dump write_failed frame=0 error=No such file or directory (os error 2)");
  EXPECT_TRUE(lines[1].starts_with("frame_dump write_failed frame=10 "));
}

// A file-size limit cuts the write short: the run hears of it and no
// partial PNG is left behind.
TEST_F(DiagFrameDump, ShortWriteLeavesNoPartialFile) {
  testing_canvas::SoftwareCanvas canvas(64, 64);
  canvas.clear_black();
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // The products wrap in Uint8 and give a noisy picture that compresses poorly; a plain one
      // could fit under the size limit and be written whole.
      SDL_SetRenderDrawColor(canvas.renderer(), static_cast<Uint8>(x * 37 + y * 11), static_cast<Uint8>(x * y),
                             static_cast<Uint8>(y * 53), 255);
      SDL_RenderDrawPoint(canvas.renderer(), x, y);
    }
  }
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG, which the
  // dump can report.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be put back without
  // privileges.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto s = settings(std::nullopt, 0);
  Captured err;
  dump_frame_png(s, canvas.renderer(), 0, 0, err.get());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Limit and handler are restored before the checks, because they apply to the whole process,
  // including the test runner's own output.
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(err.text(), "frame_dump write_failed frame=0 error=File too large (os error 27)\n");
  EXPECT_TRUE(names_in(root_ / "dumps").empty());
}

TEST(DiagFrameDumpEncoding, PngRoundTripAndRefusals) {
  // Four pixels with alphas 255, 128, 255 and 4: colours multiplied by alpha, or alpha dropped,
  // would not come back equal.
  const std::vector<std::uint8_t> rgba{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 1, 2, 3, 4};
  const auto png = encode_png_rgba(rgba, 2, 2);
  ASSERT_TRUE(png);
  png_image image;
  // libpng's simplified API needs the struct zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_memory(&image, png->data(), png->size()), 0);
  // Set after the begin call, which fills in the format of the file itself; this asks for 8-bit
  // RGBA on output, hence 2 * 2 * 4 = 16 bytes.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> back(16);
  ASSERT_NE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr), 0);
  EXPECT_EQ(back, rgba);
  EXPECT_EQ(encode_png_rgba(rgba, 0, 2).error(), "zero-sized canvas");
  // A 4x4 picture needs 64 bytes and only 16 are given, so the encoder must refuse and not read
  // past the end.
  EXPECT_FALSE(encode_png_rgba(rgba, 4, 4));  // fewer bytes than the size says
}

}  // namespace
}  // namespace tavu::diagnostics
