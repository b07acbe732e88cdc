// Loading replay bundles: one small bundle per error kind, the order of the
// checks, the path rules and hostile files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "assets/release_packaging.h"
#include "client/replay/replay_load.h"
#include "tests/assets/small_bundle.h"
#include "tests/common/temp_folder.h"
#include "tests/replay/replay_bundle_fixture.h"

namespace {

using namespace tavu::replay;
using namespace tavu::replay::testing;
using tavu::assets::testing::SmallBundle;
using tavu::assets::testing::TempBundle;

// Gives each test a small content bundle, loader options and a stand-alone table of environment
// variables. Tests build a ReplayBundle in root_, alter its manifest, and call load() or
// error_of(), both of which save the manifest first.
class ReplayLoad : public tavu::testing_files::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    SmallBundle().write(content_);
    // The loader's environment lookups go to env_, not to the process. A name that is absent gives
    // nullopt while one set to "" gives an empty string, a difference the start-paused test relies
    // on. The lambda reads env_ at call time, so entries added after SetUp() count.
    options_.env = [this](std::string_view name) -> std::optional<std::string> {
      auto it = env_.find(std::string(name));
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
  }
  tavu::assets::AssetBundleSource source() const { return content_.source(); }
  std::string fingerprint() const { return tavu::assets::compute_bundle_fingerprint(source()).value(); }

  std::expected<ReplaySession, ReplayError> load(const ReplayBundle& b) {
    // Saving here means that edits made to the manifest since the last load take effect without a
    // separate call.
    return load_replay_session(b.save(), source(), options_);
  }
  // The error text, or "" on success.
  std::string error_of(const ReplayBundle& b, ReplayErrorKind* kind = nullptr) {
    auto s = load(b);
    if (s) return "";
    // On success `kind` is left as the caller set it, so it tells something only when the returned
    // text is not empty.
    if (kind != nullptr) *kind = s.error().kind;
    return s.error().display();
  }
  // Bundles made this way in one test share root_: a later one overwrites manifest.json and any
  // chunk of the same name, so each must be loaded before the next is saved.
  ReplayBundle bundle() const { return ReplayBundle(root_); }
  std::string path(const std::string& rel) const { return (root_ / rel).string(); }

  TempBundle content_;
  ReplayLoadOptions options_;
  std::map<std::string, std::string> env_;
};

