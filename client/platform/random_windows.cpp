#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>

#include <fmt/format.h>

#include "client/platform/random.h"
#include "client/platform/random_windows.h"

namespace tavu::platform {

namespace windows_random {

ProcessPrngFn resolve_process_prng() {
  // Only from the system folder: a DLL of that name beside the program must
  // not stand in for the system's generator.
  HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  FARPROC proc = GetProcAddress(module, "ProcessPrng");
  // The module stays loaded for the life of the process, as the pointer needs.
  return proc == nullptr ? nullptr : reinterpret_cast<ProcessPrngFn>(reinterpret_cast<void (*)()>(proc));
}

std::expected<void, std::string> fill_random_using(ProcessPrngFn process_prng, std::span<std::uint8_t> out) {
  for (std::size_t done = 0; done < out.size();) {
    const std::size_t n = std::min(kDrawBytes, out.size() - done);
    if (process_prng != nullptr) {
      // ProcessPrng always succeeds; its result carries no information.
      (void)process_prng(out.data() + done, n);
    } else {
      const NTSTATUS status =
          BCryptGenRandom(nullptr, out.data() + done, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
      if (status < 0) {
        return std::unexpected(
            fmt::format("BCryptGenRandom failed with status {:#010x}", static_cast<std::uint32_t>(status)));
      }
    }
    done += n;
  }
  return {};
}

}  // namespace windows_random

namespace {

windows_random::ProcessPrngFn process_prng() {
  static const windows_random::ProcessPrngFn fn = windows_random::resolve_process_prng();
  return fn;
}

}  // namespace

std::expected<void, std::string> fill_random(std::span<std::uint8_t> out) {
  return windows_random::fill_random_using(process_prng(), out);
}

std::string_view random_generator_name() { return process_prng() != nullptr ? "ProcessPrng" : "BCryptGenRandom"; }

}  // namespace tavu::platform
