/*
 * Opens an optional cue log for appending, and formats a gun calibration line that a latch lets
 * out once. Each opening route returns a log object: when logging is off or the open fails, it
 * holds no stream and write_line returns false, so callers need no null check. An open failure is
 * reported once to the diagnostic sink.
 */
#include "client/view3d/overlays/aim_logs.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "client/assets/number_text.h"
#include "support/log.h"
#include "support/fs.h"
#include "support/text.h"

namespace tavu::view3d {

ReticleCueLog::~ReticleCueLog() {
  if (file_ != nullptr) std::fclose(file_);
}

bool ReticleCueLog::write_line(std::string_view line) {
  if (file_ == nullptr) return false;
  // Gives up at once when another thread holds the lock, so a caller never waits for that thread's
  // write and flush.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  std::string whole(line);
  whole.push_back('\n');
  const bool ok = std::fwrite(whole.data(), 1, whole.size(), file_) == whole.size();
  // The flush comes first in the test, so it runs even after a short write; both must succeed.
  return std::fflush(file_) == 0 && ok;
}

std::unique_ptr<ReticleCueLog> open_reticle_cue_log(const support::EnvLookup& env, const DiagLineSink& errors) {
  return open_reticle_cue_log(read_reticle_cue_log_settings(env), errors);
}

std::unique_ptr<ReticleCueLog> open_reticle_cue_log(const ReticleCueLogSettings& settings, const DiagLineSink& errors) {
  if (!settings.on) return std::make_unique<ReticleCueLog>();
  const std::string& path = settings.path;
  std::error_code ignored;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A folder failure is not reported here; it shows up as the open error below.
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  std::string error = std::strerror(ENOENT);  // an empty path names no file
  if (!path.empty()) {
    // A FIFO or a device at the path is refused, never waited on.
    auto opened = support::open_file_for_writing(std::filesystem::path(path), support::WriteAt::End);
    if (opened) {
      // The log takes over the stream and closes it in its destructor.
      if (std::FILE* file = opened->into_stream("a")) return std::make_unique<ReticleCueLog>(file);
      error = std::strerror(errno);
    } else {
      // With an os_error of 0 there is no system code to describe, so the error's own text is
      // used.
      error = opened.error().os_error != 0 ? std::strerror(opened.error().os_error) : opened.error().display();
    }
  }
  emit_diag_line(errors, support::format_log_line("reticle_cue_log_open_failed", {{"path", path}, {"error", error}}));
  return std::make_unique<ReticleCueLog>();
}

std::string float_with_fraction(float value) {
  std::string text = client_assets::format_f32_plain(value);
  // Digits and a minus sign alone get a fraction: 812 becomes 812.0, while 1234.5 already has a
  // point and stays as it is.
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

std::string gun_calibration_line(std::string_view profile, std::string_view overlay, std::string_view hash,
                                 const std::vector<GunDepth>& depths, float first_step) {
  std::string list = "[";
  for (std::size_t i = 0; i < depths.size(); ++i) {
    if (i > 0) list += ", ";
    list += fmt::format("({}, {})", depths[i].side == GunSide::Left ? "Left" : "Right",
                        float_with_fraction(depths[i].depth_mm));
  }
  list += "]";
  return fmt::format(
      "pov gun calibration debug profile={} overlay={} hash={} physical_depths_mm={} near_mm=1000 "
      "padded_start_mm=1600 first_step_mm={:.1f}",
      support::escape_log_value(profile), support::escape_log_value(overlay), support::escape_log_value(hash), list,
      first_step);
}

bool print_gun_calibration_once(std::string_view profile, std::string_view overlay, std::string_view hash,
                                const std::vector<GunDepth>& depths, float first_step, const DiagLineSink& sink,
                                OnceLatch& latch) {
  // The latch is spent before anything is formatted, so later calls skip that work.
  if (!latch.first()) return false;
  emit_diag_line(sink, gun_calibration_line(profile, overlay, hash, depths, first_step));
  return true;
}

}  // namespace tavu::view3d
