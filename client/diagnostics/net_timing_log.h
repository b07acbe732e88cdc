#pragma once
// The network timing log: one net_timing_tick line per tick or movement
// update drained in the frame.

#include <cstdio>
#include <span>
#include <string>

#include "client/diagnostics/log_openers.h"
#include "client/diagnostics/update_timing.h"

namespace tavu::diagnostics {

// The line of one sample, without the line feed.
std::string format_net_timing_tick(const UpdateTimingSample& sample, Duration frame_interval,
                                   const FrameDrainCounters& counters, Duration network_phase);

// Called at the end of the network phase. Nothing without samples; a failed
// write disables the log and skips the frame's remaining samples.
void write_net_timing_record(NetTimingLog& log, std::span<const UpdateTimingSample> samples, Duration frame_interval,
                             const FrameDrainCounters& counters, Duration network_phase, std::FILE* err = stderr);

}  // namespace tavu::diagnostics
