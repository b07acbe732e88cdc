/*
 * Builds and draws the screens that hold the player back before the game starts. A release check
 * result becomes an UpdateScreen, gate_update_of reduces that to the drawn fields, and
 * gate_screen_lines turns either kind of gate into eight lines. draw_gate_frame places those lines
 * with the layout of a preset, and GateWindow owns the SDL objects and presents the frame. The
 * position of a line also sets its colour and scale, so text order and drawing must change
 * together.
 */
#include "client/bootstrap/gate_screen.h"

#include <algorithm>

#include <fmt/format.h>

#include "client/bootstrap/download_page.h"
#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/screen.h"

namespace tavu::bootstrap {

namespace {

using ui2d::palette::rgba;

// One column for each preset. The pixel tables follow the first column times 1.6, 2 and 3,
// rounded: 48 gives 77, 96 and 144.
constexpr ui2d::PresetValues kPanelX{10, 16, 20, 30};
constexpr ui2d::PresetValues kPanelY{48, 77, 96, 144};
constexpr ui2d::PresetValues kPanelWidth{620, 992, 1240, 1860};
constexpr ui2d::PresetValues kPanelHeight{384, 614, 768, 1152};
constexpr ui2d::PresetValues kTextWidthTrim{24, 38, 48, 72};
constexpr ui2d::PresetValues kTextX{12, 19, 24, 36};
constexpr ui2d::PresetValues kFirstLineY{18, 29, 36, 54};
constexpr ui2d::PresetValues kLineStep{44, 70, 88, 132};
constexpr ui2d::PresetValues kTitleScale{4, 6, 8, 12};
// The second column is 4, not a rounded 3.2, so that preset fits less text on a line: 954 / 4 is
// about 238 font units, against 298 in the others.
constexpr ui2d::PresetValues kLineScale{2, 4, 4, 6};

constexpr ui2d::CanvasColor kBackground{8, 12, 18, 255};
// The alpha of 209 shows the background through only because GateWindow::open turns blending on.
constexpr ui2d::CanvasColor kPanelFill{13, 20, 24, 209};
constexpr ui2d::CanvasColor kPanelBorder{42, 57, 66, 255};
constexpr std::uint32_t kTitleColour = rgba(111, 195, 223);
constexpr std::uint32_t kHeadingColour = rgba(216, 166, 87);
constexpr std::uint32_t kFooterColour = rgba(107, 125, 135);
constexpr std::uint32_t kBodyColour = rgba(200, 212, 220);

constexpr std::string_view kWindowsWord = "WINDOWS";

// The numbers are positions in gate_screen_lines: 0 the game title, 1 the heading, 7 the detail or
// failure message. Moving a line there means changing them here.
std::uint32_t line_colour(std::size_t line) {
  if (line == 0) return kTitleColour;
  if (line == 1) return kHeadingColour;
  if (line == 7) return kFooterColour;
  return kBodyColour;
}

}  // namespace

std::optional<UpdateScreen> build_update_status_lines(const std::expected<UpdateStatus, ReleaseMetadataError>& result,
                                                      const std::optional<std::string>& download_candidate,
                                                      std::string_view installed_version) {
  if (result) {
    if (is_current(*result)) return std::nullopt;
    // Relies on the return above: a status that is not current must hold UpdateDetails, or
    // std::get throws.
    const auto& details = std::get<UpdateDetails>(*result);
    UpdateScreen s;
    s.installed_label = details.installed_version;
    s.latest_version = details.latest_version;
    s.required_version = details.required_version;
    s.protocol_line = fmt::format("PROTOCOL {} REQUIRED {}", details.installed_protocol, details.required_protocol);
    s.platform_line = fmt::format("{} AVAILABLE", kWindowsWord);
    s.detail_line = "LOGIN AND GAMEPLAY ARE LOCKED UNTIL UPDATED";
    // The page offered is the candidate's or the web site's, never the
    // artefact's own address.
    s.download_page = download_page_url(download_candidate);
    s.title = "UPDATE REQUIRED";
    s.key_hint = "U OR ENTER  OPEN UPDATE PAGE";
    return s;
  }
  // From here on the check itself failed, so the versions are unknown. download_page stays empty,
  // and the key hint offers a recheck instead of a page.
  const ReleaseMetadataError& error = result.error();
  UpdateScreen s;
  s.installed_label = display_client_version(installed_version);
  s.latest_version = "UNKNOWN";
  s.required_version = "UNKNOWN";
  s.protocol_line = "PROTOCOL UNKNOWN";
  s.key_hint = "R           RECHECK RELEASE METADATA";
  // Chosen by the kind of failure, not its wording: text from the document
  // (a platform key, a version) cannot change which screen shows.
  if (error.kind == ReleaseMetadataError::Kind::Validation && error.no_installer) {
    s.platform_line = fmt::format("{} MISSING", kWindowsWord);
    s.detail_line = "DOWNLOAD DISABLED UNTIL PLATFORM METADATA IS AVAILABLE";
    s.title = "NO INSTALLER FOR THIS PLATFORM";
  } else {
    s.platform_line = fmt::format("{} UNKNOWN", kWindowsWord);
    s.detail_line = error.display();
    s.title = "UPDATE CHECK UNAVAILABLE";
  }
  return s;
}

// Filled by position in the field order of GateUpdate, which differs from UpdateScreen. All fields
// are strings, so a swapped pair would still compile. The download page is left out because no
// line shows it.
GateUpdate gate_update_of(const UpdateScreen& s) {
  return {s.title,         s.installed_label, s.latest_version, s.required_version,
          s.protocol_line, s.platform_line,   s.key_hint,       s.detail_line};
}

std::array<std::string, 8> gate_screen_lines(const GateScreen& screen) {
  if (const auto* server = std::get_if<GateServerUnavailable>(&screen)) {
    return {std::string(GATE_TITLE_LINE),  "SERVER UNAVAILABLE", "MAP SPAWN GAMEPLAY LOCKED",
            "R           RETRY BOOTSTRAP", "ESC         QUIT",   "SERVER MAY BE OFFLINE",
            "OR IN MAINTENANCE",           server->message};
  }
  // The variant has two alternatives and the first was handled above; a third would make this
  // std::get throw.
  const auto& u = std::get<GateUpdate>(screen);
  return {std::string(GATE_TITLE_LINE),
          u.title,
          fmt::format("INSTALLED {}  {}", u.installed_label, u.protocol_line),
          fmt::format("LATEST {}  REQUIRED {}", u.latest_version, u.required_version),
          fmt::format("PLATFORM {}", u.platform_line),
          u.key_hint,
          "ESC         QUIT",
          u.detail_line};
}

// For column 1 the panel is 992x614 at (16, 77), text starts at x 16 + 19 = 35, and the first line
// is at y 77 + 29 = 106. The eighth line is then at 106 + 7 * 70 = 596, above the panel's bottom
// edge at 691.
GatePanelLayout gate_panel_layout(std::uint8_t preset) {
  const std::size_t i = ui2d::screen_preset_index(preset);
  GatePanelLayout l;
  l.panel = SDL_Rect{kPanelX[i], kPanelY[i], kPanelWidth[i], kPanelHeight[i]};
  l.text_x = kPanelX[i] + kTextX[i];
  l.first_line_y = kPanelY[i] + kFirstLineY[i];
  l.line_step = kLineStep[i];
  l.title_scale = kTitleScale[i];
  l.line_scale = kLineScale[i];
  // The trim is twice the text inset in each column, which leaves the same margin on the right as
  // on the left.
  l.text_width = kPanelWidth[i] - kTextWidthTrim[i];
  return l;
}

ui2d::DrawResult draw_gate_frame(ui2d::Canvas2D& canvas, const GateScreen& screen, std::uint8_t preset) {
  const GatePanelLayout layout = gate_panel_layout(preset);
  // The colour is canvas state used by the next call, so each set must stay directly before its
  // clear, fill or outline. The order is back to front.
  if (auto r = canvas.set_draw_color(kBackground); !r) return r;
  if (auto r = canvas.clear(); !r) return r;
  if (auto r = canvas.set_draw_color(kPanelFill); !r) return r;
  if (auto r = canvas.fill_rect(layout.panel); !r) return r;
  if (auto r = canvas.set_draw_color(kPanelBorder); !r) return r;
  if (auto r = canvas.outline_rect(layout.panel); !r) return r;
  const auto lines = gate_screen_lines(screen);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::int32_t scale = i == 0 ? layout.title_scale : layout.line_scale;
    const std::string text = ui2d::fit_uppercase_text(lines[i], layout.text_width, scale);
    // Skipping an empty line leaves its row blank; y comes from the index, so the lines below do
    // not move up.
    if (text.empty()) continue;
    const std::int32_t y = layout.first_line_y + static_cast<std::int32_t>(i) * layout.line_step;
    if (auto r = ui2d::draw_bitmap_text(canvas, layout.text_x, y, text, line_colour(i), scale, true); !r) return r;
  }
  return {};
}

