// Sound start-up: the bundle's samples, one mono float playback device, the
// mixer installed as its callback state. Never fails the run: every failure
// gives a disabled output with a one-line reason.
#pragma once

#include "assets/bundle_source.h"
#include "client/audio/audio_output.h"

namespace tavu::audio {

inline constexpr int kDeviceFrequency = 44100;
inline constexpr Uint16 kDeviceSamples = 1024;

// SDL's audio subsystem must already be initialised.
AudioOutput start_audio(const assets::AssetBundleSource& source);

}  // namespace tavu::audio
