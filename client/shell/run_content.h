#pragma once
// The content stage of a run: the bundle check, the client assets and, in a
// replay run, the recording. It loads on a thread of its own while the main
// thread starts SDL and makes the window, the two longest steps before the
// first frame. It prints nothing: the main thread takes the result when it
// needs the content and prints the stage's lines then, in their order.

#include <expected>
#include <future>
#include <optional>
#include <string>

#include "assets/bundle_source.h"
#include "client/assets/client_asset_set.h"
#include "client/shell/run_error.h"
#include "client/shell/run_replay.h"
#include "support/env.h"

namespace tavu::shell {

struct RunContent {
  // The assets, or the bundle's or the assets' error.
  std::expected<client_assets::ClientAssetSet, RunError> assets;
  // The recording of a replay run (none in a live run), or its error; not
  // loaded when the assets failed.
  std::expected<ReplaySessionPtr, RunError> replay;
};

// Loads the content, on a thread of its own when one can be started (else
// when the result is first waited for); the recording loads beside the
// assets on another. `source`, `replay_manifest` and `env` are copied; the
// assets and the recording read nothing else.
std::future<RunContent> start_run_content_load(const assets::AssetBundleSource& source,
                                               std::optional<std::string> replay_manifest, support::EnvLookup env);

// The same load, the assets on the calling thread.
RunContent load_run_content(const assets::AssetBundleSource& source, const std::optional<std::string>& replay_manifest,
                            const support::EnvLookup& env);

}  // namespace tavu::shell
