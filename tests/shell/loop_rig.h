#pragma once
// What whole frames of the loop need in a test: a window and software
// renderer on the dummy video driver, the 3D view over the built-in assets,
// the session state, and a network handle whose thread the test plays
// through real channels.
#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "client/shell/frame_loop.h"
#include "client/shell/run_bundle_source.h"

namespace tavu::shell::testing_loop {

inline const client_assets::ClientAssetSet& builtin_assets() {
  static const auto assets = client_assets::load_client_assets(open_run_bundle_source(BundleSourceChoice{}));
  return *assets;
}

// `Base` is the test fixture it extends (a plain test, a temp folder...).
template <class Base>
class LoopRig : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("t", 0, 0, 640, 480, 0);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    canvas_.emplace(renderer_);
    view3d_.emplace(*canvas_, builtin_assets(), services_.env);
    auto [events_tx, events_rx] = support::make_channel<net::NetworkEvent>();
    auto [commands_tx, commands_rx] = support::make_channel<net::NetworkCommand>();
    events_tx_ = std::move(events_tx);
    commands_rx_ = std::move(commands_rx);
    handle_.emplace();
    handle_->event_receiver = std::move(events_rx);
    handle_->command_sender = std::move(commands_tx);
  }
  void TearDown() override {
    view3d_.reset();
    canvas_.reset();
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    Base::TearDown();
  }

  // The loop's parts over this rig, unpaced, taking the network handle and
  // reading no environment; a test changes the few fields it cares about.
  FrameLoopParts loop_parts(LoopClock& clock) {
    return FrameLoopParts{.clock = clock,
                          .pace = false,
                          .window = window_,
                          .canvas = *canvas_,
                          .devices = devices_,
                          .controls = controls_,
                          .state = state_,
                          .services = services_,
                          .assets = builtin_assets(),
                          .audio = audio_,
                          .map_cache = map_cache_,
                          .view3d = *view3d_,
                          .network = std::move(handle_),
                          .tuning = {},
                          .env = [](std::string_view) { return std::optional<std::string>(); },
                          .after_frame = {}};
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::optional<ui2d::SdlCanvas> canvas_;
  std::optional<ShellView3d> view3d_;
  input::InputDevices devices_;
  input::FlightControlState controls_;
  state::ClientState state_ = state::new_client_session_state("ace", "embedded_release", "<embedded-release-bundle>");
  state::StateServices services_;
  audio::AudioOutput audio_ = audio::AudioOutput::disabled("test");
  hud::MapRasterCache map_cache_;
  support::Sender<net::NetworkEvent> events_tx_;
  std::optional<support::Receiver<net::NetworkCommand>> commands_rx_;
  std::optional<net::NetworkClientHandle> handle_;
};

}  // namespace tavu::shell::testing_loop
