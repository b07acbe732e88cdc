// Tells how long this machine keeps a runnable thread from running: one thread
// per processor the probe may use, each sleeping 1 ms in a loop and noting how
// late it wakes. A soak runs it beside the clients, so that a long frame can be
// told apart from a machine that stalled every thread on it (a busy host under
// a virtual machine does that), which no client can help.
//   tavu_stall_probe SECONDS [THRESHOLD_MS]
// Prints a line for each wake later than the threshold (default 50 ms) and, at
// the end, one summary line per processor. Ends early on SIGTERM or SIGINT.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
std::atomic<bool> stop_requested{false};

void request_stop(int) { stop_requested.store(true); }

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

struct CpuResult {
  int cpu = 0;
  double worst_ms = 0;
  long late = 0;
};

void probe(CpuResult& result, Clock::time_point start, Clock::time_point end, double threshold_ms) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(result.cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
  auto last = Clock::now();
  while (last < end && !stop_requested.load(std::memory_order_relaxed)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto now = Clock::now();
    const double gap = ms_between(last, now);
    result.worst_ms = std::max(result.worst_ms, gap);
    if (gap > threshold_ms) {
      ++result.late;
      std::printf("stall_probe_late cpu=%d at_s=%.1f gap_ms=%.1f\n", result.cpu, ms_between(start, now) / 1000.0, gap);
      std::fflush(stdout);
    }
    last = now;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: tavu_stall_probe SECONDS [THRESHOLD_MS]\n");
    return 2;
  }
  const long seconds = std::strtol(argv[1], nullptr, 10);
  const double threshold_ms = argc == 3 ? std::strtod(argv[2], nullptr) : 50.0;
  if (seconds <= 0 || !(threshold_ms > 0)) {
    std::fprintf(stderr, "tavu_stall_probe: SECONDS and THRESHOLD_MS must be positive\n");
    return 2;
  }
  std::signal(SIGTERM, request_stop);
  std::signal(SIGINT, request_stop);

  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    std::perror("tavu_stall_probe: sched_getaffinity");
    return 1;
  }
  std::vector<CpuResult> results;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) results.push_back({.cpu = cpu});

  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back(probe, std::ref(result), start, end, threshold_ms);
  for (auto& thread : threads) thread.join();
  for (const auto& result : results)
    std::printf("stall_probe cpu=%d worst_ms=%.1f late=%ld threshold_ms=%.0f\n", result.cpu, result.worst_ms,
                result.late, threshold_ms);
  return 0;
}
