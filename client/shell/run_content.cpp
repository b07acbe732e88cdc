#include "client/shell/run_content.h"

#include <utility>

#include "client/replay/replay_focus.h"
#include "client/view3d/raster/render_pool.h"
#include "client/view3d/terrain/terrain_settings.h"
#include "support/os_cpus.h"

namespace tavu::shell {

namespace {

// With both policies a thread the system cannot start leaves the work to
// the first wait instead of failing the run.
constexpr auto kOwnThread = std::launch::async | std::launch::deferred;

}  // namespace

RunContent load_run_content(const assets::AssetBundleSource& source, const std::optional<std::string>& replay_manifest,
                            const support::EnvLookup& env) {
  // The recording and the assets need nothing of each other: the recording
  // loads on a thread of its own. A failure of the assets still comes first.
  std::future<std::expected<ReplaySessionPtr, RunError>> replay;
  if (replay_manifest) replay = std::async(kOwnThread, [&] { return load_run_replay(*replay_manifest, source, env); });
  const auto failed = [](RunError::Kind kind, std::string text) {
    return RunContent{std::unexpected(RunError{kind, std::move(text)}), ReplaySessionPtr{}, nullptr};
  };
  if (auto checked = assets::check_bundle_source(source); !checked)
    return failed(RunError::Kind::BundleSource, checked.error().display());
  auto loaded = client_assets::load_client_assets(source);
  if (!loaded) return failed(RunError::Kind::ClientAssets, loaded.error().display());
  RunContent content{std::move(*loaded), ReplaySessionPtr{}, nullptr};
  if (replay.valid()) content.replay = replay.get();
  return content;
}

std::future<std::unique_ptr<RunContent>> start_run_content_load(const assets::AssetBundleSource& source,
                                                                std::optional<std::string> replay_manifest,
                                                                support::EnvLookup env) {
  return std::async(kOwnThread, [source, manifest = std::move(replay_manifest), env = std::move(env)] {
    auto content = std::make_unique<RunContent>(load_run_content(source, manifest, env));
    if (content->assets && content->assets->world) {
      // A replay's view starts near the aircraft it follows; a live run's
      // spawn point is not known yet.
      std::optional<view3d::Vec3> eye;
      if (content->replay && *content->replay) {
        if (const auto at = replay::replay_start_focus_position(**content->replay))
          eye = view3d::Vec3{static_cast<float>(at->x), static_cast<float>(at->y), static_cast<float>(at->z)};
      }
      // The view is not made yet: the warm-up draws on threads of its own,
      // as many as the view will have, gone once it ends.
      view3d::RenderPool pool(view3d::render_thread_count(env, support::os::usable_cpu_count()));
      content->terrain = std::make_unique<view3d::TerrainCaches>();
      view3d::warm_terrain_caches(*content->terrain, content->assets->world->canonical_world,
                                  view3d::read_terrain_settings(env), eye, &pool);
    }
    return content;
  });
}

}  // namespace tavu::shell
