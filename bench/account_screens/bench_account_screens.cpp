// One full sign-in frame on SDL's software renderer at presets 0 and 3: the
// create-account form with a taken callsign and its suggestions, under the
// browser-wait panel. `Reference` replays the same frame's recorded canvas
// calls straight through the SDL canvas, so the difference is what building
// the items, laying them out and wrapping their texts costs.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "client/account_ui/account_screens.h"
#include "client/account_ui/sign_in_form.h"
#include "client/ui2d/canvas.h"
#include "client/ui2d/screen.h"
#include "tests/common/recording_canvas.h"
#include "tests/common/software_canvas.h"

namespace {

using namespace tavu;

account_ui::SignInForm make_form() {
  account_ui::SignInForm form;
  account_ui::set_sign_in_mode(form, account_ui::SignInMode::CreateAccount);
  form.email = "pilot@example.test";
  form.callsign = "Maverick";
  form.password = "correct horse battery";
  form.focus = 1;
  form.callsign_availability = {account_ui::CallsignAvailabilityState::State::Taken,
                                {"Maverick1", "Maverick_2", "Maverick-77"}};
  account::BrowserSignInAttempt attempt;
  attempt.state = "state";
  account_ui::begin_browser_wait(form, std::move(attempt), "https://tavu.example/authorize");
  return form;
}

constexpr std::uint32_t kMillis = 2400;

void draw_frame(ui2d::Canvas2D& canvas, ui2d::Screen screen, const account_ui::SignInForm& form) {
  const auto items = account_ui::draw_sign_in_form(form, "Enter your email, callsign, and password.");
  if (!account_ui::draw_message_screen(canvas, screen, items, kMillis)) std::abort();
  if (!account_ui::draw_browser_wait_screen(canvas, screen, "4:12 LEFT", 0.84f, std::nullopt,
                                            std::string("Link copied."))) {
    std::abort();
  }
}

void BM_AccountScreens(benchmark::State& bench) {
  const ui2d::Screen screen(static_cast<std::uint8_t>(bench.range(0)));
  auto target = testing_canvas::canvas_for(screen);
  ui2d::SdlCanvas& canvas = target->canvas();
  const auto form = make_form();
  ui2d::RecordingCanvas counting;
  draw_frame(counting, screen, form);
  for (auto _ : bench) {
    draw_frame(canvas, screen, form);
    benchmark::ClobberMemory();
  }
  bench.counters["fills_per_frame"] = static_cast<double>(counting.count(ui2d::CanvasCallKind::FillRect));
}

void BM_Reference(benchmark::State& bench) {
  const ui2d::Screen screen(static_cast<std::uint8_t>(bench.range(0)));
  auto target = testing_canvas::canvas_for(screen);
  ui2d::SdlCanvas& canvas = target->canvas();
  const auto form = make_form();
  ui2d::RecordingCanvas recorded;
  draw_frame(recorded, screen, form);
  for (auto _ : bench) {
    if (!recorded.replay_onto(canvas)) std::abort();
    benchmark::ClobberMemory();
  }
  bench.counters["fills_per_frame"] = static_cast<double>(recorded.count(ui2d::CanvasCallKind::FillRect));
}

BENCHMARK(BM_AccountScreens)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
