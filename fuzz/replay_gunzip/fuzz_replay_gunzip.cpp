// Fuzzes the capped gunzip of replay chunks with a small cap: output never
// passes the cap, and whatever inflates agrees with zlib's own gzip reader
// run without a cap.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "client/replay/replay_files.h"

namespace {

constexpr std::uint64_t kCap = 64 * 1024;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  __builtin_trap();
}

// zlib's reference reading of the first member, stopping a little past the cap.
bool reference(const uint8_t* data, size_t size, std::string& out) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  out.assign(kCap + 2, '\0');
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto got = tavu::replay::gunzip_member(std::span(data, size), kCap);
  std::string want;
  const bool ok = reference(data, size, want);
  if (got) {
    if (got->size() > kCap) fail("output past the cap");
    if (!ok || want != *got) fail("inflated differently from zlib");
    return 0;
  }
  if (got.error().exceeded) {
    if (want.size() <= kCap) fail("cap reported below the cap");
    return 0;
  }
  if (ok && want.size() <= kCap) fail("refused a member zlib reads: " + got.error().message);
  return 0;
}
