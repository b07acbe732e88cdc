#pragma once
// Lines shown cut to their width say where the whole text can be read: the
// first time a text is shown cut, one `text_cut` event line carries it in
// full to standard error, and to the run's diagnostics log while one is
// attached. The fitting helpers report; no caller does. A text is reported
// once however many frames show it; the memory of reported texts is
// bounded, and once it is full one line says so and later texts go
// unreported, so a stream of ever new texts neither grows it nor writes a
// line every frame. Main thread (each thread keeps its own memory).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tavu::ui2d {

inline constexpr std::size_t kCutTextMemory = 1024;

// Which cut texts were reported already.
class CutTextReports {
 public:
  explicit CutTextReports(std::size_t capacity = kCutTextMemory) : capacity_(capacity) {}
  // The line to write for `full` shown as its first `shown_characters`
  // characters, or nothing when it was reported before (or memory is full
  // and that was said already).
  std::optional<std::string> note(std::string_view full, std::size_t shown_characters);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> seen_;
  std::size_t capacity_;
  bool stopped_ = false;
};

// "text_cut shown_characters={} text={}", the text escaped.
std::string cut_text_line(std::string_view full, std::size_t shown_characters);

// Reports through this thread's memory: standard error, then the attached
// sink.
void report_cut_text(std::string_view full, std::size_t shown_characters);

// While it lives, report lines also go to `sink` (one at a time; a newer
// attachment replaces an older one until it ends).
class CutTextLogAttachment {
 public:
  explicit CutTextLogAttachment(std::function<void(std::string_view line)> sink);
  ~CutTextLogAttachment();
  CutTextLogAttachment(const CutTextLogAttachment&) = delete;
  CutTextLogAttachment& operator=(const CutTextLogAttachment&) = delete;

 private:
  std::function<void(std::string_view)> previous_;
};

}  // namespace tavu::ui2d
