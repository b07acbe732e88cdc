// The status text rule and the session line, checked against goldens (one
// line per case), and the window title made from a line.
#include <functional>

#include "client/state/status_line.h"
#include "tests/state/golden.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

using StatusLine = StateTest;

// The callsign, bundle name and root come from make_state. With no player or session id yet, the
// line shows "pending" for both.
TEST_F(StatusLine, NewStateLine) {
  EXPECT_EQ(format_session_status_line(state_.session, state_.fleet),
            "tavu_client | callsign=ace player=pending aircraft=ready state=joining session=pending tick=0 resets=0 "
            "world=flat_default terrain=false | connecting | bundle=local_default:/tmp/b");
}

TEST_F(StatusLine, LinesMatchGoldens) {
  // Each setup changes a fresh state, and its line lands in the golden in table order, so moving
  // or adding a case changes the golden file.
  struct Case {
    const char* name;
    std::function<void(ClientState&)> setup;
  };
  const std::vector<Case> cases = {
      {"new state", [](ClientState&) {}},
      {"joined without aircraft",
       [](ClientState& s) {
         s.session.local_player_id = "p1";
         put(s, member("p1"));
         s.session.session_id = "s-1";
         s.session.tick = 42;
         s.session.session_reset_count = 2;
         s.session.world.world_id = "isles";
         s.session.world.terrain_enabled = true;
         set_status_text(s.session, "authoritative snapshot received");
       }},
      {"replay focus",
       [](ClientState& s) {
         // No local player is set here, so the focus id is the state's one link to the aircraft.
         s.session.focus_aircraft_id = "ac-9";
         put(s, aircraft("ac-9"));
       }},
      {"crashed and fatal",
       [](ClientState& s) {
         s.session.local_player_id = "p1";
         put(s, member("p1", "ac-1"));
         auto a = aircraft("ac-1");
         // Sets both flags, while the next case sets fatal alone, so the golden pins the text for
         // each combination.
         a.status.crashed = a.status.fatal = true;
         put(s, a);
       }},
      {"fatal",
       [](ClientState& s) {
         s.session.local_player_id = "p1";
         put(s, member("p1", "ac-1"));
         auto a = aircraft("ac-1");
         a.status.fatal = true;
         put(s, a);
       }},
      {"empty status", [](ClientState& s) { set_status_text(s.session, ""); }},
      // A name the system cannot turn into text: stray bytes on Linux,
      // unpaired UTF-16 halves on Windows (whose narrow names go through the
      // code page, so bytes cannot reach the path as they are).
      {"invalid UTF-8 in the root",
       [](ClientState& s) {
#ifdef _WIN32
         // A low half followed by a high half is the wrong order for a pair, and the last high
         // half has nothing after it.
         s.session.bundle_root = std::wstring(L"/tmp/b\xDC00\xD800/x\xD800");
#else
         // FF cannot occur in UTF-8, E2 82 is a three-byte sequence cut short by the slash, and C3
         // ends the string without its second byte.
         s.session.bundle_root = std::string("/tmp/b\xFF\xE2\x82/x\xC3");
#endif
       }},
  };
  std::string lines;
  for (const auto& c : cases) {
    auto s = make_state();
    c.setup(s);
    lines += format_session_status_line(s.session, s.fleet) + "\n";
  }
  // The explicit length 11 keeps the bytes after the NUL; a bare literal would stop at "nul". Both
  // temporary states live until the whole expression ends, so the references to their session and
  // fleet stay valid during the call.
  lines += window_title_text(
               format_session_status_line(([&] {
                                            auto s = make_state();
                                            set_status_text(s.session, std::string_view("nul\0here\x1b\xC2\x85", 11));
                                            return s;
                                          }())
                                              .session,
                                          ([&] {
                                            auto s = make_state();
                                            set_status_text(s.session, std::string_view("nul\0here\x1b\xC2\x85", 11));
                                            return s;
                                          }())
                                              .fleet)) +
           "\n";
  expect_golden("status_lines.txt", lines);
}

TEST_F(StatusLine, StatusTextTakesTheSessionTick) {
  // The setter takes no tick argument: the stamp comes from the session, and the second text
  // replaces the first.
  state_.session.tick = 77;
  set_status_text(state_.session, "spawn requested");
  set_status_text(state_.session, "field full");
  EXPECT_EQ(state_.session.status_text, "field full");
  EXPECT_EQ(state_.session.status_tick, 77u);
}

TEST_F(StatusLine, LineIsByteExactAndTitleIsAlwaysUsable) {
  set_status_text(state_.session, std::string_view("a\0b\nc", 5));
  const std::string line = format_session_status_line(state_.session, state_.fleet);
  // The raw line keeps the NUL and the newline, so the search needs its length of 9 spelled out.
  EXPECT_NE(line.find(std::string_view("| a\0b\nc |", 9)), std::string::npos);
  const std::string title = window_title_text(line);
  EXPECT_EQ(title.find('\0'), std::string::npos);
  // The literal is split because b and c are hex digits and would otherwise be read as part of the
  // \xBD escape.
  EXPECT_NE(title.find("| a\xEF\xBF\xBD"
                       "b\xEF\xBF\xBD"
                       "c |"),
            std::string::npos);
  // Ill-formed parts: each maximal part is one replacement character.
  EXPECT_EQ(window_title_text("x\xE2\x82y\xFF\xF0\x9F\x98z\xC3\xA9"),
            "x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBDz\xC3\xA9");
  // After ED a second byte above 9F is not allowed, so A0 cannot continue the sequence and each
  // byte is replaced by itself.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate is three parts
}

}  // namespace
}  // namespace tavu::state::testing
