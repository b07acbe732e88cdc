// The generated sound samples: short synthesised effects as 16-bit mono PCM
// WAV files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavu::assets::builtin {

// (name after "audio/", WAV bytes) for the 18 samples, in manifest order.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> build_sound_samples();

// A RIFF WAVE file of 16-bit mono PCM from samples in [-1, 1] (clipped).
std::vector<std::uint8_t> encode_wav_mono16(const std::vector<double>& samples, std::uint32_t rate);

}  // namespace tavu::assets::builtin
