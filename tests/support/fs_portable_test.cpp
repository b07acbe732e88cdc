// The file helpers' behaviour that holds on every system, Windows included:
// replacing an existing file (which a plain rename refuses on Windows),
// capped reads and their refusals, names beyond ASCII.
#include "support/fs.h"
#include "support/os_file.h"

#include "tests/common/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace tavu::support {
namespace {

namespace fs = std::filesystem;

using PortableFiles = ::tavu::testing_files::TempFolder;

TEST_F(PortableFiles, AtomicReplaceCreatesThenReplacesWholeAndLeavesNoTemporaryFile) {
  const auto target = root_ / "a" / "b" / "player-settings.json";
  ASSERT_TRUE(atomic_replace(target, "first, longer content", 1));
  EXPECT_EQ(read(target), "first, longer content");
  ASSERT_TRUE(atomic_replace(target, "second\n", 2));
  EXPECT_EQ(read(target), "second\n");  // bytes as given: no newline translation
  EXPECT_EQ(names_in(root_ / "a" / "b"), std::vector<std::string>{"player-settings.json"});
}

TEST_F(PortableFiles, AtomicReplaceFailuresKeepTheTargetAndRemoveTheTemporaryFile) {
  // A folder with content cannot be replaced by a file.
  const auto busy = root_ / "busy";
  fs::create_directories(busy / "inside");
  const auto replaced = atomic_replace(busy, "payload", 9);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().kind, FsError::Kind::Replace);
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"busy"});

  // A file where a folder should be.
  write(root_ / "file", "x");
  const auto created = atomic_replace(root_ / "file" / "sub" / "settings.json", "payload", 1);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind, FsError::Kind::CreateFolder);

  // Something already at the temporary name is never written through.
  write(temporary_path_for(root_ / "gate.json", 7), "not ours");
  const auto exclusive = atomic_replace(root_ / "gate.json", "payload", 7);
  ASSERT_FALSE(exclusive);
  EXPECT_EQ(exclusive.error().kind, FsError::Kind::Write);
  EXPECT_EQ(read(temporary_path_for(root_ / "gate.json", 7)), "not ours");
  EXPECT_FALSE(fs::exists(root_ / "gate.json"));
}

TEST_F(PortableFiles, CappedReadsTakeSmallRegularFilesOnly) {
  write(root_ / "four", "ab\r\n");
  write(root_ / "empty", "");
  struct Case {
    fs::path path;
    std::size_t cap;
    std::string outcome;  // the content, or the error text
  };
  const Case cases[] = {
      {root_ / "four", 4, "ab\r\n"},
      {root_ / "empty", 0, ""},
      {root_ / "four", 3, os_error_text(EFBIG)},
      {root_ / "missing", 4, os_error_text(ENOENT)},
      {root_, 4, os_error_text(EISDIR)},
      {fs::path(std::string("four\0x", 6)), 4, os_error_text(EINVAL)},
  };
  for (const Case& c : cases) {
    const auto got = read_capped_file(c.path, c.cap);
    EXPECT_EQ(got ? *got : got.error().display(), c.outcome) << c.path;
  }
}

TEST_F(PortableFiles, NamesBeyondAsciiAreWrittenReadAndShownAsUtf8) {
  const auto name = fs::path(u8"l\u00e4ht\u00f6-\u6d4b\u8bd5.json");
  ASSERT_TRUE(atomic_replace(root_ / name, "{}", 3));
  const auto got = read_capped_file(root_ / name, 16);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "{}");
  EXPECT_EQ(path_utf8(name), "l\xc3\xa4ht\xc3\xb6-\xe6\xb5\x8b\xe8\xaf\x95.json");
}

TEST_F(PortableFiles, AppendedStreamsKeepBytesAndEarlierContent) {
  const auto path = root_ / "log.txt";
  write(path, "one\n");
  auto file = os::File::open(path, os::OpenFor::Append);
  ASSERT_TRUE(file);
  std::FILE* stream = file->into_stream("a");
  ASSERT_NE(stream, nullptr);
  std::fputs("two\n", stream);
  std::fclose(stream);
  EXPECT_EQ(read(path), "one\ntwo\n");

  auto truncated = os::File::open(path, os::OpenFor::Truncate);
  ASSERT_TRUE(truncated);
  EXPECT_EQ(truncated->write_all("three\n"), 0);
  EXPECT_EQ(truncated->close(), 0);
  EXPECT_EQ(read(path), "three\n");

  EXPECT_EQ(os::File::open(path, os::OpenFor::NewExclusive).error(), EEXIST);
}

TEST_F(PortableFiles, LogFilesOpenOnlyWhereAPlainFileIs) {
  const auto path = root_ / "net.log";
  write(path, "one\n");
  for (const auto& [at, line, whole] :
       {std::tuple{WriteAt::End, "two\n", "one\ntwo\n"}, std::tuple{WriteAt::Start, "three\n", "three\n"}}) {
    auto file = open_file_for_writing(path, at);
    ASSERT_TRUE(file) << file.error().display();
    EXPECT_EQ(file->write_all(line), 0);
    EXPECT_EQ(file->close(), 0);
    EXPECT_EQ(read(path), whole);
  }
  // A device named as a log is neither written nor waited on: the null
  // device of whichever system runs this.
  const fs::path device = fs::exists("/dev/null") ? fs::path("/dev/null") : fs::path("NUL");
  for (const WriteAt at : {WriteAt::End, WriteAt::Start}) {
    const auto refused = open_file_for_writing(device, at);
    ASSERT_FALSE(refused) << device;
    EXPECT_EQ(refused.error().display(), "not a regular file");
  }
  EXPECT_EQ(open_file_for_writing(root_, WriteAt::End).error().display(), os_error_text(EISDIR));
}

}  // namespace
}  // namespace tavu::support
