// Loading a 30-minute recording (60 Hz, 16 aircraft: 180 chunks, about
// 108,000 frames) beside zlib inflating the same chunk files alone, round by
// round in alternating order; `ratio` is the load's time over the inflate's.
//
// BM_LoadAgainstInflate runs each in a fresh process, as a client loads its
// replay once at start-up: the load's time includes faulting in the memory its
// frames take (`load_faults` pages), which the inflate, reusing one buffer,
// hardly touches. BM_LoadAgainstInflateWarm repeats both in this process, where
// later rounds reuse the memory earlier ones freed: the work of reading alone.
// It also gives what the loaded session holds (`decoded_MB`), the largest
// chunk's text and the bytes per aircraft-minute, as JSON and decoded.
//
//   build/default/bench/replay_load/bench_replay_load
//
// runs 7 rounds of each and reports every round, then the median, mean,
// spread (min, max, stddev) and the load average.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "assets/release_packaging.h"
#include "client/replay/replay_load.h"

namespace {

namespace fs = std::filesystem;
using namespace tavu::replay;

constexpr int kMinutes = 30;
constexpr int kAircraft = 16;
constexpr int kRounds = 7;

struct Recording {
  fs::path dir;
  fs::path manifest;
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
    rec.manifest = rec.dir / "bundle" / "manifest.json";
    const std::string command = fmt::format("'{}' --out '{}' --seconds {} --aircraft {}", TAVU_DEMO_REPLAY_GENERATOR,
                                            (rec.dir / "bundle").string(), kMinutes * 60, kAircraft);
    if (std::system(command.c_str()) != 0) std::abort();
    for (const auto& e : fs::directory_iterator(rec.dir / "bundle" / "chunks")) rec.chunks.push_back(e.path());
    std::sort(rec.chunks.begin(), rec.chunks.end());
    return rec;
  }();
  return r;
}

void read_into(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The reference: each chunk file read and inflated whole into one buffer kept
// from chunk to chunk, grown when a chunk needs more. Gives the bytes inflated.
std::uint64_t largest_text = 0;
std::uint64_t inflate_all(const Recording& rec) {
  std::string stored;
  std::string out;
  std::uint64_t total = 0;
  for (const fs::path& p : rec.chunks) {
    read_into(p, stored);
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) std::abort();
    if (out.empty()) out.resize(stored.size() * 8);
    z.next_in = reinterpret_cast<Bytef*>(stored.data());
    z.avail_in = static_cast<uInt>(stored.size());
    for (;;) {
      z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
      z.avail_out = static_cast<uInt>(out.size() - z.total_out);
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK && rc != Z_BUF_ERROR) std::abort();
      if (z.avail_out == 0) out.resize(out.size() * 2);
    }
    total += z.total_out;
    largest_text = std::max<std::uint64_t>(largest_text, z.total_out);
    benchmark::DoNotOptimize(out.data());
    inflateEnd(&z);
  }
  return total;
}

// Gives the frames loaded; `decoded`, when given, what the session holds.
std::size_t load(const Recording& rec, double* decoded = nullptr) {
  static const auto source = tavu::assets::embedded_release_bundle_source();
  const std::size_t before = mallinfo2().uordblks;
  auto s = load_replay_session(rec.manifest, source, {.env = [](std::string_view) { return std::nullopt; }});
  if (!s) {
    std::fprintf(stderr, "load failed: %s\n", s.error().text.c_str());
    std::abort();
  }
  benchmark::DoNotOptimize(s->frames.data());
  if (decoded != nullptr) *decoded = static_cast<double>(mallinfo2().uordblks - before);
  return s->frames.size();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct ChildRun {
  double seconds = 0;  // the work alone, as the child timed it
  double cpu_seconds = 0;
  double peak_rss_bytes = 0;
  double minor_faults = 0;
  std::uint64_t result = 0;
};

// Runs `work` in a fresh child process and collects its time and usage.
template <class Work>
ChildRun in_child(Work&& work) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::close(fds[0]);
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t result = work();
    const double report[2] = {seconds_since(start), static_cast<double>(result)};
    const bool written = ::write(fds[1], report, sizeof report) == static_cast<ssize_t>(sizeof report);
    ::_exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  double report[2] = {};
  const bool read = ::read(fds[0], report, sizeof report) == static_cast<ssize_t>(sizeof report);
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {report[0], secs(usage.ru_utime) + secs(usage.ru_stime), usage.ru_maxrss * 1024.0,
          static_cast<double>(usage.ru_minflt), static_cast<std::uint64_t>(report[1])};
}

void add_statistics(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRounds)->UseManualTime();
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  b->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

void BM_LoadAgainstInflate(benchmark::State& state) {
  const Recording& rec = recording();
  static int round = 0;
  for (auto _ : state) {
    ChildRun inflated, loaded;
    // Alternating which goes first, so neither always runs on a cache or
    // machine state the other left.
    if (round++ % 2 == 0) {
      inflated = in_child([&] { return inflate_all(rec); });
      loaded = in_child([&] { return load(rec); });
    } else {
      loaded = in_child([&] { return load(rec); });
      inflated = in_child([&] { return inflate_all(rec); });
    }
    state.SetIterationTime(loaded.seconds);
    state.counters["inflate_ms"] = inflated.seconds * 1e3;
    state.counters["load_ms"] = loaded.seconds * 1e3;
    state.counters["ratio"] = loaded.seconds / inflated.seconds;
    state.counters["inflate_cpu_ms"] = inflated.cpu_seconds * 1e3;
    state.counters["load_cpu_ms"] = loaded.cpu_seconds * 1e3;
    state.counters["load_faults"] = loaded.minor_faults;
    state.counters["inflate_faults"] = inflated.minor_faults;
    state.counters["load_peak_rss_MB"] = loaded.peak_rss_bytes / 1e6;
    state.counters["json_MB"] = static_cast<double>(inflated.result) / 1e6;
    state.counters["frames"] = static_cast<double>(loaded.result);
  }
}
BENCHMARK(BM_LoadAgainstInflate)->Apply(add_statistics);

void BM_LoadAgainstInflateWarm(benchmark::State& state) {
  const Recording& rec = recording();
  // Freed memory stays with this process, for the next round to reuse.
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t json_bytes = inflate_all(rec);
    const double inflate_seconds = seconds_since(start);
    const auto load_start = std::chrono::steady_clock::now();
    double decoded = 0;
    const std::size_t frames = load(rec, &decoded);
    const double load_seconds = seconds_since(load_start);
    state.SetIterationTime(load_seconds);
    state.counters["inflate_ms"] = inflate_seconds * 1e3;
    state.counters["load_ms"] = load_seconds * 1e3;
    state.counters["ratio"] = load_seconds / inflate_seconds;
    state.counters["json_MB"] = static_cast<double>(json_bytes) / 1e6;
    state.counters["json_MBps"] = static_cast<double>(json_bytes) / 1e6 / load_seconds;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["decoded_MB"] = decoded / 1e6;
    state.counters["largest_chunk_text_MB"] = static_cast<double>(largest_text) / 1e6;
    const double aircraft_minutes = kAircraft * kMinutes;
    state.counters["json_B_per_aircraft_min"] = static_cast<double>(json_bytes) / aircraft_minutes;
    state.counters["decoded_B_per_aircraft_min"] = decoded / aircraft_minutes;
  }
}
BENCHMARK(BM_LoadAgainstInflateWarm)->Apply(add_statistics);

}  // namespace
