#pragma once
// Small recordings for the playback and review tests: frames written as a
// one-chunk bundle, loaded by the real loader against a small content bundle,
// and played into a real session state.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/replay/replay_load.h"
#include "tests/assets/small_bundle.h"
#include "tests/common/temp_folder.h"
#include "tests/replay/replay_bundle_fixture.h"
#include "tests/state/state_fixture.h"

namespace tavu::replay::testing {

// A delta whose signaling carries the given combat signals (JSON texts).
inline std::string delta_with_combat(std::uint32_t tick, const std::vector<std::string>& ids,
                                     const std::vector<std::string>& combat) {
  std::vector<std::string> a;
  for (const auto& id : ids) a.push_back(aircraft(id));
  return R"({"type":"delta","payload":{"session_id":"s","tick":)" + std::to_string(tick) + R"(,"aircraft":[)" +
         join(a) + R"(],"events":[],"signaling":{"identity":[],"lifecycle":[],"combat":[)" + join(combat) + "]}}}";
}
inline std::string weapon_fired(const std::string& id, const std::string& weapon) {
  return R"({"type":"weapon_fired","payload":{"aircraft_id":")" + id + R"(","weapon":")" + weapon + R"("}})";
}
// An events frame carrying one session reset, which writes a feed line.
inline std::string events_with_reset(std::uint32_t tick, const std::string& reason) {
  return R"({"type":"events","payload":{"session_id":"s","tick":)" + std::to_string(tick) +
         R"(,"events":[{"type":"session_reset","payload":{"session_id":"s","reason":")" + reason + R"("}}]}})";
}

class PlaybackTest : public testing_files::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    assets::testing::SmallBundle().write(content_);
  }

  // Loads the frames as one chunk; `edit` changes the manifest first.
  ReplaySession load(const std::vector<std::string>& frames, const std::function<void(ojson&)>& edit = {}) {
    ReplayBundle bundle(root_ / ("bundle" + std::to_string(loads_++)));
    bundle.add("chunks/c0.json.gz", chunk_doc(frames));
    if (edit) edit(bundle.manifest);
    ReplayLoadOptions options;
    options.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    auto session = load_replay_session(bundle.save(), content_.source(), options);
    if (!session) {
      ADD_FAILURE() << session.error().text;
      return {};
    }
    return std::move(*session);
  }

  // Frames at the given ticks: a keyframe first, then deltas, each with aircraft "a".
  static std::vector<std::string> ticks(std::uint32_t from, std::uint32_t to) {
    std::vector<std::string> f{keyframe(from, {"a"})};
    for (std::uint32_t t = from + 1; t <= to; ++t) f.push_back(delta(t, {"a"}));
    return f;
  }

  std::shared_ptr<state::testing::TestEnv> env_ = std::make_shared<state::testing::TestEnv>();
  state::ClientState state_ = state::testing::make_state(env_);
  assets::testing::TempBundle content_;
  int loads_ = 0;
};

}  // namespace tavu::replay::testing
