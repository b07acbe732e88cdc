/*
 * Owns the playback device with the state its callback reads, and wraps it in an output that holds
 * either a reason text or the enabled state. The callback reaches the mixer state through a raw
 * pointer in the slot, while the device object owns both, so publishing and freeing must follow a
 * fixed order. Other code reaches the mixer by pushing commands into the ring.
 */
#include "client/audio/audio_output.h"

#include <utility>

#include <fmt/format.h>

namespace tavu::audio {

AudioDevice::AudioDevice(SDL_AudioDeviceID id, std::unique_ptr<MixerSlot> slot) : id_(id), slot_(std::move(slot)) {}

// The source's id becomes 0, so its destructor closes nothing. Slot and state stay at their heap
// addresses, which keeps a running callback's pointers valid.
AudioDevice::AudioDevice(AudioDevice&& other) noexcept
    : id_(std::exchange(other.id_, 0)), slot_(std::move(other.slot_)), state_(std::move(other.state_)) {}

AudioDevice& AudioDevice::operator=(AudioDevice&& other) noexcept {
  if (this != &other) {
    // The old device must stop first; replacing the state earlier would free what its callback may
    // still read.
    close();
    id_ = std::exchange(other.id_, 0);
    slot_ = std::move(other.slot_);
    state_ = std::move(other.state_);
  }
  return *this;
}

AudioDevice::~AudioDevice() { close(); }

void AudioDevice::install(std::unique_ptr<MixerState> state) {
  state_ = std::move(state);
  // Release: the whole state is built before the callback can see it.
  if (slot_) slot_->state.store(state_.get(), std::memory_order_release);
}

void AudioDevice::close() {
  // SDL_CloseAudioDevice waits for a running callback and stops the audio
  // thread; only after it returns may the state go.
  if (id_ != 0) SDL_CloseAudioDevice(id_);
  id_ = 0;
  if (slot_) slot_->state.store(nullptr, std::memory_order_release);
  state_.reset();
  slot_.reset();
}

AudioOutput AudioOutput::disabled(std::string reason) { return AudioOutput(std::move(reason)); }

AudioOutput AudioOutput::enabled(EnabledAudio audio) { return AudioOutput(std::move(audio)); }

std::string_view AudioOutput::disabled_reason() const {
  // The returned view points into the stored text and must not outlive it.
  const auto* reason = std::get_if<std::string>(&value_);
  return reason != nullptr ? std::string_view(*reason) : std::string_view();
}

std::string AudioOutput::summary() const {
  if (is_enabled()) return "audio enabled";
  return fmt::format("audio disabled: {}", disabled_reason());
}

SampleIndex sample_index_of(const EnabledAudio& audio, std::string_view asset_id) {
  const auto it = audio.sample_indices.find(asset_id);
  return it != audio.sample_indices.end() ? it->second : kUnknownSample;
}

void send_audio_command(EnabledAudio& audio, const AudioCommand& command) {
  if (audio.command_sender) audio.command_sender->push(command);
}

}  // namespace tavu::audio
