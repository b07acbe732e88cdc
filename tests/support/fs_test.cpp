/*
 * Checks the file helpers on a POSIX system, where permission bits, symbolic links, FIFOs and
 * devices matter; the error numbers expected are Linux ones. atomic_replace writes to a temporary
 * name made from the target and a number the caller passes, then renames that file over the
 * target. Because the tests choose the number, they can place an obstacle at the temporary name
 * beforehand. The read tests are tables in which one string holds either the content or the error
 * text.
 */
#include "support/fs.h"

#include "tests/common/temp_folder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tavu::support {
namespace {

namespace fs = std::filesystem;

class AtomicReplace : public ::tavu::testing_files::TempFolder {
 protected:
  // Uses lstat, so a link would show its own mode and not that of the file it points to. The mask
  // drops the file type bits, so a regular file with mode 0600 compares equal to 0600.
  static unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
  }
};

TEST_F(AtomicReplace, CreatesPrivateFoldersAndFile) {
  const auto target = root_ / "a" / "b" / "player-settings.json";
  ASSERT_TRUE(atomic_replace(target, "{\n  \"x\": 1\n}", 42));
  EXPECT_EQ(read(target), "{\n  \"x\": 1\n}");
  EXPECT_EQ(mode_of(target), 0600u);
  // Both folders made on the way are private, not just the innermost one.
  EXPECT_EQ(mode_of(root_ / "a"), 0700u);
  EXPECT_EQ(mode_of(root_ / "a" / "b"), 0700u);
  EXPECT_EQ(names_in(root_ / "a" / "b"), std::vector<std::string>{"player-settings.json"});
}

TEST_F(AtomicReplace, ReplacesExistingContentWholeAndLeavesExistingFoldersAlone) {
  ::chmod(root_.c_str(), 0755);
  const auto target = root_ / "native-auth-callback.url";
  ASSERT_TRUE(atomic_replace(target, "first, longer content", 1));
  // The second text is shorter, so any tail of the first left behind would show in the read below.
  ASSERT_TRUE(atomic_replace(target, "second", 2));
  EXPECT_EQ(read(target), "second");
  // root_ existed before the call; 0700 here would mean that the helper changes folders it did not
  // create.
  EXPECT_EQ(mode_of(root_), 0755u);
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"native-auth-callback.url"});
}

// The number goes after the whole file name, which keeps the temporary file in the target's
// folder. A rename only works within one file system, so it could not be put just anywhere.
TEST_F(AtomicReplace, TemporaryNameIsTargetNameDotNanosDotTmp) {
  EXPECT_EQ(temporary_path_for(root_ / "native-auth-callback.url", 1700000000123456789),
            root_ / "native-auth-callback.url.1700000000123456789.tmp");
  EXPECT_EQ(temporary_path_for("account-gate.json", 0), fs::path("account-gate.json.0.tmp"));
}

TEST_F(AtomicReplace, NeverWritesThroughALinkAtTheTemporaryName) {
  const auto target = root_ / "gate.json";
  const auto victim = root_ / "victim";
  { std::ofstream(victim) << "untouched"; }
  // The 7 matches the number passed to atomic_replace below, so the link sits exactly where the
  // temporary file would go. An open that followed it would overwrite victim.
  fs::create_symlink(victim, temporary_path_for(target, 7));

  const auto result = atomic_replace(target, "payload", 7);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, FsError::Kind::Write);
  EXPECT_EQ(read(victim), "untouched");
  EXPECT_FALSE(fs::exists(target));
  // The link is not ours: it stays where it was.
  EXPECT_TRUE(fs::is_symlink(temporary_path_for(target, 7)));
}

TEST_F(AtomicReplace, FailedRenameRemovesTheTemporaryFileAndKeepsTheTarget) {
  const auto target = root_ / "busy";
  fs::create_directories(target / "inside");  // a non-empty folder cannot be replaced by a file

  const auto result = atomic_replace(target, "payload", 9);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, FsError::Kind::Replace);
  EXPECT_EQ(result.error().display(), "failed to replace " + target.string() + ": Is a directory (os error 21)");
  // busy.9.tmp had been written by the time the rename failed, so its absence shows the clean-up.
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"busy"});
}

