#pragma once
// Small recordings for the playback and review tests: frames written as a
// one-chunk bundle, loaded by the real loader against a small content bundle,
// and played into a real session state.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/replay/replay_load.h"
#include "tests/assets/bundle_fixture.h"
#include "tests/common/temp_folder.h"
#include "tests/replay/replay_bundle_fixture.h"
#include "tests/state/state_fixture.h"

namespace tavu::replay::testing {

// A delta whose signaling carries the given combat signals (JSON texts).
std::string delta_with_combat(std::uint32_t tick, const std::vector<std::string>& ids,
                              const std::vector<std::string>& combat);
std::string weapon_fired(const std::string& id, const std::string& weapon);
// An events frame carrying one session reset, which writes a feed line.
std::string events_with_reset(std::uint32_t tick, const std::string& reason);

class PlaybackTest : public testing_files::TempFolder {
 protected:
  // The fixture's state and content bundle are made and dropped in its own
  // compiled file, not in every test that uses it.
  PlaybackTest();
  ~PlaybackTest() override;

  void SetUp() override;

  // Loads the frames as one chunk; `edit` changes the manifest first.
  ReplaySession load(const std::vector<std::string>& frames, const std::function<void(ojson&)>& edit = {});

  // Frames at the given ticks: a keyframe first, then deltas, each with aircraft "a".
  static std::vector<std::string> ticks(std::uint32_t from, std::uint32_t to);

  std::shared_ptr<state::testing::TestEnv> env_ = std::make_shared<state::testing::TestEnv>();
  state::ClientState state_ = state::testing::make_state();
  state::StateServices services_ = state::testing::make_services(env_);
  assets::testing::TempBundle content_;
  int loads_ = 0;
};

}  // namespace tavu::replay::testing
