/*
 * Drives the blocking update screen: each pass calls the hook, handles the pending keys, draws and
 * pauses. The screen value is the state that key actions change: opening the page rewrites its
 * detail line, and a recheck replaces it whole or ends the loop. Actions run while events are
 * being taken, so their result is seen at the next draw.
 */
#include "client/bootstrap/update_window.h"

#include <fmt/format.h>

#include "client/ui2d/ui_scale.h"
#include "support/log.h"
#include "support/try.h"

namespace tavu::bootstrap {

namespace {

constexpr std::chrono::milliseconds kPassPause{16};

// The outcome is reported only through the detail line, so a browser that fails to start leaves
// the window running and puts the address on screen for copying.
void open_download_page(UpdateScreen& screen, const BrowserOpener& open_in_browser) {
  if (!screen.download_page) {
    screen.detail_line = "NO SAFE DOWNLOAD URL AVAILABLE";
    return;
  }
  auto opened = open_in_browser(*screen.download_page);
  screen.detail_line = opened ? std::string("UPDATE PAGE OPENED IN BROWSER")
                              : fmt::format("BROWSER OPEN FAILED; COPY {}; {}", *screen.download_page, opened.error());
}

}  // namespace

std::expected<UpdateWindowOutcome, std::string> run_update_required_window(const MetadataSource& release_source,
                                                                           UpdateScreen screen,
                                                                           const ClientIdentity& identity,
                                                                           const BrowserOpener& open_in_browser,
                                                                           const UpdateWindowHooks& hooks) {
  auto window = GateWindow::open(kUpdateWindowTitle, ui2d::ui_scale_preset());
  if (!window) return support::forward_error(window);

  for (std::size_t pass = 0;; ++pass) {
    if (hooks.on_pass) hooks.on_pass(pass, screen);
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (event.type == SDL_QUIT) return UpdateWindowOutcome::Quit;
      // A held key acts once: its repeats would open a page or run a
      // blocking recheck per repeat.
      if (event.type != SDL_KEYDOWN || event.key.repeat != 0) continue;
      switch (event.key.keysym.sym) {
        case SDLK_ESCAPE: return UpdateWindowOutcome::Quit;
        case SDLK_RETURN:
        case SDLK_u: open_download_page(screen, open_in_browser); break;
        case SDLK_r: {
          auto result = fetch_release_manifest(release_source, identity.version, identity.protocol, identity.platform,
                                               hooks.http);
          // A failed check is logged and then still passed on below, so failure and success both
          // go through the same step that decides what to show.
          if (!result) support::write_event_line(release_check_failure_line(result.error()));
          auto next = build_update_status_lines(result, screen.download_page, identity.version);
          if (!next) return UpdateWindowOutcome::RecheckPassed;
          // The new screen also replaces any detail line left by opening the page, and a later key
          // press in this same pass already uses its download page.
          screen = std::move(*next);
          break;
        }
        default: break;
      }
    }
    TAVU_TRY((*window)->show(gate_update_of(screen)));
    if (hooks.sleep) {
      hooks.sleep(kPassPause);
    } else {
      SDL_Delay(static_cast<Uint32>(kPassPause.count()));
    }
  }
}

}  // namespace tavu::bootstrap
