// The game window on a real X server: the renderer draws into the window the
// client opened, rather than replacing it with another X window (a visible
// flash, and a window id that whoever found the first one loses).
#include <SDL.h>
#include <SDL_syswm.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "client/shell/game_window.h"
#include "tests/shell/e2e_process.h"

namespace tavu::shell {
namespace {

unsigned long x11_window_of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

TEST(GameWindowX11E2e, EveryRendererKeepsTheWindowItWasGiven) {
  e2e::XServer x;
  if (!x.ready()) GTEST_SKIP() << "Xvfb, xdotool or import missing";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  // "" is SDL's own first choice, which on X11 draws through OpenGL.
  for (const char* driver : {"", "opengl", "software", "Software"}) {
    SCOPED_TRACE(driver);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SdlVideoCalls sdl;
    unsigned long opened = 0;
    sdl.create_window = [&](const char* title, int left, int top, int w, int h, Uint32 flags) {
      SDL_Window* window = SDL_CreateWindow(title, left, top, w, h, flags);
      opened = x11_window_of(window);
      return window;
    };
    {
      auto made = create_window_and_renderer(sdl, RenderTargetPreset::R640x480, usable_display_bounds(), false);
      ASSERT_TRUE(made) << made.error();
      SDL_RendererInfo info{};
      ASSERT_EQ(SDL_GetRendererInfo(made->renderer(), &info), 0) << SDL_GetError();
      if (*driver != '\0') { EXPECT_STRCASEEQ(info.name, driver); }
      EXPECT_NE(opened, 0u);
      EXPECT_EQ(x11_window_of(made->window()), opened) << "renderer " << info.name;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

// On a 2560x1600 display the window opens at the 4:3 fit (1280x960) and is
// then sized to 1920x1440. The first thing drawn must cover all of it: a
// renderer made before that resize drew only the old size's corner, leaving
// the rest of the first frame undrawn.
TEST(GameWindowX11E2e, TheFirstFrameCoversTheSizedWindow) {
  e2e::XServer x("2560x1600x24");
  if (!x.ready()) GTEST_SKIP() << "Xvfb, xdotool or import missing";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  {
    const SdlVideoCalls sdl;
    auto made = create_window_and_renderer(sdl, RenderTargetPreset::R1024x768, usable_display_bounds(), false);
    ASSERT_TRUE(made) << made.error();
    ASSERT_EQ(made->size(), (WindowSize{1920, 1440}));
    int w = 0;
    int h = 0;
    ASSERT_EQ(SDL_GetRendererOutputSize(made->renderer(), &w, &h), 0) << SDL_GetError();
    ASSERT_EQ(w, 1920);
    ASSERT_EQ(h, 1440);
    ASSERT_EQ(SDL_SetRenderDrawColor(made->renderer(), 40, 90, 160, 255), 0);
    ASSERT_EQ(SDL_RenderClear(made->renderer()), 0);
    std::vector<Uint32> pixels(static_cast<std::size_t>(w) * h);
    // The whole viewport: the logical frame scaled to the whole output.
    ASSERT_EQ(SDL_RenderReadPixels(made->renderer(), nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4), 0)
        << SDL_GetError();
    std::size_t undrawn = 0;
    for (const Uint32 pixel : pixels) undrawn += pixel != 0xFF285AA0u ? 1 : 0;
    EXPECT_EQ(undrawn, 0u) << "of " << pixels.size() << " pixels";
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace tavu::shell
