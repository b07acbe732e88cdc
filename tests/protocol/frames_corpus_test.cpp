// A corpus of downlink frames (tests/protocol/frames): each good frame
// decodes to the values listed here; each bad one fails with the text in its
// .error file (TAVU_UPDATE_GOLDENS=1 rewrites those; review the diff).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "client/protocol/frame_codec.h"
#include "tests/protocol/frames_corpus.h"

namespace {

using namespace tavu::protocol;
namespace fs = std::filesystem;

fs::path corpus_dir() { return tavu::protocol::testing::frames_corpus_dir(); }

// Binary mode keeps line endings as they are on disk, which matters because the text is compared
// byte for byte. A file that cannot be opened gives an empty string and no error here, so the
// caller sees it as an empty payload or a text mismatch.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Corpus files hold only the JSON payload; the length header is added here. value() throws if
// framing fails, which ends the running test as a failure.
FrameBytes framed(const fs::path& p) { return frame_from_payload(read_file(p)).value(); }

// The reference points into the frame passed in, so it must not outlive that frame. If the
// envelope holds another message type, std::get throws and the test fails, which means each use
// also checks the message type.
template <class T>
const T& message_as(const ReliableDownlinkFrame& f) {
  return std::get<T>(f.envelope().message);
}

using ReliableCheck = std::function<void(const ReliableDownlinkFrame&)>;
using UpdateCheck = std::function<void(const UpdateDownlinkFrame&)>;

// The table is built on the first call and shared afterwards. Its keys are file names in the
// corpus's reliable directory, so adding or renaming a file there needs the same change here.
const std::map<std::string, ReliableCheck>& reliable_checks() {
  static const std::map<std::string, ReliableCheck> checks = {
      {"ack_spawn.json",
       [](const ReliableDownlinkFrame& f) {
         EXPECT_EQ(f.envelope().version, 10);
         const auto& ack = message_as<ServerAck>(f);
         EXPECT_EQ(ack.correlation_id, "c-17");
         EXPECT_EQ(ack.detail, "spawn accepted");
         EXPECT_EQ(ack.spawn_assignment, (SpawnAssignment{"ac-3", "north", "n-2", "red"}));
       }},
      {"reject_spawn_payload_first.json",
       [](const ReliableDownlinkFrame& f) {
         const auto& reject = message_as<ServerReject>(f);
         EXPECT_EQ(reject.reason.kind, RejectionCodeKind::FieldFull);
         EXPECT_EQ(reject.detail, "no free slot");
         // A fatal check inside a lambda leaves only that lambda. It protects the dereference
         // below, and the calling loop still moves on to the next file.
         ASSERT_TRUE(reject.spawn_rejection);
         // The extra parentheses are needed because the preprocessor would otherwise split the
         // macro's arguments at the commas inside the braces.
         EXPECT_EQ(*reject.spawn_rejection,
                   (SpawnRejection{"north", "red", true, false, SpawnFieldAvailability{"north", 4, 0, 1, 3}}));
       }},
      {"auth_ack_array.json",
       [](const ReliableDownlinkFrame& f) {
         const auto& ack = message_as<ServerAuthenticationAck>(f);
         // Comparing the whole struct covers each field its equality looks at, including the first
         // one, which must come out empty.
         EXPECT_EQ(ack, (ServerAuthenticationAck{std::nullopt, 42, "Ace", "ace", "0.3.2", "2026-12-13T10:00:00Z",
                                                 "resume-xyz", AccountAvatarSnapshot{"https://img.example/a.png"}}));
       }},
      {"auth_reject_version9.json",
       [](const ReliableDownlinkFrame& f) {
         // An envelope with version 9 still decodes, although other frames here carry 10; the
         // number is handed on to the caller.
         EXPECT_EQ(f.envelope().version, 9);
         const auto& reject = message_as<ServerAuthenticationReject>(f);
         EXPECT_EQ(reject.code.kind, RejectionCodeKind::ClientUpdateRequired);
         EXPECT_EQ(reject.detail, "please update");
         EXPECT_EQ(reject.correlation_id, "c-1");
       }},
      {"chat_team.json",
       [](const ReliableDownlinkFrame& f) {
         const auto& chat = message_as<ServerChatMessage>(f);
         // 18446744073709551615 is the largest u64. It fits neither a signed 64-bit integer nor a
         // double exactly, so the id has to be read as an unsigned integer all the way. The
         // escaped bytes are one UTF-8 character, and the t after them is not a hex digit, so it
         // ends the escape.
         EXPECT_EQ(chat, (ServerChatMessage{"m-88", "s-1", 18446744073709551615ULL, "Ace", ChatChannel::Team, "red",
                                            "bandits \xc3\xa4t 12 o'clock", "2026-12-13T10:01:00Z"}));
       }},
      {"leaderboard.json",
       [](const ReliableDownlinkFrame& f) {
         const auto& board = message_as<LeaderboardSnapshot>(f);
         // Rows are compared in order, and two of them share the value 2 in their first field, so
         // the decoder must neither sort nor merge them.
         EXPECT_EQ(board.rows,
                   (std::vector<LeaderboardRow>{{1, 42, "ace", 3, 1}, {2, 7, "bravo", 1, 4}, {2, 9, "charlie", 1, 0}}));
       }},
      {"notice.json",
       [](const ReliableDownlinkFrame& f) {
         EXPECT_EQ(message_as<ServerNotice>(f).detail, "server restarts in 5 minutes");
       }},
      {"lifecycle_joined.json",
       [](const ReliableDownlinkFrame& f) {
         EXPECT_EQ(message_as<SessionLifecycleNotice>(f),
                   (SessionLifecycleNotice{"s-1", SessionLifecycleState::Joined, "player-7"}));
       }},
      {"replay_status_payload_first.json",
       [](const ReliableDownlinkFrame& f) {
         const auto& box = message_as<ReplayCaptureStatusBox>(f);
         // The box can be empty, so it is checked before the arrows below follow it.
         ASSERT_TRUE(box);
         EXPECT_EQ(box->session_id, "s-1");
         EXPECT_EQ(box->state, ReplayCaptureState::Degraded);
         EXPECT_EQ(box->capture_id, "cap-3");
         EXPECT_TRUE(box->degraded);
         EXPECT_EQ(box->frames_captured, 1200U);
         EXPECT_EQ(box->auto_configured_mode, ReplayAutoCaptureMode::HumanThreshold);
         EXPECT_EQ(box->auto_state, ReplayAutoCaptureState::Grace);
         EXPECT_EQ(box->auto_grace_remaining_ms, 30000U);
         // A negative value must survive, so this field has to be read as signed.
         EXPECT_EQ(box->stop_requested_unix_ms, -1);
         EXPECT_FALSE(box->label);
       }},
  };
  return checks;
}

// Update frames have no envelope: the frame is itself the variant, so these checks call std::get
// on it directly. Keys are file names in the update directory.
const std::map<std::string, UpdateCheck>& update_checks() {
  static const std::map<std::string, UpdateCheck> checks = {
      {"snapshot.json",
       [](const UpdateDownlinkFrame& f) {
         // Checking the kind first turns a wrong frame type into a readable failure; std::get
         // alone would throw.
         ASSERT_EQ(f.kind(), UpdateDownlinkFrameKind::Snapshot);
         const auto& s = std::get<SessionSnapshot>(f);
         EXPECT_EQ(s.session_id, "s-1");
         EXPECT_EQ(s.tick, 3600U);
         // The size check has to be fatal, because the lines below index into the vector.
         ASSERT_EQ(s.members.size(), 2U);
         EXPECT_EQ(s.members[0].account_id, 42U);
         EXPECT_EQ(s.members[1].callsign, "Bravo");
         EXPECT_FALSE(s.members[1].aircraft_id);
         ASSERT_EQ(s.aircraft.size(), 2U);
         EXPECT_EQ(s.aircraft[0].aircraft_profile_id, "aircraft/type_a");
         EXPECT_EQ(s.aircraft[0].controls.throttle, 800);
         EXPECT_TRUE(s.aircraft[0].status.trigger_active);
         EXPECT_EQ(s.aircraft[1].aircraft_type, AircraftFamily::FamilyB);
         EXPECT_EQ(s.aircraft[1].aircraft_profile_id, "aircraft/type_b");
         EXPECT_EQ(s.aircraft[1].applied_input_seq, 99U);
         EXPECT_EQ(s.aircraft[1].ground_contact_probe_mask, 7);
         ASSERT_TRUE(s.aircraft[1].orientation);
         // Axes are stored in millionths, so 1000000 along x is a unit vector.
         EXPECT_EQ(s.aircraft[1].orientation->forward, (FixedVec3{1000000, 0, 0}));
       }},
      {"snapshot_payload_first.json",
       [](const UpdateDownlinkFrame& f) {
         const auto& s = std::get<SessionSnapshot>(f);
         EXPECT_EQ(s.session_id, "s-2");
         EXPECT_EQ(s.tick, 1U);
         EXPECT_TRUE(s.members.empty());
       }},
      {"tick.json",
       [](const UpdateDownlinkFrame& f) {
         ASSERT_EQ(f.kind(), UpdateDownlinkFrameKind::Tick);
         const auto& t = std::get<SessionReplicatedUpdate>(f);
         EXPECT_EQ(t.tick, 3601U);
         ASSERT_EQ(t.events.size(), 2U);
         // Events keep the order of the frame: the spawn comes first and the reset second, each as
         // its own variant type.
         EXPECT_EQ(std::get<AircraftSpawnedEvent>(t.events[0]).aircraft_id, "ac-3");
         EXPECT_EQ(std::get<SessionResetEvent>(t.events[1]).reason, "round over");
       }},
      {"movement.json",
       [](const UpdateDownlinkFrame& f) {
         ASSERT_EQ(f.kind(), UpdateDownlinkFrameKind::Movement);
         const auto& m = std::get<SessionMovementUpdate>(f);
         EXPECT_EQ(m.s, "s-1");
         EXPECT_EQ(m.t, 3602U);
         ASSERT_EQ(m.a.size(), 1U);
         EXPECT_EQ(m.a[0].id, "ac-1");
         EXPECT_EQ(m.a[0].st, 9);
         EXPECT_EQ(m.a[0].iq, 42U);
         EXPECT_TRUE(m.a[0].ig);
         EXPECT_TRUE(m.e.empty());
       }},
  };
  return checks;
}

// Every corpus file has its check, and every check its file.
template <class Checks>
void expect_one_to_one(const fs::path& dir, const Checks& checks) {
  // File names in a directory are distinct, so if each one is found in the table and the counts
  // agree, the two sets are equal. A renamed file leaves the counts equal but fails the lookup; a
  // check without a file passes the lookups but fails the count.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    ++files;
    EXPECT_TRUE(checks.count(entry.path().filename().string())) << entry.path();
  }
  EXPECT_EQ(files, checks.size());
}

