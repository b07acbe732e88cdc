// The run's sound output: either disabled with a one-line reason, or enabled
// with the command ring to the mixer, the sample-name table and the small
// state the cues and engine sounds keep between frames. Every operation on a
// disabled output does nothing. Main thread only.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/audio/audio_command.h"
#include "client/audio/mixer.h"

namespace tavu::audio {

// The open playback device with its mixer state. Closing the device stops
// the callback, and only then is the state freed. Move-only; an empty device
// (no SDL device) is allowed, for outputs that only feed the ring.
class AudioDevice {
 public:
  AudioDevice() = default;
  // Takes the device and the slot its callback reads.
  AudioDevice(SDL_AudioDeviceID id, std::unique_ptr<MixerSlot> slot);
  AudioDevice(AudioDevice&& other) noexcept;
  AudioDevice& operator=(AudioDevice&& other) noexcept;
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;
  ~AudioDevice();

  // Makes the state visible to the callback; call before unpausing.
  void install(std::unique_ptr<MixerState> state);
  SDL_AudioDeviceID id() const { return id_; }

 private:
  void close();
  SDL_AudioDeviceID id_ = 0;
  std::unique_ptr<MixerSlot> slot_;
  std::unique_ptr<MixerState> state_;
};

// The own-engine state machine's memory (engine sounds).
struct OwnEngineTracker {
  std::optional<std::string> tracked_aircraft;
  bool ignition_seen = false;
  bool loop_active = false;
  friend bool operator==(const OwnEngineTracker&, const OwnEngineTracker&) = default;
};

// Sample asset id -> index in the mixer's sample table.
using SampleIndexTable = std::map<std::string, SampleIndex, std::less<>>;

struct EnabledAudio {
  std::shared_ptr<AudioCommandRing> command_sender;
  SampleIndexTable sample_indices;
  std::vector<std::string> impact_variants;  // sorted, distinct, never empty
  std::size_t impact_cursor = 0;
  OwnEngineTracker engine_tracker;
  std::map<std::string, std::uint8_t> remote_engine_slots;
  bool paused = false;
  // Last, so it is closed first.
  AudioDevice device;
};

class AudioOutput {
 public:
  static AudioOutput disabled(std::string reason);
  static AudioOutput enabled(EnabledAudio audio);

  bool is_enabled() const { return std::holds_alternative<EnabledAudio>(value_); }
  EnabledAudio* enabled_state() { return std::get_if<EnabledAudio>(&value_); }
  const EnabledAudio* enabled_state() const { return std::get_if<EnabledAudio>(&value_); }
  // The reason, or empty when enabled.
  std::string_view disabled_reason() const;
  // "audio enabled" or "audio disabled: {reason}".
  std::string summary() const;

 private:
  explicit AudioOutput(std::variant<std::string, EnabledAudio> value) : value_(std::move(value)) {}
  std::variant<std::string, EnabledAudio> value_;
};

// The sample's index, or kUnknownSample (which the mixer ignores).
SampleIndex sample_index_of(const EnabledAudio& audio, std::string_view asset_id);

// Pushes one command; a full ring drops it and counts the drop.
void send_audio_command(EnabledAudio& audio, const AudioCommand& command);

}  // namespace tavu::audio
