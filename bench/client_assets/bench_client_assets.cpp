// The start-up asset load on the built-in bundle, beside a reference that
// does only the work no loader can avoid on the same files: libpng's
// simplified API decoding every PNG, nlohmann::json parsing the river and
// glyph documents, and reading every OBJ and MTL. Peak heap is counted by
// the global allocation functions of this program.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <png.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/bundle_source.h"
#include "client/assets/client_asset_set.h"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void note_alloc(void* p) {
  if (p == nullptr) return;
  const std::size_t now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {}
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p != nullptr) g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace tavu;

// Peak heap of one more run of `work`, above what was live before it.
template <class F>
double peak_mib(F&& work) {
  const std::size_t base = g_live.load();
  g_peak.store(base);
  work();
  return static_cast<double>(g_peak.load() - base) / (1024.0 * 1024.0);
}

void BM_load_client_assets(benchmark::State& state) {
  const auto source = assets::embedded_release_bundle_source();
  const auto events = [](std::string_view) {};
  for (auto _ : state) {
    auto set = client_assets::load_client_assets(source, events);
    if (!set) state.SkipWithError(set.error().display().c_str());
    benchmark::DoNotOptimize(set);
  }
  state.counters["peak_heap_MiB"] =
      peak_mib([&] { benchmark::DoNotOptimize(client_assets::load_client_assets(source, events)); });
}
BENCHMARK(BM_load_client_assets)->Unit(benchmark::kMillisecond);

void reference_work(const assets::AssetBundleSource& source) {
  for (const auto& file : *source.embedded_files) {
    const std::string_view path = file.path;
    if (path.ends_with(".png")) {
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      if (png_image_begin_read_from_memory(&image, file.content.data(), file.content.size()) == 0) continue;
      image.format = PNG_FORMAT_RGBA;
      std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
      png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
      benchmark::DoNotOptimize(pixels.data());
    } else if (path.ends_with(".obj") || path.ends_with(".mtl")) {
      auto text = assets::read_bundle_asset_text(source, path);
      benchmark::DoNotOptimize(text);
    } else if (path == "assets/world/canonical_rivers.json" || path == client_assets::kCockpitGlyphManifestPath) {
      auto doc = nlohmann::json::parse(file.content.begin(), file.content.end());
      benchmark::DoNotOptimize(doc);
    }
  }
}

void BM_reference_client_asset_files(benchmark::State& state) {
  const auto source = assets::embedded_release_bundle_source();
  for (auto _ : state) reference_work(source);
  state.counters["peak_heap_MiB"] = peak_mib([&] { reference_work(source); });
}
BENCHMARK(BM_reference_client_asset_files)->Unit(benchmark::kMillisecond);

}  // namespace