TEST_F(AtomicReplace, FolderThatCannotBeCreatedIsReportedWithTheSystemMessage) {
  { std::ofstream(root_ / "file") << "x"; }
  const auto target = root_ / "file" / "sub" / "settings.json";

  const auto result = atomic_replace(target, "payload", 1);
  ASSERT_FALSE(result);
  // The message names the folder that could not be made, not the target file.
  EXPECT_EQ(result.error().display(),
            "failed to create " + (root_ / "file" / "sub").string() + ": Not a directory (os error 20)");
}

using CappedRead = ::tavu::testing_files::TempFolder;

TEST_F(CappedRead, ReadsSmallRegularFilesAndRefusesEverythingElseAtOnce) {
  write(root_ / "four", "abcd");
  write(root_ / "empty", "");
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
  fs::create_symlink(root_ / "four", root_ / "link");
  struct Case {
    fs::path path;
    std::size_t cap;
    std::string outcome;  // the content, or the error text
  };
  // The cap is inclusive: four bytes pass with 4 and fail with 3, and an empty file passes with 0.
  // Links are followed by default. The last path holds a NUL, where a C call would stop and open
  // "four" instead, so it has to be refused.
  const Case cases[] = {
      {root_ / "four", 4, "abcd"},
      {root_ / "empty", 0, ""},
      {root_ / "link", 4, "abcd"},
      {root_ / "four", 3, "File too large (os error 27)"},
      {root_ / "missing", 4, "No such file or directory (os error 2)"},
      {root_ / "four" / "x", 4, "Not a directory (os error 20)"},
      {root_, 4, "Is a directory (os error 21)"},
      {root_ / "fifo", 4, "not a regular file"},  // no writer: a blocking open would wait forever
      {"/dev/zero", 4, "not a regular file"},     // a blocking read would never end
      {fs::path(std::string("four\0x", 6)), 4, "Invalid argument (os error 22)"},
  };
  for (const Case& c : cases) {
    const auto got = read_capped_file(c.path, c.cap);
    EXPECT_EQ(got ? *got : got.error().display(), c.outcome) << c.path;
  }
}

TEST_F(CappedRead, OptionsRefuseLinksAndHoldTheFileToAnExpectedSize) {
  write(root_ / "four", "abcd");
  fs::create_symlink(root_ / "four", root_ / "link");
  struct Case {
    fs::path path;
    ReadCappedOptions options;
    std::string outcome;  // the content, or the error text
    std::optional<std::uint64_t> actual_size;
  };
  // The cap of 16 is above every size here, so only the options decide. Through the link,
  // expected_size is held against the 4 bytes of the file it leads to. actual_size is filled in
  // for a size mismatch but not for a refused link.
  const Case cases[] = {
      {root_ / "four", {.refuse_links = true, .expected_size = std::nullopt}, "abcd", std::nullopt},
      {root_ / "link",
       {.refuse_links = true, .expected_size = std::nullopt},
       "Too many levels of symbolic links (os error 40)",
       std::nullopt},
      {root_ / "four", {.refuse_links = false, .expected_size = 4}, "abcd", std::nullopt},
      {root_ / "four", {.refuse_links = false, .expected_size = 5}, "file is 4 bytes, not the size expected", 4},
      {root_ / "link", {.refuse_links = false, .expected_size = 3}, "file is 4 bytes, not the size expected", 4},
  };
  for (const Case& c : cases) {
    const auto got = read_capped_file(c.path, 16, c.options);
    EXPECT_EQ(got ? *got : got.error().display(), c.outcome) << c.path;
    EXPECT_EQ(got ? std::nullopt : got.error().actual_size, c.actual_size) << c.path;
  }
}

TEST(OsErrorText, CarriesMessageAndNumber) { EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)"); }

}  // namespace
}  // namespace tavu::support
