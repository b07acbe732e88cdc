/*
 * Turns a text shown cut into at most one log line per thread. CutTextReports decides whether
 * there is anything to say, and report_cut_text writes the line to standard error and then to the
 * sink, if one is set. CutTextLogAttachment swaps that sink, which all threads share.
 */
#include "client/ui2d/cut_text_log.h"

#include <fmt/format.h>

#include <utility>

#include "support/log.h"

namespace tavu::ui2d {

namespace {

std::function<void(std::string_view)>& attached_sink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}

}  // namespace

std::string cut_text_line(std::string_view full, std::size_t shown_characters) {
  return support::format_log_line("text_cut",
                                  {{"shown_characters", fmt::format("{}", shown_characters)}, {"text", full}});
}

std::optional<std::string> CutTextReports::note(std::string_view full, std::size_t shown_characters) {
  // The whole text alone is the key, so the same text cut at another length stays silent.
  if (stopped_ || seen_.find(full) != seen_.end()) return std::nullopt;
  // The text that finds the memory full gets the closing line instead of its own: after 1024
  // texts, the 1025th new one yields limit=1024.
  if (seen_.size() >= capacity_) {
    stopped_ = true;
    return fmt::format("text_cut_reports_stopped limit={}", capacity_);
  }
  seen_.emplace(full);
  return cut_text_line(full, shown_characters);
}

void report_cut_text(std::string_view full, std::size_t shown_characters) {
  thread_local CutTextReports reports;
  const auto line = reports.note(full, shown_characters);
  if (!line) return;
  support::write_event_line(*line);
  if (const auto& sink = attached_sink()) sink(*line);
}

CutTextLogAttachment::CutTextLogAttachment(std::function<void(std::string_view line)> sink)
    : previous_(std::exchange(attached_sink(), std::move(sink))) {}

// Puts back the sink found at construction, so attachments must end in reverse order of their
// creation.
CutTextLogAttachment::~CutTextLogAttachment() { attached_sink() = std::move(previous_); }

}  // namespace tavu::ui2d
