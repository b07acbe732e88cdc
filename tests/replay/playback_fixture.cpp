/*
 * Writes frame JSON as plain text and turns a list of such frames into a loaded session.
 * PlaybackTest::load() packs the frames into one chunk, saves the manifest and hands its path to
 * the loader. The content bundle that SetUp() writes must exist by then, since the loader reads it
 * too.
 */
#include "tests/replay/playback_fixture.h"

#include <optional>
#include <string_view>

#include "tests/assets/small_bundle.h"

namespace tavu::replay::testing {

std::string delta_with_combat(std::uint32_t tick, const std::vector<std::string>& ids,
                              const std::vector<std::string>& combat) {
  std::vector<std::string> a;
  for (const auto& id : ids) a.push_back(aircraft(id));
  return R"({"type":"delta","payload":{"session_id":"s","tick":)" + std::to_string(tick) + R"(,"aircraft":[)" +
         join(a) + R"(],"events":[],"signaling":{"identity":[],"lifecycle":[],"combat":[)" + join(combat) + "]}}}";
}
std::string weapon_fired(const std::string& id, const std::string& weapon) {
  return R"({"type":"weapon_fired","payload":{"aircraft_id":")" + id + R"(","weapon":")" + weapon + R"("}})";
}
std::string events_with_reset(std::uint32_t tick, const std::string& reason) {
  return R"({"type":"events","payload":{"session_id":"s","tick":)" + std::to_string(tick) +
         R"(,"events":[{"type":"session_reset","payload":{"session_id":"s","reason":")" + reason + R"("}}]}})";
}

PlaybackTest::PlaybackTest() = default;
PlaybackTest::~PlaybackTest() = default;

void PlaybackTest::SetUp() {
  TempFolder::SetUp();
  assets::testing::SmallBundle().write(content_);
}

ReplaySession PlaybackTest::load(const std::vector<std::string>& frames, const std::function<void(ojson&)>& edit) {
  // loads_ counts up, so two loads in one test use bundle0 and bundle1 and neither overwrites the
  // other's files.
  ReplayBundle bundle(root_ / ("bundle" + std::to_string(loads_++)));
  bundle.add("chunks/c0.json.gz", chunk_doc(frames));
  if (edit) edit(bundle.manifest);
  ReplayLoadOptions options;
  // Every lookup answers "not set", so variables of the machine running the tests cannot change a
  // session.
  options.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  auto session = load_replay_session(bundle.save(), content_.source(), options);
  if (!session) {
    // A failed load marks the test as failed but does not stop it; the caller goes on with an
    // empty session.
    ADD_FAILURE() << session.error().text;
    return {};
  }
  return std::move(*session);
}

std::vector<std::string> PlaybackTest::ticks(std::uint32_t from, std::uint32_t to) {
  // ticks(3, 5) gives a keyframe at 3 and deltas at 4 and 5; with from equal to to, the keyframe
  // stands alone.
  std::vector<std::string> f{keyframe(from, {"a"})};
  for (std::uint32_t t = from + 1; t <= to; ++t) f.push_back(delta(t, {"a"}));
  return f;
}

}  // namespace tavu::replay::testing