// A 1366x768 desktop gives w 1280 and h 768; 768 is less than 960, so height rules and the window
// is 1024x768. A 1024x1280 desktop gives w 1024 and h 960, so width rules and the result is also
// 1024x768.
GateWindowSize gate_window_size(std::optional<GateWindowSize> desktop) {
  if (!desktop) return {1280, 960};
  const int w = std::min(desktop->width, 1280);
  const int h = std::min(desktop->height, 960);
  if (h < w * 3 / 4) return {h * 4 / 3, h};
  return {w, w * 3 / 4};
}

std::expected<std::unique_ptr<GateWindow>, std::string> GateWindow::open(std::string_view title, ui2d::Screen screen) {
  // The constructor is private, so std::make_unique cannot be used. From here each early return
  // destroys the object, and the destructor releases just what was set up so far.
  std::unique_ptr<GateWindow> gate(new GateWindow());
  gate->preset_ = screen.preset();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::unexpected(std::string(SDL_GetError()));
  // Set only after SDL_InitSubSystem succeeded, so the destructor's quit call matches a real init.
  gate->subsystems_ = true;

  std::optional<GateWindowSize> desktop;
  SDL_DisplayMode mode{};
  // A failed query is no error; the size then falls back to the default.
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) desktop = GateWindowSize{mode.w, mode.h};
  const GateWindowSize size = gate_window_size(desktop);
  // A string_view need not end in a null byte, which SDL_CreateWindow needs.
  const std::string title_text(title);
  gate->window_ = SDL_CreateWindow(title_text.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                                   size.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (gate->window_ == nullptr) return std::unexpected(std::string(SDL_GetError()));
  gate->renderer_ = SDL_CreateRenderer(gate->window_, -1, SDL_RENDERER_PRESENTVSYNC);
  if (gate->renderer_ == nullptr) return std::unexpected(std::string(SDL_GetError()));
  if (SDL_SetRenderDrawBlendMode(gate->renderer_, SDL_BLENDMODE_BLEND) != 0) {
    return std::unexpected(std::string(SDL_GetError()));
  }
  // SDL scales from this logical size to the real window, so the layout's coordinates stay valid
  // when the window is resized.
  if (SDL_RenderSetLogicalSize(gate->renderer_, screen.width(), screen.height()) != 0) {
    return std::unexpected(std::string(SDL_GetError()));
  }
  return gate;
}

// Releases in reverse order of creation: the renderer belongs to the window, and both need the
// video subsystem. The tests cover an open that stopped halfway.
GateWindow::~GateWindow() {
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  if (subsystems_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

ui2d::DrawResult GateWindow::show(const GateScreen& screen) {
  ui2d::SdlCanvas canvas(renderer_);
  // A frame that fails partway is not presented.
  if (auto drawn = draw_gate_frame(canvas, screen, preset_); !drawn) return drawn;
  SDL_RenderPresent(renderer_);
  return {};
}

}  // namespace tavu::bootstrap
