/*
 * Brings sound up in steps that can each still end in a disabled output: collect the files, open
 * the device, check what was obtained, decode at that rate, install the mixer, unpause. Failures
 * after opening are gathered in one text and leave through a single return. The mixer and the
 * returned output share one ring, which is how later commands reach the callback.
 */
#include "client/audio/audio_start.h"

#include <fmt/format.h>

#include "client/audio/sample_set.h"

namespace tavu::audio {

AudioOutput start_audio(const assets::AssetBundleSource& source) {
  auto ring = std::make_shared<AudioCommandRing>(kAudioCommandCapacity);

  auto files = collect_audio_samples(source);
  if (!files) return AudioOutput::disabled(std::move(files.error()));

  // Made before the device opens because SDL gets its address as userdata; moving the owning
  // pointer later does not move the slot.
  auto slot = std::make_unique<MixerSlot>();
  SDL_AudioSpec desired{};
  desired.freq = kDeviceFrequency;
  desired.format = AUDIO_F32LSB;
  desired.channels = 1;
  desired.silence = 0;
  desired.samples = kDeviceSamples;
  desired.callback = mixer_audio_callback;
  desired.userdata = slot.get();
  SDL_AudioSpec obtained{};
  // The last 0 allows no changes to the requested format, so SDL converts for the hardware itself.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
  if (id == 0) return AudioOutput::disabled(fmt::format("audio device unavailable: {}", SDL_GetError()));
  // From here the device closes itself on every way out. It opened paused,
  // so the callback does not run while the state is built.
  AudioDevice device(id, std::move(slot));

  std::string failure;
  DecodedSampleSet decoded;
  if (obtained.channels != 1) {
    failure = AudioLoadError{AudioLoadError::Kind::Decode, "<audio-device>",
                             fmt::format("unsupported playback channel count {}; expected mono", obtained.channels)}
                  .message();
  } else if (obtained.freq <= 0) {
    failure = AudioLoadError{AudioLoadError::Kind::Decode, "<audio-device>",
                             fmt::format("unsupported playback sample rate {}", obtained.freq)}
                  .message();
  } else if (auto set = decode_sample_set(*files, static_cast<std::uint32_t>(obtained.freq)); !set) {
    failure = std::move(set.error());
  } else {
    decoded = std::move(*set);
  }
  if (!failure.empty()) return AudioOutput::disabled(std::move(failure));

  // The ring is passed without a move, as the sender below still needs it. Installing precedes
  // unpausing so that the first callback finds a state.
  device.install(
      std::make_unique<MixerState>(ring, std::move(decoded.table), static_cast<std::uint32_t>(obtained.freq)));
  SDL_PauseAudioDevice(id, 0);

  EnabledAudio audio;
  audio.command_sender = std::move(ring);
  audio.sample_indices = std::move(decoded.indices);
  audio.impact_variants = collect_impact_variants(*files);
  audio.device = std::move(device);
  return AudioOutput::enabled(std::move(audio));
}

}  // namespace tavu::audio
