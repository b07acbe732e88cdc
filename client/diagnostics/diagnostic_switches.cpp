/*
 * Turns environment variables into diagnostic settings: a timing mode, a trace target, dump
 * numbers and log file paths. The text readers trim a value before judging it, and the lookup is
 * passed in as an argument. Log paths build on the per-user data folder, and when there is none
 * the empty result is handed up to the caller.
 */
#include "client/diagnostics/diagnostic_switches.h"

#include <array>

#include "client/platform/user_folders.h"
#include "client/ui2d/screen.h"
#include "support/text.h"

namespace tavu::diagnostics {

std::string_view render_timing_mode_name(RenderTimingMode mode) {
  switch (mode) {
    case RenderTimingMode::Overlay: return "overlay";
    case RenderTimingMode::Log: return "log";
    case RenderTimingMode::Off: break;
  }
  return "off";
}

RenderTimingMode resolve_render_timing_mode(RenderTimingMode configured, const support::EnvLookup& env) {
  // A configured mode wins outright; the variable can only turn Off into Overlay and cannot select
  // Log.
  if (configured != RenderTimingMode::Off) return configured;
  return support::env_flag_on(env, "TAVU_PERF_OVERLAY") ? RenderTimingMode::Overlay : RenderTimingMode::Off;
}

presentation::PresentationTraceTarget read_presentation_trace_target(const support::EnvLookup& env) {
  const auto value = support::env_text(env, "TAVU_PRESENTATION_TRACE_AIRCRAFT");
  if (!value) return presentation::TraceTargetOff{};
  const std::string_view word = support::trim_unicode_white_space(*value);
  // The words are matched with exact case after trimming, so " off " turns tracing off, but "OFF"
  // matches neither list and is returned below as an aircraft id.
  for (const std::string_view off : {"", "0", "off", "false"}) {
    if (word == off) return presentation::TraceTargetOff{};
  }
  for (const std::string_view on : {"1", "on", "auto", "true"}) {
    if (word == on) return presentation::TraceTargetAutomatic{};
  }
  return std::string(word);
}

// The on words are not kept apart, so a target read from "1" or "true" comes back as "auto".
std::string trace_target_text(const presentation::PresentationTraceTarget& target) {
  if (const auto* id = std::get_if<std::string>(&target)) return *id;
  if (std::holds_alternative<presentation::TraceTargetAutomatic>(target)) return "auto";
  return "off";
}

std::optional<std::uint64_t> read_dump_number(const support::EnvLookup& env, std::string_view name) {
  const auto value = support::env_text(env, name);
  if (!value) return std::nullopt;
  // The shared reader does the digits; the trimming is this rule's own.
  const std::string trimmed(support::trim_unicode_white_space(*value));
  // The lambda ignores the name it is asked for and hands over the trimmed text, so a value of "
  // 42 " reaches the shared reader as "42".
  return support::env_unsigned_value([&](std::string_view) { return std::optional<std::string>(trimmed); }, name);
}

std::optional<std::filesystem::path> log_folder(const support::EnvLookup& env) {
  auto folder = platform::per_user_data_folder(env);
  if (!folder) return std::nullopt;
  return *folder / "Tavu" / "Logs";
}

std::optional<std::filesystem::path> default_presentation_log_path(const support::EnvLookup& env) {
  auto folder = log_folder(env);
  if (!folder) return std::nullopt;
  return *folder / "presentation.log";
}

std::optional<std::filesystem::path> log_path_for(const support::EnvLookup& env, std::string_view path_variable,
                                                  std::string_view default_name) {
  if (const auto value = support::env_text(env, path_variable)) {
    const std::string_view trimmed = support::trim_unicode_white_space(*value);
    // A variable that is set but blank falls through to the default folder; any other value is the
    // whole path, and the default name is not added to it.
    if (!trimmed.empty()) return std::filesystem::path(std::string(trimmed));
  }
  auto folder = log_folder(env);
  if (!folder) return std::nullopt;
  return *folder / std::string(default_name);
}

std::string_view render_target_name(std::uint8_t ui_scale) { return ui2d::Screen(ui_scale).row().name; }

}  // namespace tavu::diagnostics
