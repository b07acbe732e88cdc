#include "client/replay/replay_files.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "support/fs.h"
#include "support/os_file.h"

namespace tavu::replay {

std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path, std::uint64_t max_size,
                                                            std::optional<std::uint64_t> expected_size) {
  auto os_fail = [](int e) { return std::unexpected(FileReadError{support::os_error_text(e), std::nullopt}); };
  auto file = support::os::File::open(path, support::os::OpenFor::Reading);
  if (!file) return os_fail(file.error());
  const auto info = file->info();
  if (!info) return os_fail(info.error());
  if (info->folder) return os_fail(EISDIR);
  if (!info->regular) return std::unexpected(FileReadError{"not a regular file", std::nullopt});
  const std::uint64_t size = info->size;
  if (size > max_size) return os_fail(EFBIG);
  if (expected_size && *expected_size != size) return std::unexpected(FileReadError{{}, size});
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = file->read_some(bytes.data() + done, bytes.size() - done);
    if (!n) return os_fail(n.error());
    if (*n == 0) break;  // the file shrank under us: keep what is there
    done += *n;
  }
  bytes.resize(done);
  return bytes;
}

namespace {

// Sets the size without writing the new bytes: inflate writes them next.
void resize_for_output(std::string& out, std::uint64_t size) {
  out.resize_and_overwrite(static_cast<std::size_t>(size), [](char*, std::size_t n) { return n; });
}

}  // namespace

std::expected<void, GunzipError> gunzip_member_into(std::span<const std::uint8_t> data, std::uint64_t cap,
                                                    std::string& out) {
  z_stream z{};
  // 16 + 15: gzip framing only, the largest window.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::unexpected(GunzipError{"inflate setup failed", false});
  struct Ender {
    z_stream* z;
    ~Ender() { inflateEnd(z); }
  } ender{&z};

  // The buffer grows geometrically but never past cap + 1: one byte beyond the
  // cap is enough to know it was exceeded. What the buffer already holds
  // from an earlier member is used first.
  const std::uint64_t limit = cap + 1;
  const std::uint64_t want = std::min<std::uint64_t>(
      limit, std::max<std::uint64_t>({64 * 1024, data.size() * 4ULL, std::uint64_t{out.capacity()}}));
  resize_for_output(out, want);
  std::size_t in_done = 0;
  std::uint64_t out_done = 0;
  for (;;) {
    const std::size_t in_step = std::min<std::size_t>(data.size() - in_done, 1U << 30);
    z.next_in = const_cast<Bytef*>(data.data() + in_done);
    z.avail_in = static_cast<uInt>(in_step);
    const std::uint64_t out_step = std::min<std::uint64_t>(out.size() - out_done, 1U << 30);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + out_done);
    z.avail_out = static_cast<uInt>(out_step);
    const int rc = inflate(&z, Z_NO_FLUSH);
    in_done += in_step - z.avail_in;
    out_done += out_step - z.avail_out;
    if (out_done > cap)
      return std::unexpected(GunzipError{fmt::format("decompressed size exceeds {} bytes", cap), true});
    if (rc == Z_STREAM_END) break;
    if (rc == Z_DATA_ERROR) {
      return std::unexpected(GunzipError{z.msg != nullptr ? z.msg : "corrupt gzip data", false});
    }
    if (rc == Z_MEM_ERROR) return std::unexpected(GunzipError{"out of memory while inflating", false});
    if (rc == Z_NEED_DICT) return std::unexpected(GunzipError{"gzip stream asks for a preset dictionary", false});
    const bool made_progress = (in_step - z.avail_in) != 0 || (out_step - z.avail_out) != 0;
    if (in_done == data.size() && z.avail_out != 0) {
      return std::unexpected(GunzipError{"unexpected end of gzip stream", false});
    }
    if (out_done == out.size()) {
      resize_for_output(out, std::min<std::uint64_t>(limit, std::max<std::uint64_t>(out.size() * 2ULL, 64 * 1024)));
    } else if (!made_progress) {
      return std::unexpected(GunzipError{"unexpected end of gzip stream", false});
    }
  }
  out.resize(static_cast<std::size_t>(out_done));
  return {};
}

std::expected<std::string, GunzipError> gunzip_member(std::span<const std::uint8_t> data, std::uint64_t cap) {
  std::string out;
  if (auto done = gunzip_member_into(data, cap, out); !done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace tavu::replay