TEST_F(ReplayLoad, LoadsSortsAndCollectsFocus) {
  ReplayBundle b = bundle();
  // The second participant has no aircraft_id and must add nothing to the focus list.
  b.manifest["participants"] = ojson::array({ojson{{"player_id", "p1"}, {"callsign", "x"}, {"aircraft_id", "b"}},
                                             ojson{{"player_id", "p2"}, {"callsign", "y"}},
                                             ojson{{"player_id", "p3"}, {"callsign", "z"}, {"aircraft_id", "a"}}});
  // Ticks run backwards within this chunk, 10 and then 5, so the loader has to sort. The record is
  // edited through r0 before the next add, which could move it.
  auto& r0 = b.add("chunks/c0.json.gz", chunk_doc({keyframe(10, {"a"}), delta(5, {"c", "a"})}));
  r0["frame_count"] = 2;
  r0["keyframe_count"] = 1;
  b.add("chunks/c1.json.gz", chunk_doc({keyframe(10), events(7)}));
  b.manifest["keyframes"] =
      ojson::array({ojson{{"tick", 10}, {"chunk_path", "chunks/c1.json.gz"}, {"frame_index", 0}}});
  auto s = load(b);
  ASSERT_TRUE(s) << s.error().text;
  std::vector<std::pair<std::string, std::uint32_t>> order;
  for (const auto& e : s->frames) order.emplace_back(e.chunk_path, replay_frame_tick(e.frame));
  // Tick 10 occurs in both chunks, and the frame of c0 comes first because it comes first in the
  // manifest: equal ticks keep their load order.
  EXPECT_EQ(
      order,
      (std::vector<std::pair<std::string, std::uint32_t>>{
          {"chunks/c0.json.gz", 5}, {"chunks/c1.json.gz", 7}, {"chunks/c0.json.gz", 10}, {"chunks/c1.json.gz", 10}}));
  // frame_index is the place within the chunk, not within the sorted list: the frame at tick 5 was
  // written second in c0, so it keeps index 1 although it now leads.
  EXPECT_EQ(s->frames[0].frame_index, 1U);
  // Participants' aircraft come first, in manifest order (b, then a), followed by those found only
  // in frames (c). The aircraft a is in both and is listed once.
  EXPECT_EQ(s->focus_candidates, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(s->focus, "b");
  EXPECT_EQ(s->warnings, (std::vector<std::string>{"replay manifest did not declare content_bundle_id",
                                                   "replay manifest did not declare content_bundle_hash"}));
  // Without a start_tick in the manifest the session starts at its earliest frame, here 5.
  EXPECT_EQ(s->tick, 5U);
  EXPECT_TRUE(s->playing);
  EXPECT_EQ(s->speed_index, 2U);
  EXPECT_EQ(s->cursor, 0U);

  // start_tick wins even when no frame has it; an empty start-paused value pauses.
  b.manifest["start_tick"] = 6;
  // Declaring the id and the hash that the loaded content bundle really has is what empties the
  // list of warnings checked below.
  b.manifest["world"] =
      ojson{{"flight_tuning_mode", ""}, {"content_bundle_id", "test_bundle"}, {"content_bundle_hash", fingerprint()}};
  env_["TAVU_REPLAY_START_PAUSED"] = "";
  s = load(b);
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_EQ(s->tick, 6U);
  EXPECT_FALSE(s->playing);
  EXPECT_TRUE(s->warnings.empty());
}

TEST_F(ReplayLoad, NoParticipantsAndOnlyEventsGiveNoFocus) {
  ReplayBundle b = bundle();
  // An events frame lists no aircraft, so neither source of focus candidates gives a name.
  b.add("c.gz", chunk_doc({events(3)}));
  auto s = load(b);
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_TRUE(s->focus_candidates.empty());
  EXPECT_FALSE(s->focus);
}

TEST_F(ReplayLoad, EveryErrorKind) {
  // Many cases below count on this shape: five frames at ticks 1 to 5, with keyframes at index 0
  // and index 4.
  const std::string ok = chunk_doc({keyframe(1), delta(2), delta(3), delta(4), keyframe(5)});
  struct Case {
    ReplayErrorKind kind;
    std::function<void(ReplayBundle&)> breaks;
    std::string text;
  };
  const std::string mpath = path("manifest.json");
  // Columns in the parse errors count the characters of the dumped text. With capture_id erased
  // the default manifest is 139 characters long, and the missing field is noticed at the closing
  // brace, hence column 139. A field added to ReplayBundle's default manifest, or a longer value
  // in it, moves that number.
  const std::vector<Case> cases = {
      {ReplayErrorKind::ManifestParse, [](ReplayBundle& b) { b.manifest.erase("capture_id"); },
       "failed to parse replay manifest " + mpath + ": missing field `capture_id` at line 1 column 139"},
      {ReplayErrorKind::UnsupportedFormatVersion,
       [](ReplayBundle& b) {
         // Two faults at once: the version must be the one reported, which fixes that it is
         // checked before the codec.
         b.manifest["format_version"] = 2;
         b.manifest["codec"] = "zip";
       },
       "unsupported replay format version 2; expected 1"},
      {ReplayErrorKind::UnsupportedCodec, [](ReplayBundle& b) { b.manifest["codec"] = "JSON-GZIP"; },
       "unsupported replay codec JSON-GZIP; expected json-gzip"},
      {ReplayErrorKind::UnsupportedProtocolVersion, [](ReplayBundle& b) { b.manifest["protocol_schema_version"] = 8; },
       "unsupported replay protocol version 8; supported range is 9..=10"},
      {ReplayErrorKind::ContentBundleIdMismatch,
       [](ReplayBundle& b) {
         // The ids differ only in the case of one letter, so they are compared exactly. The bundle
         // has no chunks either, so this check must also come before the one for an empty
         // recording.
         b.manifest["world"] = ojson{{"flight_tuning_mode", ""}, {"content_bundle_id", "Test_bundle"}};
       },
       "replay requires content bundle id Test_bundle, but loaded test_bundle"},
      {ReplayErrorKind::UnsafeChunkPath, [&](ReplayBundle& b) { b.add("../c0.gz", ok, "c0.gz"); },
       "unsafe replay chunk path ../c0.gz"},
      {ReplayErrorKind::DuplicateChunkRecord,
       [&](ReplayBundle& b) {
         b.add("c0.gz", ok);
         b.manifest["chunks"].push_back(b.manifest["chunks"][0]);
       },
       "duplicate replay chunk record c0.gz"},
      {ReplayErrorKind::ChunkRead, [&](ReplayBundle& b) { b.add("c0.gz", ok, "other.gz"); },
       "failed to read replay chunk " + path("c0.gz") + ": No such file or directory (os error 2)"},
      {ReplayErrorKind::ChunkByteSize,
       [&](ReplayBundle& b) { b.add("c0.gz", ok)["byte_size"] = 9223372036854775808ULL; },
       "replay chunk c0.gz has " + std::to_string(gzip(ok).size()) +
           " bytes but manifest expected 9223372036854775808"},
      {ReplayErrorKind::ChunkSha256, [&](ReplayBundle& b) { b.add("c0.gz", ok)["sha256"] = std::string(64, 'a'); },
       "replay chunk c0.gz sha256 " + tavu::support::sha256_hex(gzip(ok)) + " did not match manifest " +
           std::string(64, 'a')},
      {ReplayErrorKind::ChunkGunzip, [&](ReplayBundle& b) { b.add_raw("c0.gz", ok); },
       "failed to gunzip replay chunk " + path("c0.gz") + ": incorrect header check"},
      {ReplayErrorKind::ChunkParse, [&](ReplayBundle& b) { b.add("c0.gz", ok + "x"); },
       "failed to parse replay chunk " + path("c0.gz") + ": trailing characters at line 1 column " +
           std::to_string(ok.size() + 1)},
      {ReplayErrorKind::ChunkFormat, [&](ReplayBundle& b) { b.add("c0.gz", chunk_doc({keyframe(1)}, 2)); },
       "replay chunk c0.gz format 2 did not match manifest format 1"},
      {ReplayErrorKind::ChunkIdentity, [&](ReplayBundle& b) { b.add("c0.gz", chunk_doc({keyframe(1)}, 1, "x", "y")); },
       "replay chunk c0.gz does not match manifest session/capture"},
      {ReplayErrorKind::ChunkFrameCount,
       [&](ReplayBundle& b) {
         // Four frames against a declared three: too many frames are refused just as too few are.
         b.add("c0.gz", chunk_doc({keyframe(1), delta(2), delta(3), delta(4)}))["frame_count"] = 3;
       },
       "replay chunk c0.gz has 4 frames but manifest expected 3"},
      {ReplayErrorKind::ChunkKeyframeCount, [&](ReplayBundle& b) { b.add("c0.gz", ok)["keyframe_count"] = 1; },
       "replay chunk c0.gz has 2 keyframes but manifest expected 1"},
      {ReplayErrorKind::NoFrames, [&](ReplayBundle& b) { b.add("c0.gz", chunk_doc({})); },
       "replay bundle contains no frames"},
      {ReplayErrorKind::KeyframeIndexMissingFrame,
       [&](ReplayBundle& b) {
         // The positional form of an index entry is tick, chunk path, frame index. The chunk's
         // last frame has index 4, so index 5 is one past the end.
         b.add("c0.gz", ok);
         b.manifest["keyframes"] = ojson::array({ojson::array({5, "c0.gz", 5})});
       },
       "replay keyframe index references missing frame c0.gz:5 at tick 5"},
      {ReplayErrorKind::KeyframeIndexMissingFrame,
       [&](ReplayBundle& b) {
         // Index 4 exists but lies at tick 5, not 9; an entry must match in tick as well as in
         // place to count as found.
         b.add("c0.gz", ok);
         b.manifest["keyframes"] = ojson::array({ojson::array({9, "c0.gz", 4})});
       },
       "replay keyframe index references missing frame c0.gz:4 at tick 9"},
      {ReplayErrorKind::KeyframeIndexMissingFrame,
       [&](ReplayBundle& b) {
         // Index paths are matched by spelling, not by the file they lead to: the record says
         // sub/c0.gz, so the same path with a backslash finds nothing.
         b.add("sub/c0.gz", ok);
         b.manifest["keyframes"] = ojson::array({ojson::array({1, "sub\\c0.gz", 0})});
       },
       "replay keyframe index references missing frame sub\\c0.gz:0 at tick 1"},
      {ReplayErrorKind::KeyframeIndexNotKeyframe,
       [&](ReplayBundle& b) {
         // The frame at index 1 is the delta at tick 2, so tick and place both match and only the
         // frame's kind is wrong.
         b.add("c0.gz", ok);
         b.manifest["keyframes"] = ojson::array({ojson::array({2, "c0.gz", 1})});
       },
       "replay keyframe index references non-keyframe c0.gz:1"},
      {ReplayErrorKind::InvertedRange,
       [&](ReplayBundle& b) {
         b.add("c0.gz", ok);
         b.manifest["start_tick"] = 4;
         b.manifest["end_tick"] = 3;
       },
       "replay start tick 4 is after end tick 3"},
      {ReplayErrorKind::InvertedRange,
       [&](ReplayBundle& b) {
         // With no end_tick the end comes from the last frame, at tick 5, so a start of 6 is
         // already past it.
         b.add("c0.gz", ok);
         b.manifest["start_tick"] = 6;
       },
       "replay start tick 6 is after end tick 5"},
      {ReplayErrorKind::InvertedRange,
       [&](ReplayBundle& b) {
         // The mirror case: the start comes from the first frame, at tick 1, and a declared end of
         // 0 lies before it. Zero is thus a real value here, not a sign for "not given".
         b.add("c0.gz", ok);
         b.manifest["end_tick"] = 0;
       },
       "replay start tick 1 is after end tick 0"},
  };
  for (const Case& c : cases) {
    // Files left by one case would spoil another. The case for an unreadable chunk needs c0.gz to
    // be absent, for example, and the duplicate case just before it writes that file.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    ReplayBundle b = bundle();
    c.breaks(b);
    ReplayErrorKind kind{};
    EXPECT_EQ(error_of(b, &kind), c.text);
    EXPECT_EQ(kind, c.kind) << c.text;
  }
}

// Only an inverted range is refused: a range in order loads wherever it lies
// against the frames (here at ticks 1 to 5), starting at its first tick.
TEST_F(ReplayLoad, ARangeInOrderLoadsWhereverItLiesAgainstTheFrames) {
  struct Case {
    std::optional<std::uint32_t> start;
    std::optional<std::uint32_t> end;
    std::uint32_t tick;
  };
  const Case cases[] = {
      {7, 9, 7},             // wholly after the frames
      {500, 600, 500},       // far after them
      {0, 0, 0},             // wholly before them
      {3, 4294967295U, 3},   // ending far after them
      {5, std::nullopt, 5},  // a start on the last frame, the end from the frames
      {std::nullopt, 1, 1},  // an end on the first frame, the start from the frames
      {std::nullopt, 4294967295U, 1},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    ReplayBundle b = bundle();
    b.add("c0.gz", chunk_doc({keyframe(1), delta(2), delta(3), delta(4), keyframe(5)}));
    // A bound without a value is left out of the manifest, so the loader fills it from the frames:
    // no start with an end of 4294967295 begins at tick 1.
    if (c.start) b.manifest["start_tick"] = *c.start;
    if (c.end) b.manifest["end_tick"] = *c.end;
    auto s = load(b);
    ASSERT_TRUE(s) << s.error().text;
    EXPECT_EQ(s->tick, c.tick);
    // The range does not filter: with 7 to 9 declared, the five frames at ticks 1 to 5 are still
    // all kept.
    EXPECT_EQ(s->frames.size(), 5U);
  }
}

TEST_F(ReplayLoad, ManifestFileAndContentBundleErrors) {
  const ReplayBundle b = bundle();
  // This manifest names no chunks. It is used further down with a content bundle that does not
  // exist, where the content bundle's error must be the one reported, ahead of the one for having
  // no frames.
  b.save();
  // A load that succeeds gives a default ReplayError here, so the text comparisons below fail with
  // an ordinary message instead of reading an error that is not there.
  auto fails = [&](const std::filesystem::path& p, const tavu::assets::AssetBundleSource& src) {
    auto s = load_replay_session(p, src, options_);
    return s ? ReplayError{} : s.error();
  };
  EXPECT_EQ(fails(root_, source()).text,
            "failed to read replay manifest " + root_.string() + ": Is a directory (os error 21)");
  EXPECT_EQ(fails(root_ / "none.json", source()).text,
            "failed to read replay manifest " + path("none.json") + ": No such file or directory (os error 2)");
  // The byte 0xff can never occur in UTF-8. It is reported as a failure to read the manifest,
  // while the next file, valid JSON of the wrong shape, is a failure to parse it.
  write(root_ / "bad.json", "{\"x\":\"\xff\"}");
  EXPECT_EQ(fails(root_ / "bad.json", source()).kind, ReplayErrorKind::ManifestRead);
  write(root_ / "array.json", "[]");
  EXPECT_EQ(fails(root_ / "array.json", source()).kind, ReplayErrorKind::ManifestParse);
  // A FIFO as the manifest fails at once instead of blocking.
  ASSERT_EQ(::mkfifo((root_ / "fifo.json").c_str(), 0600), 0);
  EXPECT_EQ(fails(root_ / "fifo.json", source()).text,
            "failed to read replay manifest " + path("fifo.json") + ": not a regular file");

  // The content bundle's manifest must load even when the replay declares nothing.
  const auto missing =
      tavu::assets::directory_bundle_source(root_ / "nowhere", tavu::assets::BundleSourceKind::CommandLine);
  const ReplayError e6 = fails(root_ / "manifest.json", missing);
  EXPECT_EQ(e6.kind, ReplayErrorKind::ContentBundleManifest);
  EXPECT_EQ(e6.text, "failed to load content bundle manifest: asset bundle root does not exist: " +
                         (root_ / "nowhere").string());

  // The fingerprint is computed only for a declared hash; its failure is kind 7.
  TempBundle unhashed;
  SmallBundle small;
  // Without this file digest the fingerprint cannot be computed, yet the content manifest itself
  // still loads, as the undeclared bundle below shows by loading against the same content.
  small.assets[0].files[0].sha256 = std::nullopt;
  small.write(unhashed);
  ReplayBundle declared = bundle();
  // The value "x" would match no fingerprint, but the failure to compute one comes first, so the
  // error is about computing and not about a mismatch.
  declared.manifest["world"] = ojson{{"flight_tuning_mode", ""}, {"content_bundle_hash", "x"}};
  declared.add("c.gz", chunk_doc({keyframe(1)}));
  const ReplayError e7 = fails(declared.save(), unhashed.source());
  EXPECT_EQ(e7.kind, ReplayErrorKind::ContentBundleHash);
  EXPECT_TRUE(e7.text.starts_with("failed to compute content bundle hash: ")) << e7.text;
  ReplayBundle undeclared = bundle();
  undeclared.add("c.gz", chunk_doc({keyframe(1)}));
  EXPECT_TRUE(load_replay_session(undeclared.save(), unhashed.source(), options_));

  // An uppercase hash never matches.
  std::string upper = fingerprint();
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char may hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The same replay is now loaded against the fixture's own content, whose fingerprint can be
  // computed, so the comparison itself is reached.
  declared.manifest["world"]["content_bundle_hash"] = upper;
  EXPECT_EQ(fails(declared.save(), source()).text,
            "replay requires content bundle hash " + upper + ", but loaded " + fingerprint());

  // The folder rule itself: a bare name's folder is the current one.
  EXPECT_EQ(replay_manifest_folder("manifest.json"), std::filesystem::path());
  // An empty optional means there is no folder at all, which differs from the empty path above,
  // where chunks are looked up in the working folder.
  EXPECT_EQ(replay_manifest_folder("/"), std::nullopt);
  EXPECT_EQ(replay_manifest_folder(""), std::nullopt);
  EXPECT_EQ((ReplayError{ReplayErrorKind::ManifestWithoutFolder, "replay manifest path has no parent: /"}).display(),
            "replay manifest path has no parent: /");
}

TEST_F(ReplayLoad, OrderOfChecks) {
  const std::string doc = chunk_doc({keyframe(1)});
  // A duplicate is refused at the second record, before its file is looked at again.
  ReplayBundle dup = bundle();
  dup.add("c.gz", doc);
  // The size 1 and the digest "h" in this second record are both wrong for c.gz. Neither may be
  // reported, which shows that the duplicate is found before they are compared.
  dup.manifest["chunks"].push_back(ojson::array({"c.gz", 0, 0, 1, "h"}));
  EXPECT_EQ(error_of(dup), "duplicate replay chunk record c.gz");
  // Size before digest before gunzip: a bad gzip with a wrong size and digest reports the size.
  ReplayBundle order = bundle();
  // These 8 bytes are not gzip, and the record is then given a wrong size and digest. Correcting
  // the size afterwards brings out the digest error, so each check is seen in turn.
  auto& r = order.add_raw("c.gz", "not gzip");
  r["byte_size"] = 7;
  r["sha256"] = "x";
  EXPECT_EQ(error_of(order), "replay chunk c.gz has 8 bytes but manifest expected 7");
  r["byte_size"] = 8;
  EXPECT_EQ(error_of(order),
            "replay chunk c.gz sha256 " + tavu::support::sha256_hex("not gzip") + " did not match manifest x");
  // Counts of 0 skip both checks.
  ReplayBundle zero = bundle();
  // The chunk holds three frames, two of them keyframes, so a count of 0 would fail both checks if
  // it were taken as a real count.
  auto& z = zero.add("c.gz", chunk_doc({keyframe(1), keyframe(2), delta(3)}));
  z["frame_count"] = 0;
  z["keyframe_count"] = 0;
  EXPECT_EQ(error_of(zero), "");
}

TEST_F(ReplayLoad, ChunkPaths) {
  // Four distinct records naming one file.
  ReplayBundle b = bundle();
  const std::string doc = chunk_doc({keyframe(1)});
  for (const char* p : {"chunks/c0.json.gz", "chunks\\c0.json.gz", "chunks//c0.json.gz", "chunks/./c0.json.gz"}) {
    // Each round writes the same bytes to the same file, so all four records carry a correct size
    // and digest; just the spelling of the path differs, and that is enough not to be a duplicate.
    b.add(p, doc, "chunks/c0.json.gz");
  }
  auto s = load(b);
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_EQ(s->frames.size(), 4U);
  // All four frames are at tick 1 and so stay in record order, which puts the second record's at
  // index 1. Its path is kept as written, backslash included.
  EXPECT_EQ(s->frames[1].chunk_path, "chunks\\c0.json.gz");

  // Climbing, absolute and drive-letter paths are refused in either slash style. The explicit
  // length 5 keeps the zero byte inside the last string, which would otherwise end after "c".
  for (const std::string& p : std::vector<std::string>{"./chunks/c0.json.gz", "../c0.json.gz", "chunks/../c0.json.gz",
                                                       "/c0.json.gz", "\\c0.json.gz", "C:c0.json.gz", "C:\\c0.json.gz",
                                                       ".", "/", "", std::string("c\0.gz", 5)}) {
    EXPECT_EQ(replay_chunk_path_components(p), std::nullopt) << p;
  }
  // Either slash separates, and "." or empty parts in the middle are dropped, although a leading
  // "./" is refused in the list above.
  EXPECT_EQ(replay_chunk_path_components("a\\.\\b//c"), (std::vector<std::string_view>{"a", "b", "c"}));
  ReplayBundle nul = bundle();
  nul.manifest["chunks"] = ojson::array({ojson::array({std::string("c\0.gz", 5), 0, 0, 1, "h"})});
  ReplayErrorKind kind{};
  // The text is ignored because the path has a zero byte in it; the kind alone is checked.
  error_of(nul, &kind);
  EXPECT_EQ(kind, ReplayErrorKind::UnsafeChunkPath);

  // A bare manifest name resolves its chunks in the working folder.
  ReplayBundle here = bundle();
  here.add("sub/c.gz", doc);
  here.save();
  // The working folder belongs to the whole process. It is put back right after the load and
  // before the ASSERT, which would leave the function on failure and keep later tests in the wrong
  // folder.
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(root_);
  auto bare = load_replay_session("manifest.json", source(), options_);
  std::filesystem::current_path(before);
  ASSERT_TRUE(bare) << bare.error().text;
  EXPECT_EQ(bare->frames.size(), 1U);
}

TEST_F(ReplayLoad, HostileChunks) {
  // A few-KB bomb stops at the cap.
  const std::string bomb = gzip(std::string(8 << 20, ' '), 9);
  // Confirms that 8 MiB of spaces really shrink to under 16 KiB, so the refusal below comes from
  // what the chunk inflates to and not from the size of its file.
  ASSERT_LT(bomb.size(), 16U * 1024);
  options_.chunk_inflate_cap = 1 << 20;
  ReplayBundle b = bundle();
  b.add_raw("bomb.gz", bomb);
  EXPECT_EQ(error_of(b),
            "failed to gunzip replay chunk " + path("bomb.gz") + ": decompressed size exceeds 1048576 bytes");

  // The bundle total trips across chunks.
  const std::string doc = chunk_doc({keyframe(1)}) + std::string(1000, ' ');
  options_.chunk_inflate_cap = 4096;
  options_.bundle_inflate_cap = 2000;
  ReplayBundle total = bundle();
  total.add("a.gz", doc);
  total.add("b.gz", doc);
  EXPECT_EQ(error_of(total),
            "failed to gunzip replay chunk " + path("b.gz") + ": replay decompresses to more than 2000 bytes in total");
  // Restores the default caps but keeps the environment lookup, so that the small caps above do
  // not decide the cases below.
  options_ = ReplayLoadOptions{.env = options_.env};

  // Truncated, bad CRC, bad header; trailing bytes ignored.
  const std::string good = gzip(chunk_doc({keyframe(1)}));
  std::string crc = good;
  // A gzip member ends with four bytes of CRC and four of length. The sixth byte from the end lies
  // in the CRC, so one flipped bit there spoils the checksum alone; cutting off the last four
  // bytes removes the length.
  crc[crc.size() - 6] ^= 1;
  std::string header = good;
  header[0] = 0;
  const std::pair<std::string, std::string> bad[] = {
      {good.substr(0, good.size() - 4), "unexpected end of gzip stream"},
      {crc, "incorrect data check"},
      {header, "incorrect header check"},
      {"", "unexpected end of gzip stream"},
  };
  for (const auto& [bytes, why] : bad) {
    // The folder need not be made again here, because ReplayBundle::write() creates the folders it
    // needs.
    std::filesystem::remove_all(root_);
    ReplayBundle g = bundle();
    // The record's size and digest are taken from the damaged bytes, so those checks pass and the
    // fault first shows when the chunk is inflated.
    g.add_raw("g.gz", bytes);
    EXPECT_EQ(error_of(g), "failed to gunzip replay chunk " + path("g.gz") + ": " + why);
  }
  ReplayBundle trailing = bundle();
  // The extra bytes are part of the stored file and are counted in its recorded size and digest;
  // it is the inflating that stops at the end of the first member.
  trailing.add_raw("t.gz", good + "garbage");
  EXPECT_EQ(error_of(trailing), "");

  // Counts announced far past what the chunks hold fail at the chunk, as
  // any other wrong count.
  ReplayBundle announced = bundle();
  announced.add("a.gz", chunk_doc({keyframe(1)}))["frame_count"] = 4294967295U;
  EXPECT_EQ(error_of(announced), "replay chunk a.gz has 1 frames but manifest expected 4294967295");

  // The per-chunk cap holds after a larger chunk has already been inflated.
  options_.chunk_inflate_cap = 64 * 1024;
  ReplayBundle after_large = bundle();
  // This text is 61634 bytes, just under the cap of 65536, and loads. The next is 65730 and must
  // be refused, even though the buffer has already grown almost to the cap.
  after_large.add("a.gz", chunk_doc({keyframe(1)}) + std::string(60 * 1024, ' '));
  after_large.add_raw("b.gz", gzip(chunk_doc({keyframe(2)}) + std::string(64 * 1024, ' ')));
  EXPECT_EQ(error_of(after_large),
            "failed to gunzip replay chunk " + path("b.gz") + ": decompressed size exceeds 65536 bytes");
  options_ = ReplayLoadOptions{.env = options_.env};

  // A FIFO chunk fails at once.
  ReplayBundle fifo = bundle();
  fifo.manifest["chunks"] = ojson::array({ojson::array({"f.gz", 0, 0, 0, "h"})});
  // Nothing opens the other end of this FIFO, so an ordinary blocking open for reading would wait
  // without end.
  ASSERT_EQ(::mkfifo((root_ / "f.gz").c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of(fifo), "failed to read replay chunk " + path("f.gz") + ": not a regular file");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Empty events frames: a few dozen bytes of text each, hundreds decoded. The
// chunk is refused while it is decoded, by its own bound or by what is left
// of the bundle's, and a chunk within both loads.
TEST_F(ReplayLoad, DecodedFramesAreBounded) {
  const auto empty_frames = [](std::size_t n) { return chunk_doc(std::vector<std::string>(n, events(1))); };
  options_.chunk_decoded_cap = 64 * 1024;
  ReplayBundle one = bundle();
  // At a bound of 65536 bytes, 2000 frames are too many as soon as each counts for more than 32
  // bytes decoded.
  one.add("a.gz", empty_frames(2000));
  const std::string refused = error_of(one);
  EXPECT_TRUE(refused.starts_with("failed to parse replay chunk " + path("a.gz") +
                                  ": decoded size exceeds 65536 bytes at line 1 column "))
      << refused;

  // The chunk bound of 65536 still holds. For the error to come from the bundle's total, 100
  // frames must count for no more than that, yet twice as many for more than 81920. One chunk must
  // therefore decode to between 40961 and 65536 bytes, and a large change in the size of a frame
  // calls for other numbers here.
  options_.bundle_decoded_cap = 80 * 1024;
  ReplayBundle two = bundle();
  two.add("a.gz", empty_frames(100));
  two.add("b.gz", empty_frames(100));
  const std::string total = error_of(two);
  EXPECT_TRUE(total.starts_with("failed to parse replay chunk " + path("b.gz") +
                                ": replay decodes to more than 81920 bytes in total at line 1 column "))
      << total;

  // The bounds are unchanged; one chunk of 100 frames alone stays under both, so it was the second
  // chunk that went over.
  ReplayBundle within = bundle();
  within.add("a.gz", empty_frames(100));
  EXPECT_EQ(error_of(within), "");
}

// The same bundle loaded on one thread and on several gives the same frames
// in the same order, or the same error: the first faulty record's in
// manifest order, whichever thread meets a fault first. Some cases load
// chunks past the caps of a chunk decoded ahead of the merge, or near the
// bundle's caps, which the merging thread decodes again.
TEST_F(ReplayLoad, AnyNumberOfThreadsGivesTheOneThreadResult) {
  const auto padded = [](std::vector<std::string> frames, std::size_t spaces) {
    return chunk_doc(frames) + std::string(spaces, ' ');
  };
  const auto empty_events = [](std::size_t n, std::uint32_t tick) {
    return chunk_doc(std::vector<std::string>(n, events(tick)));
  };
  struct Case {
    const char* name;
    std::string expected;  // a part of the one-thread error, or "" for a load
    std::function<void(ReplayBundle&, ReplayLoadOptions&)> make;
  };
  const Case cases[] = {
      {"chunks out of tick order, ticks shared between chunks", "",
       [&](ReplayBundle& b, ReplayLoadOptions&) {
         for (std::uint32_t c = 0; c < 12; ++c) {
           // Gives 50, 40, 30, 20, 10, 0, 60, 50, 40, 30, 20, 10 for chunks 0 to 11. Ticks mostly
           // fall from chunk to chunk, and c0 and c7, for example, share theirs, so the order of
           // equal ticks is tested as well.
           const std::uint32_t base = (12 - c) * 10 % 70;
           b.add("c" + std::to_string(c) + ".gz",
                 chunk_doc({keyframe(base, {"a" + std::to_string(c % 5)}), delta(base + 3, {"b", "a0"}),
                            events(base + 1), delta(base, {"c" + std::to_string(c)})}));
         }
         // Chunk 11 has base (12 - 11) * 10 % 70 = 10 and its keyframe comes first, so this entry
         // is valid and the load must succeed.
         b.manifest["keyframes"] = ojson::array({ojson{{"tick", 10}, {"chunk_path", "c11.gz"}, {"frame_index", 0}}});
       }},
      {"a slow fault before quick ones", "replay chunk c0.gz has 2000 frames but manifest expected 1999",
       [&](ReplayBundle& b, ReplayLoadOptions&) {
         // The wrong count shows only after 2000 keyframes have been decoded, while the later
         // chunks already fail on their digest. Other threads will likely meet those faults
         // sooner, yet the error of c0 must be the one returned.
         b.add("c0.gz", chunk_doc(std::vector<std::string>(2000, keyframe(1, {"a", "b"}))))["frame_count"] = 1999;
         for (int c = 1; c < 8; ++c) b.add("c" + std::to_string(c) + ".gz", chunk_doc({events(2)}))["sha256"] = "x";
       }},
      {"a fault before a duplicate", "replay chunk c1.gz sha256 ",
       [&](ReplayBundle& b, ReplayLoadOptions&) {
         // Faults lie at records 1, 3 and 4: a digest, a duplicate of c0 and another digest.
         // Record 1 comes first in the manifest and must win.
         b.add("c0.gz", chunk_doc({keyframe(1)}));
         b.add("c1.gz", chunk_doc({keyframe(2)}))["sha256"] = "x";
         b.add("c2.gz", chunk_doc({keyframe(3)}));
         b.manifest["chunks"].push_back(b.manifest["chunks"][0]);
         b.add("c4.gz", chunk_doc({keyframe(4)}))["sha256"] = "y";
       }},
      {"a duplicate before a missing file", "duplicate replay chunk record c0.gz",
       [&](ReplayBundle& b, ReplayLoadOptions&) {
         // The duplicate is record 2 and the file that does not exist is record 3, so a thread
         // that tries to read ahead must not bring its error forward.
         b.add("c0.gz", chunk_doc({keyframe(1)}));
         b.add("c1.gz", chunk_doc({keyframe(2)}));
         b.manifest["chunks"].push_back(b.manifest["chunks"][0]);
         b.manifest["chunks"].push_back(ojson::array({"missing.gz", 0, 0, 1, "h"}));
       }},
      {"the bundle's inflate total met by the sixth chunk", "c5.gz: replay decompresses to more than ",
       [&](ReplayBundle& b, ReplayLoadOptions& o) {
         o.chunk_inflate_cap = 64 * 1024;
         o.bundle_inflate_cap = 0;
         for (std::uint32_t c = 0; c < 9; ++c) {
           const std::string doc = padded({keyframe(c)}, 3000);
           // Each text is 3194 bytes, so the cap becomes 5 * 3194 + 1597 = 17567. Five chunks use
           // 15970 of it, and the 1597 left are half of what the sixth needs.
           if (c < 5) o.bundle_inflate_cap += doc.size();
           if (c == 5) o.bundle_inflate_cap += doc.size() / 2;
           b.add("c" + std::to_string(c) + ".gz", doc);
         }
       }},
      {"the bundle's decoded total met by the sixth chunk", "c5.gz: replay decodes to more than ",
       [&](ReplayBundle& b, ReplayLoadOptions& o) {
         o.bundle_decoded_cap = 0;
         std::uint64_t held = 0;
         for (std::uint32_t c = 0; c < 9; ++c) {
           const std::string doc = empty_events(60, c);
           // Decodes the text with no effective bound to learn its decoded size, which the cap is
           // then built from, so the case does not depend on how large a frame is. A failed ASSERT
           // leaves just this lambda; the test goes on with the bundle as far as it was built.
           ASSERT_TRUE(read_replay_chunk(doc, UINT64_MAX, held));
           if (c < 5) o.bundle_decoded_cap += held;
           if (c == 5) o.bundle_decoded_cap += held / 2;
           b.add("c" + std::to_string(c) + ".gz", doc);
         }
       }},
      {"chunks past the caps of one decoded ahead, then a bomb", "c6.gz: decompressed size exceeds 65536 bytes",
       [&](ReplayBundle& b, ReplayLoadOptions& o) {
         o.chunk_inflate_cap = 64 * 1024;
         o.chunk_decoded_cap = 64 * 1024;
         for (std::uint32_t c = 0; c < 8; ++c) {
           const std::string name = "c" + std::to_string(c) + ".gz";
           if (c == 6) {
             // One MiB of spaces is sixteen times the chunk cap. Records 0 to 5 must load despite
             // being too large to decode ahead, so that this one is the first fault.
             b.add_raw(name, gzip(std::string(1 << 20, ' '), 9));
           } else {
             // Text past a quarter of the inflate cap, or frames past a
             // quarter of the decoded one.
             b.add(name, c % 2 == 0 ? padded({keyframe(c)}, 40 * 1024) : empty_events(100, c));
           }
         }
       }},
  };
  // Puts a result into one string so that runs can be compared with a single check: path, index,
  // tick and kind of each frame in order, then the focus candidates. Warnings and the kind of an
  // error are not part of it.
  const auto outcome = [&](const std::filesystem::path& manifest, const ReplayLoadOptions& options) {
    auto s = load_replay_session(manifest, source(), options);
    if (!s) return "error: " + s.error().text;
    std::string out;
    for (const ReplayFrameEntry& e : s->frames) {
      out += fmt::format("{}:{}@{}/{} ", e.chunk_path, e.frame_index, replay_frame_tick(e.frame),
                         static_cast<int>(e.frame.kind()));
    }
    return out + "focus " + tavu::replay::testing::join(s->focus_candidates);
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    ReplayBundle b(root_ / ("case" + std::to_string(i)));
    // A copy per case, so the caps that one case lowers do not carry over to the next.
    ReplayLoadOptions options = options_;
    c.make(b, options);
    const auto manifest = b.save();
    options.threads = 1;
    const std::string one = outcome(manifest, options);
    // The one-thread result is checked against the expected text first; otherwise the runs could
    // agree with each other on a wrong result.
    if (c.expected.empty()) {
      EXPECT_FALSE(one.starts_with("error")) << one;
    } else {
      EXPECT_TRUE(one.starts_with("error: ") && one.find(c.expected) != std::string::npos) << one;
    }
    for (const std::size_t threads : {2, 3, 8}) {
      options.threads = threads;
      // Which thread finishes first varies from run to run, so each thread count is tried three
      // times.
      for (int round = 0; round < 3; ++round) EXPECT_EQ(outcome(manifest, options), one) << threads << " threads";
    }
  }
}

// One inflate buffer through members of every outcome, large ones first:
// each result, output or error, is the one a fresh buffer gives.
TEST(ReplayLoadGunzip, ReusedBufferGivesTheFreshResults) {
  const std::string large(300 * 1024, 'a');
  const std::string good = gzip("{\"frames\": []}");
  std::string crc = good;
  crc[crc.size() - 6] ^= 1;
  // The large member leads so that the smaller ones after it meet a buffer with old content and
  // spare room. A cut-off and a damaged member in between check that a failure leaves nothing
  // behind that changes the next result.
  const std::string members[] = {
      gzip(large), good, good.substr(0, good.size() - 4), gzip(std::string(5000, ' ')), crc, gzip(""), gzip(large),
  };
  // The buffer is declared outside both loops, so the second cap starts with whatever the first
  // one left in it.
  std::string buffer;
  // Under the cap of 4096 the members of 307200 and 5000 bytes are too large while the short ones
  // still fit, so the same list covers refusals for size as well as full output.
  for (const std::uint64_t cap : {std::uint64_t{4096}, std::uint64_t{kChunkInflateCap}}) {
    for (const std::string& m : members) {
      const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(m.data()), m.size());
      const auto fresh = gunzip_member(bytes, cap);
      const auto reused = gunzip_member_into(bytes, cap, buffer);
      ASSERT_EQ(fresh.has_value(), reused.has_value()) << cap << " " << m.size();
      if (fresh) {
        // Contents are compared after a success only; after an error the message and the exceeded
        // flag are what must agree.
        EXPECT_EQ(buffer, *fresh);
      } else {
        EXPECT_EQ(reused.error().message, fresh.error().message);
        EXPECT_EQ(reused.error().exceeded, fresh.error().exceeded);
      }
      // Holds after failures too: with a cap of 4096 the buffer may end at 4097 bytes at most,
      // even when the member would have gone on to 307200.
      EXPECT_LE(buffer.size(), cap + 1);
    }
  }
}

// Chunk after chunk into one buffer: once the first has sized it, members no
// larger than it are inflated in place, once each, into the same allocation.
TEST(ReplayLoadGunzip, OneBufferServesEveryChunkThatFits) {
  // The first member is as large as any that follow, so one growth has to be enough. The two-byte
  // member checks that a tiny result does not make the buffer give up its allocation, which the
  // last one, of 199 KiB, needs again.
  const std::string members[] = {gzip(std::string(200 * 1024, 'a')),
                                 gzip(std::string(200 * 1024, 'b')),
                                 gzip(std::string(150 * 1024, 'c')),
                                 gzip(std::string(200 * 1024, 'd')),
                                 gzip("{}"),
                                 gzip(std::string(199 * 1024, 'e'))};
  std::string buffer;
  const char* first_data = nullptr;
  std::size_t first_capacity = 0;
  for (const std::string& m : members) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(m.data()), m.size());
    ASSERT_TRUE(gunzip_member_into(bytes, kChunkInflateCap, buffer));
    // The reference values are taken after the first call, because the empty buffer has to grow
    // during it and may move while it does.
    if (first_data == nullptr) {
      first_data = buffer.data();
      first_capacity = buffer.capacity();
    }
    // An unchanged address shows that the text was not put into a new allocation, and an unchanged
    // capacity that the old one was neither grown nor trimmed.
    EXPECT_EQ(buffer.data(), first_data) << buffer.size();
    EXPECT_EQ(buffer.capacity(), first_capacity) << buffer.size();
  }
}

}  // namespace
