#pragma once
// The run's sound start-up: SDL's audio subsystem, then the sound output,
// then its one "audio_summary=" status line. Never fails the run.

#include "assets/bundle_source.h"
#include "client/audio/audio_output.h"

namespace tavu::shell {

// The caller keeps the output until the end of the run and drops it before
// SDL_Quit.
audio::AudioOutput start_run_audio(const assets::AssetBundleSource& bundle);

}  // namespace tavu::shell
