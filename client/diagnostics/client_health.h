#pragma once
// The client health log on standard error: a client_health_sample line every
// second of frame time, a client_health_event line for every frame of
// 500 ms or more, and one for the first frame the player sees.

#include <cstdint>
#include <cstdio>
#include <optional>

#include "client/diagnostics/frame_timing_record.h"
#include "client/diagnostics/log_openers.h"
#include "client/diagnostics/update_timing.h"
#include "client/state/session_population.h"

namespace tavu::diagnostics {

struct ClientHealthLog {
  Instant opened_at{};
  TimeSpan interval{1, 0};
  TimeSpan stall_threshold{0, 500'000'000};
  TimeSpan elapsed;
  std::uint32_t frames = 0;
  TimeSpan interval_sum;
  TimeSpan interval_max;
  FrameTimingRecord totals;
  FrameDrainCounters counter_totals;  // local_control_frames stays 0
  state::SessionPopulationCounts latest;
  state::SessionPopulationCounts maxima;
  std::uint32_t start_local_tick = 0;
  std::uint32_t start_replicated_tick = 0;
};

// TAVU_CLIENT_HEALTH_LOG (exact on words).
std::optional<ClientHealthLog> open_client_health_log(const DiagnosticsStartup& startup);

struct HealthFrame {
  Instant now{};
  Duration frame_interval{};
  const FrameTimingRecord* record = nullptr;
  const FrameDrainCounters* counters = nullptr;
  state::SessionPopulationCounts populations;
  bool map_view = false;
  std::uint8_t camera = 0;
  std::uint32_t local_tick = 0;
  std::uint32_t replicated_tick = 0;
};

// Once per frame after presenting.
void write_client_health_sample(ClientHealthLog& log, const HealthFrame& frame, std::FILE* err = stderr);

// How long the run took to show its first frame.
struct FirstPresent {
  Instant run_began{};
  std::optional<Instant> window_shown;  // none when the window was never seen hidden
  Instant presented{};                  // right after the present call
};

// "client_health_event kind=first_present run_ms=... window_shown_ms=...
// window_to_present_ms=..." (milliseconds from the run's start to the
// present, to the window's showing, and between the two; "none" for a
// showing that is not known).
void write_first_present(const FirstPresent& times, std::FILE* err = stderr);

}  // namespace tavu::diagnostics
