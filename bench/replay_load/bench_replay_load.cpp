// Loading a 30-minute recording (60 Hz, 16 aircraft: 180 chunks, about
// 108,000 frames) beside zlib inflating the same chunk files alone, round by
// round in alternating order; `ratio` is the load's time over the inflate's.
//
// BM_LoadAgainstInflate runs each in a fresh process, as a client loads its
// replay once at start-up: the load's time includes faulting in the memory its
// frames take (`load_faults` pages), which the inflate, reusing one buffer,
// hardly touches. BM_LoadAgainstInflateWarm repeats both in this process, where
// later rounds reuse the memory earlier ones freed: the work of reading alone.
// Its CPU times are the whole process's, so they count the load's worker
// threads. It also gives what the loaded session holds (`decoded_MB`), the largest
// chunk's text and the bytes per aircraft-minute, as JSON and decoded. The
// load's time ends when the session is ready; dropping it comes after.
//
// BM_CapCase (run first) loads, in a fresh process, one chunk of 3,000,000 empty events
// frames (under 1 MB stored, about 200 MB of text): the most frames a chunk
// within the inflate cap can hold. It is refused at the decoded cap;
// `peak_rss_MB` is what refusing it takes.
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
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "assets/release_packaging.h"
#include "client/replay/replay_load.h"
#include "support/crypto.h"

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

const tavu::assets::AssetBundleSource& content_source() {
  static const auto source = tavu::assets::embedded_release_bundle_source();
  return source;
}

// The loaded session, or the load's error text.
std::expected<ReplaySession, ReplayError> load_session(const fs::path& manifest) {
  return load_replay_session(manifest, content_source(), {.env = [](std::string_view) { return std::nullopt; }});
}

// Loads `rec` into `out` (dropped by the caller, after its clock stops);
// gives the frames loaded and, in `decoded`, what the session holds.
std::size_t load(const Recording& rec, std::optional<ReplaySession>& out, double* decoded = nullptr) {
  const std::size_t before = mallinfo2().uordblks;
  auto s = load_session(rec.manifest);
  if (!s) {
    std::fprintf(stderr, "load failed: %s\n", s.error().text.c_str());
    std::abort();
  }
  benchmark::DoNotOptimize(s->frames.data());
  if (decoded != nullptr) *decoded = static_cast<double>(mallinfo2().uordblks - before);
  out = std::move(*s);
  return out->frames.size();
}

// In a child that exits right after: the session is never dropped.
std::size_t load_and_keep(const Recording& rec) {
  auto* kept = new std::optional<ReplaySession>;
  return load(rec, *kept);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// This process's CPU time (user and system) so far, the load's workers
// included: on a busy machine it varies less than the wall time.
double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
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

// One chunk of empty events frames, as many as fit the inflate cap's text.
struct CapCase {
  fs::path dir;
  fs::path manifest;
  ~CapCase() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

const CapCase& cap_case() {
  static CapCase c = [] {
    constexpr std::size_t kFrames = 3'000'000;
    CapCase made;
    std::string pattern = (fs::temp_directory_path() / "tavu_bench_replay_cap_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    made.dir = pattern;
    made.manifest = made.dir / "manifest.json";
    const std::string frame = R"({"type":"events","payload":{"session_id":"s","tick":1,"events":[]}})";
    std::string text = R"({"format_version":1,"capture_id":"c","session_id":"s","chunk_index":0,)"
                       R"("start_tick":0,"end_tick":0,"frames":[)";
    text.reserve(text.size() + kFrames * (frame.size() + 1) + 2);
    for (std::size_t i = 0; i < kFrames; ++i) text.append(i == 0 ? "" : ",").append(frame);
    text += "]}";
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::string stored(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(text.data());
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(stored.data());
    z.avail_out = static_cast<uInt>(stored.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    stored.resize(z.total_out);
    deflateEnd(&z);
    std::ofstream(made.dir / "c.gz", std::ios::binary) << stored;
    std::ofstream(made.manifest) << fmt::format(
        R"({{"format_version":1,"protocol_schema_version":10,"tick_rate_hz":60,"codec":"json-gzip",)"
        R"("created_at_unix_ms":1,"session_id":"s","capture_id":"c","chunks":[{{"path":"c.gz","start_tick":0,)"
        R"("end_tick":0,"byte_size":{},"sha256":"{}","frame_count":{}}}]}})",
        stored.size(), tavu::support::sha256_hex(stored), kFrames);
    return made;
  }();
  return c;
}

// First of all, while this process holds little that a child would inherit.
void BM_CapCase(benchmark::State& state) {
  const CapCase& c = cap_case();
  for (auto _ : state) {
    // 1 when refused at the decoded cap, as it must be.
    const ChildRun run = in_child([&]() -> std::uint64_t {
      const auto loaded = load_session(c.manifest);
      return !loaded && loaded.error().text.find("decoded size exceeds") != std::string::npos ? 1 : 0;
    });
    if (run.result != 1) std::abort();
    state.SetIterationTime(run.seconds);
    state.counters["peak_rss_MB"] = run.peak_rss_bytes / 1e6;
    state.counters["faults"] = run.minor_faults;
  }
}
BENCHMARK(BM_CapCase)->Apply(add_statistics);

void BM_LoadAgainstInflate(benchmark::State& state) {
  const Recording& rec = recording();
  static int round = 0;
  for (auto _ : state) {
    ChildRun inflated, loaded;
    // Alternating which goes first, so neither always runs on a cache or
    // machine state the other left.
    if (round++ % 2 == 0) {
      inflated = in_child([&] { return inflate_all(rec); });
      loaded = in_child([&] { return load_and_keep(rec); });
    } else {
      loaded = in_child([&] { return load_and_keep(rec); });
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
    const double inflate_cpu_start = process_cpu_seconds();
    const std::uint64_t json_bytes = inflate_all(rec);
    const double inflate_seconds = seconds_since(start);
    const double inflate_cpu = process_cpu_seconds() - inflate_cpu_start;
    const auto load_start = std::chrono::steady_clock::now();
    const double load_cpu_start = process_cpu_seconds();
    double decoded = 0;
    std::optional<ReplaySession> session;
    const std::size_t frames = load(rec, session, &decoded);
    const double load_seconds = seconds_since(load_start);
    const double load_cpu = process_cpu_seconds() - load_cpu_start;
    session.reset();
    state.SetIterationTime(load_seconds);
    state.counters["inflate_ms"] = inflate_seconds * 1e3;
    state.counters["load_ms"] = load_seconds * 1e3;
    state.counters["ratio"] = load_seconds / inflate_seconds;
    state.counters["cpu_ratio"] = load_cpu / inflate_cpu;
    state.counters["inflate_cpu_ms"] = inflate_cpu * 1e3;
    state.counters["load_cpu_ms"] = load_cpu * 1e3;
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