TEST(FramesCorpus, ReliableFramesDecode) {
  const fs::path dir = corpus_dir() / "reliable";
  expect_one_to_one(dir, reliable_checks());
  for (const auto& [name, check] : reliable_checks()) {
    // The checks do not name their file, so this trace adds the name to any failure reported from
    // inside them.
    SCOPED_TRACE(name);
    auto frame = decode_reliable_downlink_frame(framed(dir / name));
    // Unlike a fatal check inside a table entry, this one ends the whole test, so files later in
    // name order are not tried.
    ASSERT_TRUE(frame) << frame.error().display();
    check(*frame);
  }
}

TEST(FramesCorpus, UpdateFramesDecode) {
  const fs::path dir = corpus_dir() / "update";
  expect_one_to_one(dir, update_checks());
  for (const auto& [name, check] : update_checks()) {
    SCOPED_TRACE(name);
    auto frame = decode_update_downlink_frame(framed(dir / name));
    ASSERT_TRUE(frame) << frame.error().display();
    check(*frame);
  }
}

TEST(FramesCorpus, BadFramesFailWithTheirText) {
  // Only the variable's presence counts: setting it to 0 or to nothing also turns rewriting on.
  const bool update_goldens = std::getenv("TAVU_UPDATE_GOLDENS") != nullptr;
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(corpus_dir() / "bad")) {
    const fs::path p = entry.path();
    // The .error files sit in the same directory and are skipped here. That also covers those
    // written during this walk, which the iterator may or may not visit.
    if (p.extension() != ".json") continue;
    ++count;
    const std::string name = p.filename().string();
    const FrameBytes bytes = framed(p);
    std::string text;
    // The file name's prefix picks the decoder, so a bad frame must be named reliable_ or update_;
    // another prefix stops the test.
    if (name.starts_with("reliable_")) {
      auto r = decode_reliable_downlink_frame(bytes);
      ASSERT_FALSE(r) << name;
      text = r.error().display();
    } else {
      ASSERT_TRUE(name.starts_with("update_")) << name;
      auto r = decode_update_downlink_frame(bytes);
      ASSERT_FALSE(r) << name;
      text = r.error().display();
    }
    fs::path expected = p;
    expected.replace_extension(".error");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next line reads it back. In this mode the comparison therefore only confirms
    // that the write worked.
    if (update_goldens) std::ofstream(expected, std::ios::binary) << text << '\n';
    // The stored text ends with one newline that the error text lacks, so it is added for the
    // comparison. A missing .error file reads as empty and fails here.
    EXPECT_EQ(text + '\n', read_file(expected)) << name;
  }
  // Without a minimum, an emptied directory would let the loop pass with nothing tested.
  EXPECT_GE(count, 10U);
}

}  // namespace
