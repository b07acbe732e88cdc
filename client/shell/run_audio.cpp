/*
 * Brings up SDL audio and starts the sound output. If either SDL call fails, the caller still gets
 * an output, a disabled one that carries SDL's error text, and the summary line is written in both
 * cases.
 */
#include "client/shell/run_audio.h"

#include <SDL.h>

#include <fmt/format.h>

#include "client/audio/audio_start.h"
#include "support/log.h"
#include "support/text.h"

namespace tavu::shell {

audio::AudioOutput start_run_audio(const assets::AssetBundleSource& bundle) {
  auto output = SDL_Init(0) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0
                    ? audio::start_audio(bundle)
                    : audio::AudioOutput::disabled(fmt::format("audio subsystem unavailable: {}", SDL_GetError()));
  // Bundle texts and device errors come from outside.
  support::write_status_line("audio_summary=" + support::escape_log_value(output.summary()));
  return output;
}

}  // namespace tavu::shell
