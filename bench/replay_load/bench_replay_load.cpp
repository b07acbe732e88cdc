// Loading a 30-minute recording (60 Hz, 16 aircraft, about 108,000 frames)
// beside zlib inflating the same chunk files alone. Reported with the load:
// JSON throughput, peak RSS against the decoded size and the largest chunk's
// text, and bytes per aircraft-minute, JSON and decoded.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "client/replay/replay_load.h"

namespace {

namespace fs = std::filesystem;
using namespace tavu::replay;

constexpr int kMinutes = 30;
constexpr int kAircraft = 16;

struct Recording {
  fs::path dir;
  std::vector<fs::path> chunks;
  ~Recording() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

// Written by the generator in its own process, so its memory never counts here.
const Recording& recording() {
  static Recording r = [] {
    Recording rec;
    std::string pattern = (fs::temp_directory_path() / "tavu_bench_replay_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    rec.dir = pattern;
    const std::string command = fmt::format("'{}' --out '{}' --seconds {} --aircraft {}", TAVU_DEMO_REPLAY_GENERATOR,
                                            (rec.dir / "bundle").string(), kMinutes * 60, kAircraft);
    if (std::system(command.c_str()) != 0) std::abort();
    for (const auto& e : fs::directory_iterator(rec.dir / "bundle" / "chunks")) rec.chunks.push_back(e.path());
    std::sort(rec.chunks.begin(), rec.chunks.end());
    return rec;
  }();
  return r;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string inflate_all(const std::string& stored) {
  z_stream z{};
  inflateInit2(&z, 16 + MAX_WBITS);
  std::string out(stored.size() * 8, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  z.avail_in = static_cast<uInt>(stored.size());
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) std::abort();
    if (z.avail_out == 0) out.resize(out.size() * 2);
  }
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// Peak RSS since the last reset, in bytes (Linux).
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_rss_bytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
  }
  return 0;
}

std::uint64_t json_bytes = 0;
std::uint64_t largest_text = 0;

void BM_InflateOnly(benchmark::State& state) {
  const Recording& rec = recording();
  reset_peak_rss();
  for (auto _ : state) {
    json_bytes = 0;
    for (const fs::path& p : rec.chunks) {
      const std::string text = inflate_all(read_all(p));
      json_bytes += text.size();
      largest_text = std::max<std::uint64_t>(largest_text, text.size());
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.counters["json_MB"] = static_cast<double>(json_bytes) / 1e6;
  state.counters["peak_rss_MB"] = peak_rss_bytes() / 1e6;
}
BENCHMARK(BM_InflateOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadReplaySession(benchmark::State& state) {
  const Recording& rec = recording();
  const auto source = tavu::assets::embedded_release_bundle_source();
  const fs::path manifest = rec.dir / "bundle" / "manifest.json";
  double decoded = 0;
  std::size_t frames = 0;
  reset_peak_rss();
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    auto s = load_replay_session(manifest, source);
    if (!s) {
      state.SkipWithError(s.error().text.c_str());
      return;
    }
    decoded = static_cast<double>(mallinfo2().uordblks - before);
    frames = s->frames.size();
    benchmark::DoNotOptimize(s->frames.data());
  }
  const double aircraft_minutes = kAircraft * kMinutes;
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["json_MBps"] =
      benchmark::Counter(static_cast<double>(json_bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_MB"] = peak_rss_bytes() / 1e6;
  state.counters["decoded_MB"] = decoded / 1e6;
  state.counters["largest_chunk_text_MB"] = static_cast<double>(largest_text) / 1e6;
  state.counters["json_B_per_aircraft_min"] = static_cast<double>(json_bytes) / aircraft_minutes;
  state.counters["decoded_B_per_aircraft_min"] = decoded / aircraft_minutes;
}
BENCHMARK(BM_LoadReplaySession)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
