#include "client/shell/run_content.h"

#include <utility>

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
    return RunContent{std::unexpected(RunError{kind, std::move(text)}), ReplaySessionPtr{}};
  };
  if (auto checked = assets::check_bundle_source(source); !checked)
    return failed(RunError::Kind::BundleSource, checked.error().display());
  auto loaded = client_assets::load_client_assets(source);
  if (!loaded) return failed(RunError::Kind::ClientAssets, loaded.error().display());
  RunContent content{std::move(*loaded), ReplaySessionPtr{}};
  if (replay.valid()) content.replay = replay.get();
  return content;
}

std::future<RunContent> start_run_content_load(const assets::AssetBundleSource& source,
                                               std::optional<std::string> replay_manifest, support::EnvLookup env) {
  return std::async(kOwnThread, [source, manifest = std::move(replay_manifest), env = std::move(env)] {
    return load_run_content(source, manifest, env);
  });
}

}  // namespace tavu::shell
