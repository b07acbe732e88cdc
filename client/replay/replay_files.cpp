#include "client/replay/replay_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "support/fs.h"
#include "support/try.h"

namespace tavu::replay {

std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path, std::uint64_t max_size,
                                                            std::optional<std::uint64_t> expected_size) {
  const std::size_t cap = static_cast<std::size_t>(std::min<std::uint64_t>(max_size, SIZE_MAX));
  auto bytes = support::read_capped_file(path, cap, {.refuse_links = false, .expected_size = expected_size});
  if (!bytes) {
    const support::FileError& e = bytes.error();
    if (e.actual_size) return std::unexpected(FileReadError{{}, e.actual_size});
    return std::unexpected(FileReadError{e.display(), std::nullopt});
  }
  return std::move(*bytes);
}

namespace {

// Counting output that is not kept goes through a window of this size: the
// one inflate step that may be held besides the output buffer.
constexpr std::size_t kInflateStep = 256 * 1024;
constexpr std::uint64_t kFirstBuffer = 64 * 1024;

// Sets the size without writing the new bytes: inflate writes them next.
void resize_for_output(std::string& out, std::uint64_t size) {
  out.resize_and_overwrite(static_cast<std::size_t>(size), [](char*, std::size_t n) { return n; });
}

// A string's own growth may double its capacity past the size asked for (a
// last step to cap + 1 would allocate twice the cap), so every buffer is
// made here with exactly the room it needs.
std::string exact_buffer(std::uint64_t size) {
  std::string fresh;
  fresh.reserve(static_cast<std::size_t>(size));  // from empty: exactly `size`
  resize_for_output(fresh, size);
  return fresh;
}

// Room for `size` bytes, the old content dropped: the old buffer is released
// before the new one is allocated, so the two are never held together.
void replace_buffer(std::string& out, std::uint64_t size) {
  if (out.capacity() >= size) {
    resize_for_output(out, size);
    return;
  }
  std::string().swap(out);
  out = exact_buffer(size);
}

// Inflates one gzip member of `data`. `room(out_done)` gives the next window
// to write into whenever the last one is full; an empty window means there is
// no more room. Returns the number of bytes inflated.
template <class Room>
std::expected<std::uint64_t, GunzipError> inflate_member(std::span<const std::uint8_t> data, std::uint64_t cap,
                                                         Room&& room) {
  z_stream z{};
  // 16 + 15: gzip framing only, the largest window.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::unexpected(GunzipError{"inflate setup failed", false});
  struct Ender {
    z_stream* z;
    ~Ender() { inflateEnd(z); }
  } ender{&z};

  std::size_t in_done = 0;
  std::uint64_t out_done = 0;
  std::span<char> window = room(out_done);
  for (;;) {
    if (window.empty()) return std::unexpected(GunzipError{"gzip stream inflated differently twice", false});
    const std::size_t in_step = std::min<std::size_t>(data.size() - in_done, 1U << 30);
    z.next_in = const_cast<Bytef*>(data.data() + in_done);
    z.avail_in = static_cast<uInt>(in_step);
    const std::size_t out_step = std::min<std::size_t>(window.size(), 1U << 30);
    z.next_out = reinterpret_cast<Bytef*>(window.data());
    z.avail_out = static_cast<uInt>(out_step);
    const int rc = inflate(&z, Z_NO_FLUSH);
    in_done += in_step - z.avail_in;
    out_done += out_step - z.avail_out;
    window = window.subspan(out_step - z.avail_out);
    if (out_done > cap)
      return std::unexpected(GunzipError{fmt::format("decompressed size exceeds {} bytes", cap), true});
    if (rc == Z_STREAM_END) return out_done;
    if (rc == Z_DATA_ERROR) {
      return std::unexpected(GunzipError{z.msg != nullptr ? z.msg : "corrupt gzip data", false});
    }
    if (rc == Z_MEM_ERROR) return std::unexpected(GunzipError{"out of memory while inflating", false});
    if (rc == Z_NEED_DICT) return std::unexpected(GunzipError{"gzip stream asks for a preset dictionary", false});
    const bool made_progress = (in_step - z.avail_in) != 0 || (out_step - z.avail_out) != 0;
    if (in_done == data.size() && z.avail_out != 0) {
      return std::unexpected(GunzipError{"unexpected end of gzip stream", false});
    }
    if (window.empty()) {
      window = room(out_done);
    } else if (!made_progress) {
      return std::unexpected(GunzipError{"unexpected end of gzip stream", false});
    }
  }
}

}  // namespace

std::expected<void, GunzipError> gunzip_member_into(std::span<const std::uint8_t> data, std::uint64_t cap,
                                                    std::string& out) {
  // One byte beyond the cap is enough to know it was exceeded, so no buffer
  // is ever larger than cap + 1 bytes, and at no time do the buffers held
  // add up to more than that plus one inflate step.
  const std::uint64_t limit = cap + 1;

  // First pass: into `out`, which grows geometrically while a growing buffer
  // and its successor fit within the limit together. What `out` already
  // holds from an earlier member is used first.
  replace_buffer(
      out, std::min<std::uint64_t>(limit, std::max<std::uint64_t>({kFirstBuffer, data.size() * 4ULL, out.capacity()})));
  std::unique_ptr<char[]> step;  // the counting window, once the output no longer fits
  const auto first_room = [&](std::uint64_t out_done) -> std::span<char> {
    // The buffer as it stands first: it grows only once inflate has filled it.
    if (!step && out_done < out.size()) return std::span(out).subspan(static_cast<std::size_t>(out_done));
    if (!step) {
      const std::uint64_t size = out.size();
      const std::uint64_t next = std::min<std::uint64_t>(limit, std::max<std::uint64_t>(size * 2, kFirstBuffer));
      if (next > size && out.capacity() + next <= limit) {
        std::string bigger = exact_buffer(next);
        std::copy_n(out.data(), out_done, bigger.data());
        out.swap(bigger);
        return std::span(out).subspan(static_cast<std::size_t>(out_done));
      }
      // Past this point the output is only counted, and what was kept so far
      // is let go: a second pass writes the whole output into one buffer of
      // the size the first pass found.
      std::string().swap(out);
      step = std::make_unique_for_overwrite<char[]>(kInflateStep);
    }
    return {step.get(), kInflateStep};
  };
  auto inflated = inflate_member(data, cap, first_room);
  if (!inflated) return support::forward_error(inflated);
  if (!step) {
    out.resize(static_cast<std::size_t>(*inflated));
    return {};
  }
  step.reset();

  // Second pass: the size is known and the stream already checked, so it
  // fits; one byte of room past the end lets inflate finish the trailer.
  const std::uint64_t size = *inflated;
  replace_buffer(out, size + 1);
  bool given = false;
  const auto second_room = [&](std::uint64_t) -> std::span<char> {
    if (std::exchange(given, true)) return {};
    return std::span(out);
  };
  auto again = inflate_member(data, cap, second_room);
  if (!again) return support::forward_error(again);
  out.resize(static_cast<std::size_t>(*again));
  return {};
}

std::expected<std::string, GunzipError> gunzip_member(std::span<const std::uint8_t> data, std::uint64_t cap) {
  std::string out;
  TAVU_TRY(gunzip_member_into(data, cap, out));
  return out;
}

}  // namespace tavu::replay
