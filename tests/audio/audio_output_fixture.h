/*
 * Lets tests check audio commands as text, with no sound device. ring_only_output builds an
 * enabled output around a command ring and a made-up sample table; code under test pushes commands
 * into that ring, and sent pops them and turns each into a line through describe and key_text.
 * Reading consumes the commands, so each call to sent sees only what came after the previous one.
 */
#pragma once
// An enabled output without a device: the test reads back what the cues and
// engine sounds send, straight from the command ring.

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/audio/audio_output.h"
#include "client/audio/sample_set.h"

namespace tavu::audio::testing {

inline AudioOutput ring_only_output() {
  EnabledAudio audio;
  audio.command_sender = std::make_shared<AudioCommandRing>(kAudioCommandCapacity);
  std::vector<std::string> ids(kRequiredSamples.begin(), kRequiredSamples.end());
  for (char c = 'b'; c <= 'h'; ++c) ids.push_back(std::string(kImpactVariantPrefix) + c);
  // The size is taken before the insertion, so ids get 0, 1, 2 and so on without gaps, and a
  // repeated id would use up no index.
  for (const auto& id : ids) audio.sample_indices.emplace(id, static_cast<SampleIndex>(audio.sample_indices.size()));
  for (char c = 'a'; c <= 'h'; ++c) audio.impact_variants.push_back(std::string(kImpactVariantPrefix) + c);
  return AudioOutput::enabled(std::move(audio));
}

// The names are picked by the numeric value of the kind, so their order must follow the enum.
// Remote engines take the other branch and add their slot: slot 3 gives remote3.
inline std::string key_text(VoiceKey k) {
  static const char* const names[] = {"own", "remote", "bomb", "ground", "crash"};
  return k.kind == VoiceKey::Kind::RemoteEngine ? fmt::format("remote{}", k.slot) : names[static_cast<int>(k.kind)];
}

// One line per command, samples by name, gains with enough digits to tell
// float results apart.
inline std::string describe(const EnabledAudio& audio, const AudioCommand& command) {
  // Searches the table backwards, from index to id; an index that is not in it gives a question
  // mark. The cut assumes that ids begin with the six characters of audio/.
  const auto name = [&](SampleIndex i) -> std::string {
    for (const auto& [id, index] : audio.sample_indices) {
      if (index == i) return id.substr(6);  // without "audio/"
    }
    return "?";
  };
  // A local struct cannot use the function's local variables, so the name lookup is handed in as a
  // reference. std::visit needs a matching overload for each command type, so a new command has to
  // be described here before this compiles.
  struct V {
    const std::function<std::string(SampleIndex)>& name;
    std::string operator()(const SetPaused& c) const { return fmt::format("SetPaused {}", c.paused); }
    std::string operator()(const Play& c) const { return fmt::format("Play {} {:.9g}", name(c.sample), c.gain); }
    std::string operator()(const PlayReplacing& c) const {
      return fmt::format("PlayReplacing {} {:.9g} {}", name(c.sample), c.gain, key_text(c.key));
    }
    std::string operator()(const PlayIfIdle& c) const {
      return fmt::format("PlayIfIdle {} {:.9g} {}", name(c.sample), c.gain, key_text(c.key));
    }
    // Gain, delay and fade come in that order, so a line may read StartLoop engine_loop_primary
    // 0.5 0 0 remote2.
    std::string operator()(const StartLoop& c) const {
      return fmt::format("StartLoop {} {:.9g} {:.9g} {:.9g} {}", name(c.sample), c.gain, c.delay_seconds,
                         c.fade_in_seconds, key_text(c.key));
    }
    std::string operator()(const FadeOut& c) const {
      return fmt::format("FadeOut {:.9g} {}", c.seconds, key_text(c.key));
    }
    std::string operator()(const Stop& c) const { return fmt::format("Stop {}", key_text(c.key)); }
    std::string operator()(const SetLoopLevel& c) const {
      return fmt::format("SetLoopLevel {:.9g} {:.9g} {}", c.gain, c.pitch, key_text(c.key));
    }
  };
  // Kept as a named variable because V stores only a reference to it, which must stay valid during
  // the visit.
  const std::function<std::string(SampleIndex)> f = name;
  return std::visit(V{f}, command);
}

// Everything sent since the last call.
inline std::vector<std::string> sent(AudioOutput& output) {
  std::vector<std::string> lines;
  // The state pointer is used unchecked, so the output passed in must be an enabled one.
  auto& audio = *output.enabled_state();
  while (auto c = audio.command_sender->pop()) lines.push_back(describe(audio, *c));
  return lines;
}

}  // namespace tavu::audio::testing
