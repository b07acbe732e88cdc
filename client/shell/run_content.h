#pragma once
// The content stage of a run: the bundle check, the client assets and, in a
// replay run, the recording. It loads on a thread of its own while the main
// thread starts SDL and makes the window, the two longest steps before the
// first frame. It prints nothing: the main thread takes the result when it
// needs the content and prints the stage's lines then, in their order.

#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "assets/bundle_source.h"
#include "client/assets/client_asset_set.h"
#include "client/shell/run_error.h"
#include "client/shell/run_replay.h"
#include "client/view3d/terrain/terrain_stage.h"
#include "support/env.h"

namespace tavu::shell {

struct RunContent {
  // The assets, or the bundle's or the assets' error.
  std::expected<client_assets::ClientAssetSet, RunError> assets;
  // The recording of a replay run (none in a live run), or its error; not
  // loaded when the assets failed.
  std::expected<ReplaySessionPtr, RunError> replay;
  // The view's terrain with its whole-world grid built for the assets' world
  // (none when the assets have no world).
  std::unique_ptr<view3d::TerrainCaches> terrain;
};

// Loads the content, on a thread of its own when one can be started (else
// when the result is first waited for); the recording loads beside the
// assets on another. Then, on the render pool, it builds the terrain the
// first frame would otherwise build while the player waits: it is made for
// the world where it lies, so the content comes on the heap and stays there.
// `source`, `replay_manifest` and `env` are copied; the assets and the
// recording read nothing else.
std::future<std::unique_ptr<RunContent>> start_run_content_load(const assets::AssetBundleSource& source,
                                                                std::optional<std::string> replay_manifest,
                                                                support::EnvLookup env);

// The same load, the assets on the calling thread.
RunContent load_run_content(const assets::AssetBundleSource& source, const std::optional<std::string>& replay_manifest,
                            const support::EnvLookup& env);

}  // namespace tavu::shell
