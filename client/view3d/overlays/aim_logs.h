#pragma once
// The aiming diagnostics that switches turn on once per run: the gun
// calibration line (written at most once per latch; the view keeps one) and
// the reticle cue log file (opened when the view starts, appended to while
// it lasts). The control-edge switch of the same family is the network
// thread's own.

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "client/view3d/overlays/ground_probe.h"
#include "client/view3d/tuning/view_switches.h"
#include "support/env.h"

namespace tavu::view3d {

// The open cue log, or none. Lines are written whole under a lock; a line
// that meets the lock held is dropped for that frame.
class ReticleCueLog {
 public:
  ReticleCueLog() = default;  // off
  explicit ReticleCueLog(std::FILE* file) : file_(file) {}
  ReticleCueLog(const ReticleCueLog&) = delete;
  ReticleCueLog& operator=(const ReticleCueLog&) = delete;
  ~ReticleCueLog();

  bool is_open() const { return file_ != nullptr; }
  // The line and a line feed in one write; false when off, locked or failed.
  bool write_line(std::string_view line);

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

// Off unless the settings say on; the path's folders are made and the file
// opened for appending. An open failure writes
// "reticle_cue_log_open_failed path={} error={}" to `errors` (standard error
// when empty) and leaves the log off.
std::unique_ptr<ReticleCueLog> open_reticle_cue_log(const ReticleCueLogSettings& settings, const DiagLineSink& errors);
// The same with the settings read from `env`.
std::unique_ptr<ReticleCueLog> open_reticle_cue_log(const support::EnvLookup& env, const DiagLineSink& errors);

// Which gun a physical depth belongs to.
enum class GunSide : std::uint8_t { Left, Right };
struct GunDepth {
  GunSide side = GunSide::Left;
  float depth_mm = 0;
};

// "pov gun calibration debug profile={} overlay={} hash={} physical_depths_mm=[(Left, d), (Right, d)]
// near_mm=1000 padded_start_mm=1600 first_step_mm={:.1}"; texts escaped.
std::string gun_calibration_line(std::string_view profile, std::string_view overlay, std::string_view hash,
                                 const std::vector<GunDepth>& depths, float first_step);

// The latch of the once-only calibration line.
class OnceLatch {
 public:
  // True for the first call only.
  bool first() { return !done_.exchange(true); }

 private:
  std::atomic<bool> done_{false};
};
// Writes the line to `sink` (standard error when empty) on the latch's first
// call; later calls print nothing. True when it printed.
bool print_gun_calibration_once(std::string_view profile, std::string_view overlay, std::string_view hash,
                                const std::vector<GunDepth>& depths, float first_step, const DiagLineSink& sink,
                                OnceLatch& latch);

// A float that always shows a fraction: "812.0", "1234.5".
std::string float_with_fraction(float value);

}  // namespace tavu::view3d
