/*
 * Holds the key legend as constant data: rows grouped into sections, and sections gathered into
 * one list for live play and one for replay. The lists are spans over static arrays, so nothing is
 * copied and they stay valid for the whole run. The widest key and description across both lists
 * decide the text scale of either page, so a longer text here can shrink both.
 */
#include "client/ui2d/help_tables.h"

#include <array>

namespace tavu::ui2d {

namespace {

constexpr HelpRow kFlight[] = {
    {"ARROWS", "PITCH / ROLL"}, {"A/D", "YAW"}, {"W/S", "THROTTLE"}, {"O", "HDG / ALT HOLD"}};
constexpr HelpRow kLook[] = {{"J/L", "LOOK L / R WING"}, {"K", "LOOK REAR-DOWN"}, {";", "LOOK FORWARD-UP"}};
constexpr HelpRow kWeapons[] = {
    {"SPACE", "PRIMARY FIRE"}, {"X", "DROP BOMB"}, {"G", "RETICLE MODE"}, {"I", "IGNITION"}, {"B", "LOAD BOMB"}};
constexpr HelpRow kView[] = {{"TAB", "MAP"}, {"Z/C", "MAP ZOOM"}, {"V", "CAMERA FAMILY"}, {"N", "NAMEPLATES"}};
constexpr HelpRow kChat[] = {
    {"T", "GLOBAL CHANNEL"}, {"Y", "TEAM CHANNEL"}, {"U", "SHOW / HIDE CHAT"}, {"SHIFT+U", "EXTENDED HISTORY"}};
constexpr HelpRow kSystem[] = {{"H", "HELP"}, {"M", "LEADERBOARD"}, {"F", "FPS"}, {"ESC", "QUIT"}};

// SHIFT+ARW has the most characters of the keys, nine, and the live page's key column is measured
// with it too.
constexpr HelpRow kPlayback[] = {{"SPACE", "PLAY / PAUSE"},  {"R", "RESTART"},     {"ARROWS", "SCRUB 1S"},
                                 {"SHIFT+ARW", "SCRUB 10S"}, {",/.", "STEP TICK"}, {"-/=", "SPEED"},
                                 {"0", "1X SPEED"}};
constexpr HelpRow kCamera[] = {{"Q/E", "FOCUS PREV / NEXT"}, {"V", "CAMERA FAMILY"},   {"J/L", "LOOK L / R WING"},
                               {"K", "LOOK REAR-DOWN"},      {";", "LOOK FORWARD-UP"}, {"TAB", "MAP / 3D"}};
constexpr HelpRow kReplayView[] = {{"N", "NAMEPLATES"}, {"H", "HELP"}, {"ESC", "QUIT"}};

// Within a column, list order is drawing order from top to bottom.
constexpr std::array kControls{
    HelpSection{"FLIGHT", kFlight, 0}, HelpSection{"LOOK", kLook, 0}, HelpSection{"WEAPONS", kWeapons, 0},
    HelpSection{"VIEW", kView, 1},     HelpSection{"CHAT", kChat, 1}, HelpSection{"SYSTEM", kSystem, 1},
};
constexpr std::array kReplayControls{
    HelpSection{"PLAYBACK", kPlayback, 0},
    HelpSection{"CAMERA", kCamera, 1},
    HelpSection{"VIEW", kReplayView, 1},
};

}  // namespace

// The header's extern declaration gives these const objects external linkage; without that include
// they would be local to this file.
const std::span<const HelpSection> CONTROLS_SECTIONS{kControls};
const std::span<const HelpSection> REPLAY_CONTROLS_SECTIONS{kReplayControls};

}  // namespace tavu::ui2d
