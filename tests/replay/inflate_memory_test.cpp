// What inflating a replay chunk may allocate: each case runs in a child
// process whose address space may grow by the cap plus one inflate step and
// a little slack, no more, so a buffer that outgrows the cap fails the child.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <span>
#include <string>

#include "client/replay/replay_files.h"
#include "client/replay/replay_load.h"
#include "tests/assets/small_bundle.h"
#include "tests/common/temp_folder.h"
#include "tests/replay/replay_bundle_fixture.h"

// The sanitizers reserve terabytes of shadow address space up front, so no
// limit on the address space can be set under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVU_ADDRESS_SPACE_LIMIT 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TAVU_ADDRESS_SPACE_LIMIT 0
#endif
#endif
#ifndef TAVU_ADDRESS_SPACE_LIMIT
#define TAVU_ADDRESS_SPACE_LIMIT 1
#endif

namespace tavu::replay::inflate_memory {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kCap = 8 * kMiB;
// Past the cap: one inflate step, zlib's state and malloc's own pages, with
// room to spare. A buffer that doubles past the cap needs far more.
constexpr std::uint64_t kSlack = 2 * kMiB;

// A gzip member of `size` bytes of `fill`, made without holding them.
std::string deflate_of(std::uint64_t size, char fill) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  const std::string block(kMiB, fill);
  std::string out;
  char buffer[64 * 1024];
  std::uint64_t left = size;
  for (;;) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    left -= take;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    z.avail_in = static_cast<uInt>(take);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc = Z_OK;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      rc = deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
    if (rc == Z_STREAM_END || left == 0) break;
  }
  deflateEnd(&z);
  return out;
}

// Each member made once for the whole binary: the bombs take the longest.
const std::string& gzip_of(std::uint64_t size, char fill) {
  static std::map<std::pair<std::uint64_t, char>, std::string> made;
  auto [it, fresh] = made.try_emplace({size, fill});
  if (fresh) it->second = deflate_of(size, fill);
  return it->second;
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The address space this process holds now, in bytes.
std::uint64_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

enum ChildExit : int { kAsExpected = 0, kWrongOutcome = 1, kOutOfMemory = 2 };

// Runs `body` in a child process allowed `room` more bytes of address space
// than it starts with; returns the child's exit code.
int run_with_room(std::uint64_t room, const std::function<bool()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit limit{address_space_in_use() + room, address_space_in_use() + room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(kWrongOutcome);
    int code = kWrongOutcome;
    try {
      code = body() ? kAsExpected : kWrongOutcome;
    } catch (const std::bad_alloc&) { code = kOutOfMemory; }
    ::_exit(code);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string exit_text(int code) {
  switch (code) {
    case kAsExpected: return "as expected";
    case kWrongOutcome: return "a wrong result";
    case kOutOfMemory: return "out of the address space allowed (more than cap + one inflate step)";
    default: return "exit " + std::to_string(code);
  }
}

class InflateMemory : public testing_files::TempFolder {
 protected:
  void SetUp() override {
    if (!TAVU_ADDRESS_SPACE_LIMIT) GTEST_SKIP() << "the sanitizers' shadow memory leaves no address space to limit";
    TempFolder::SetUp();
  }
};

// Members that stop at the cap, end on it, or end just past the size a
// doubling buffer would still take, each within cap + one step; some into a
// buffer kept from an earlier member nearly as large as the cap.
TEST_F(InflateMemory, TheBuffersNeverOutgrowTheCapByMoreThanOneStep) {
  struct Case {
    const char* name;
    std::uint64_t size;
    bool after_large;
    bool fits;
  };
  const Case cases[] = {
      {"a bomb twice the cap", 2 * kCap, false, false},
      {"a bomb after a large member", 2 * kCap, true, false},
      {"one byte past the cap", kCap + 1, false, false},
      {"exactly the cap", kCap, false, true},
      {"exactly the cap after a large member", kCap, true, true},
      {"just past half the cap", kCap / 2 + 1, false, true},
  };
  const std::string& earlier = gzip_of(kCap - 1, 'b');
  for (const Case& c : cases) {
    const std::string& member = gzip_of(c.size, 'a');
    const int code = run_with_room(kCap + kSlack, [&] {
      std::string out;
      if (c.after_large && !gunzip_member_into(bytes_of(earlier), kCap, out)) return false;
      const auto inflated = gunzip_member_into(bytes_of(member), kCap, out);
      if (!c.fits) return !inflated && inflated.error().exceeded;
      return inflated && out.size() == c.size && out.find_first_not_of('a') == std::string::npos;
    });
    EXPECT_EQ(code, kAsExpected) << c.name << ": " << exit_text(code);
  }
}

// The loader itself, a chunk just under its cap and then a bomb, within the
// same bound; the bomb is refused with the cap's text.
TEST_F(InflateMemory, TheLoaderRefusesABombWithinTheBound) {
  assets::testing::TempBundle content;
  assets::testing::SmallBundle().write(content);
  testing::ReplayBundle b(root_);
  b.add("a.gz", testing::chunk_doc({testing::keyframe(1)}) + std::string(kCap - kMiB, ' '));
  b.add_raw("b.gz", gzip_of(2 * kCap, 'a'));
  const auto manifest = b.save();
  ReplayLoadOptions options;
  options.env = [](std::string_view) { return std::optional<std::string>(); };
  options.chunk_inflate_cap = kCap;
  // On one thread: a worker's stack and malloc arena are address space too,
  // and a chunk decoded ahead of the merge has caps of its own, a quarter of
  // the chunk's (replay_chunk_loading.h).
  options.threads = 1;
  const std::string expected = "failed to gunzip replay chunk " + (root_ / "b.gz").string() +
                               ": decompressed size exceeds " + std::to_string(kCap) + " bytes";
  const int code = run_with_room(kCap + kSlack, [&] {
    const auto loaded = load_replay_session(manifest, content.source(), options);
    return !loaded && loaded.error().text == expected;
  });
  EXPECT_EQ(code, kAsExpected) << exit_text(code);
}

// The loader's own bound on decoded frames, with its defaults: a chunk of
// empty events frames whose text is a fraction of the inflate cap but whose
// frames would take several times it is refused while it is decoded, within
// its text, the decoded bound and the room that bound leaves.
TEST_F(InflateMemory, TheLoaderRefusesFramesPastTheDecodedCapWithinTheBound) {
  assets::testing::TempBundle content;
  assets::testing::SmallBundle().write(content);
  testing::ReplayBundle b(root_);
  const std::size_t frames = kChunkDecodedCap / sizeof(ReplayFrame) * 2;
  b.add("e.gz", testing::chunk_doc(std::vector<std::string>(frames, testing::events(1))));
  const auto manifest = b.save();
  ReplayLoadOptions options;
  options.env = [](std::string_view) { return std::optional<std::string>(); };
  const std::string expected = "failed to parse replay chunk " + (root_ / "e.gz").string() + ": decoded size exceeds " +
                               std::to_string(kChunkDecodedCap) + " bytes at line 1 column ";
  // The text (under 16 MiB), its inflate buffer's last growth, the decoded
  // bound and the list's room before its last growth, with slack.
  const int code = run_with_room(32 * kMiB + 2 * kChunkDecodedCap, [&] {
    const auto loaded = load_replay_session(manifest, content.source(), options);
    return !loaded && loaded.error().text.starts_with(expected);
  });
  EXPECT_EQ(code, kAsExpected) << exit_text(code);
}

}  // namespace
}  // namespace tavu::replay::inflate_memory
