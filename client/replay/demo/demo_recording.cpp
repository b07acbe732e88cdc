#include "client/replay/demo/demo_recording.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "assets/bundle_source.h"
#include "assets/flatten_zones.h"
#include "assets/release_packaging.h"
#include "assets/world_loader.h"
#include "client/protocol/wire_rules.h"
#include "client/replay/demo/demo_pilot.h"
#include "client/replay/demo/demo_world.h"
#include "core/sim.h"
#include "support/crypto.h"
#include "support/try.h"

namespace tavu::replay::demo {

namespace {

using ojson = nlohmann::ordered_json;

constexpr std::string_view kSession = "demo-session";
constexpr std::string_view kCapture = "demo-capture";
// A fixed creation time keeps two runs byte-identical.
constexpr std::uint64_t kCreatedAt = 1767225600000;

std::expected<std::string, std::string> gzip_text(const std::string& text) {
  z_stream z{};
  // 16 + 15: gzip framing; zlib writes a zero time stamp, so output is stable.
  if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::unexpected("deflate setup failed");
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::unexpected("deflate failed");
  return out;
}

std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) return std::unexpected(fmt::format("cannot write {}", path.string()));
  return {};
}

std::string aircraft_name(std::uint64_t id) { return fmt::format("a{}", id); }

ojson vec3(std::int32_t x, std::int32_t y, std::int32_t z) { return ojson{{"x", x}, {"y", y}, {"z", z}}; }

ojson aircraft_json(const core::SimAircraft& a) {
  return ojson{
      {"aircraft_id", aircraft_name(a.aircraft_id)},
      {"pilot_id", fmt::format("p{}", a.player_id)},
      {"aircraft_type", "launch"},
      {"aircraft_profile_id", protocol::kDefaultAircraftProfileId},
      {"is_spawned", a.active != 0},
      {"position", vec3(a.position.x, a.position.y, a.position.z)},
      {"attitude", ojson{{"pitch", a.attitude.pitch}, {"roll", a.attitude.roll}, {"yaw", a.attitude.heading}}},
      {"linear_velocity", vec3(a.velocity.x, a.velocity.y, a.velocity.z)},
      {"angular_velocity", ojson{{"pitch", a.rates.pitch}, {"roll", a.rates.roll}, {"yaw", a.rates.yaw}}},
      {"controls", ojson{{"pitch", a.controls.pitch},
                         {"roll", a.controls.roll},
                         {"yaw", a.controls.yaw},
                         {"throttle", a.controls.throttle}}},
      {"height_above_ground_mm", a.height_above_ground_mm},
      {"ground_contact_probe_mask", a.ground_contact_probe_mask},
      {"status", ojson{{"fatal", a.fatal != 0},
                       {"crashed", a.crashed != 0},
                       // A damaged engine trails smoke, as does an aircraft going down.
                       {"smoke_present", a.fatal != 0 || core::damage_part(a.damage_word, core::kPartEngine) != 0},
                       {"trigger_active", a.controls.fire_primary != 0},
                       {"damage_present", a.damage_level != 0}}},
      {"primary_fire_count", a.primary_fire_count},
      {"primary_ammo_remaining", a.primary_ammo_remaining},
      {"secondary_release_count", a.secondary_release_count},
      {"fuel_remaining_milli", a.fuel_remaining_milli},
      {"bombs_remaining", a.bombs_remaining},
      {"ignition_on", a.ignition_on != 0},
      {"engine_spool_power_milli", a.engine_spool_power_milli}};
}

// The built-in terrain as the simulation core takes it, airfields flattened
// as a game server flattens them.
core::SimTerrain sim_terrain_of(const assets::CanonicalWorld& world) {
  const assets::TerrainGrid& grid = world.terrain_grid;
  core::SimTerrain t;
  t.width = grid.width;
  t.height = grid.height;
  t.cell_size = grid.cell_size_mm;
  t.x_bias = grid.world_x_bias_mm;
  t.y_bias = grid.world_y_bias_mm;
  t.heights = grid.height_samples;
  t.diagonal_selectors.assign(t.heights.size(), 0);
  for (std::size_t i = 0; i < grid.diagonal_selector.size() && i < t.diagonal_selectors.size(); ++i) {
    t.diagonal_selectors[i] = grid.diagonal_selector[i];
  }
  for (const assets::FlattenZone& z : world.flatten_zones) {
    t.flattening_zones.push_back(core::SimFlattenZone{z.reference_x_mm, z.reference_y_mm, z.center_x_mm, z.center_y_mm,
                                                      z.half_extent_x_mm, z.half_extent_y_mm, z.blend_mm});
  }
  t.label = world.definition.world_id;
  return t;
}

// The aircraft fly in pairs round an airfield each: the leader (the second
// of the pair) flies its course and the chaser trails it by kTrailTicks,
// flying the leader's controls of that many ticks before from the leader's
// starting pose moved by kChaserOffset. Flight in the air does not depend on
// where it happens, so the chaser flies the leader's path moved by that
// offset: close enough to see, out of its smoke while they fly along the
// runway, and straight behind it on the legs along the offset, where it
// fires.
constexpr std::uint32_t kTrailTicks = 36;
constexpr core::SimVec3 kChaserOffset{0, 6'000, 0};
constexpr std::int32_t kStartSpeedMmps = 40'000;
// The course: a circuit of the field, first along its runway (x) from the
// start point west of the field.
constexpr std::int32_t kStartOffsetMm = -500'000;
constexpr std::int32_t kCircuitHalfLengthMm = 700'000;
constexpr std::int32_t kCircuitWidthMm = 800'000;
// Height over the field, over the highest ground under the circuit, and
// between pairs sent round the same field again.
constexpr std::int32_t kFieldClearanceMm = 100'000;
constexpr std::int32_t kGroundClearanceMm = 70'000;
constexpr std::int32_t kRoundStepMm = 50'000;
constexpr std::int32_t kGroundProbeStepMm = 100'000;
constexpr std::int32_t kReachMarginMm = 400'000;  // how far a turn may carry past the circuit
// Gun bursts: one every kBurstPeriodTicks from kFirstBurstTick, each
// kBurstTicks long, a round every kRoundTicks while the leader is in the
// sight. A round that would pass within kHitMissMm of the leader's centre
// hits its engine, as the server judges it, until the engine smokes enough
// to show; the engine keeps its power at that damage, so the pair's paths
// stay the same.
constexpr std::uint64_t kFirstBurstTick = 360;
constexpr std::uint64_t kBurstPeriodTicks = 720;
constexpr std::uint64_t kBurstTicks = 90;
constexpr std::uint64_t kRoundTicks = 3;
constexpr std::int64_t kGunRangeMm = 300'000;
constexpr std::int64_t kSightHalfWidthMm = 4'000;
constexpr std::int64_t kHitMissMm = 3'000;
constexpr std::uint32_t kHitEvery = 3;  // one in this many rounds on target hits: the hit boxes are small
constexpr std::uint32_t kEngineSmokeLevel = 4;
constexpr std::uint8_t kEngineHitPart = 7;  // hit part 7 is the engine

struct Flyer {
  std::uint64_t id = 0;
  std::string side_id;
  std::string field_id;
  core::SimPose start;
  bool leads = false;
  std::optional<DemoPilot> pilot;        // leaders and aircraft without a pair
  std::optional<std::size_t> leader;     // chasers: the index of the aircraft they trail
  std::vector<core::SimControls> flown;  // leaders: the controls of every tick since their spawn
  std::uint32_t rounds_on_target = 0;
};

// The highest ground within the rectangle, sampled on a lattice.
std::int32_t highest_ground(const core::SimTerrain& t, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                            std::int32_t y1) {
  std::int32_t h = std::numeric_limits<std::int32_t>::min();
  for (std::int64_t x = x0; x <= x1; x += kGroundProbeStepMm) {
    for (std::int64_t y = y0; y <= y1; y += kGroundProbeStepMm) {
      h = std::max(h, core::terrain_height_mm(t, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)));
    }
  }
  return h;
}

// The course of pair `pair`: the fields in turn, alternating sides, a round
// higher once every field has a pair.
DemoCourse course_of(const assets::CanonicalWorld& world, const core::SimTerrain& t, std::size_t pair,
                     std::string& field_id, core::SimPose& start) {
  const auto& fields = world.definition.fields;
  std::int32_t cx = 0;
  std::int32_t cy = 0;
  std::size_t round = pair;
  if (!fields.empty()) {
    const std::size_t n = fields.size();
    const std::size_t half = (n + 1) / 2;
    const std::size_t k = pair % n;
    const std::size_t pick = (k % 2 == 0 ? k / 2 : half + k / 2) % n;
    cx = fields[pick].center_mm[0];
    cy = fields[pick].center_mm[1];
    field_id = fields[pick].field_id;
    round = pair / n;
  }
  const std::int32_t field_ground = core::terrain_height_mm(t, cx, cy);
  const std::int32_t ground =
      highest_ground(t, cx - kCircuitHalfLengthMm - kReachMarginMm, cy - kReachMarginMm,
                     cx + kCircuitHalfLengthMm + kReachMarginMm, cy + kCircuitWidthMm + kReachMarginMm);
  const auto altitude = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{field_ground} + kFieldClearanceMm,
                                                                         std::int64_t{ground} + kGroundClearanceMm) +
                                                  static_cast<std::int64_t>(round) * kRoundStepMm);
  start = core::SimPose{cx + kStartOffsetMm, cy, altitude, 0, 0, 0, kStartSpeedMmps, 0, 0};
  return DemoCourse{{{cx + kCircuitHalfLengthMm, cy},
                     {cx + kCircuitHalfLengthMm, cy + kCircuitWidthMm},
                     {cx - kCircuitHalfLengthMm, cy + kCircuitWidthMm},
                     {cx - kCircuitHalfLengthMm, cy}},
                    altitude};
}

// Whether the leader sits in the chaser's gun sight, and how close to the
// line of fire: the lateral miss in mm, or none when out of the sight.
std::optional<std::int64_t> sight_miss(const core::SimAircraft& chaser, const core::SimAircraft& leader) {
  const core::SimVec3 d = core::sat_sub(leader.position, chaser.position);
  const std::int64_t ahead = core::dot64(d, chaser.orientation.forward) / core::kMillion;
  if (ahead <= 0 || ahead > kGunRangeMm) return std::nullopt;
  const std::int64_t side = core::dot64(d, chaser.orientation.right) / core::kMillion;
  const std::int64_t up = core::dot64(d, chaser.orientation.up) / core::kMillion;
  const std::int64_t miss = core::isqrt(side * side + up * up);
  if (miss > kSightHalfWidthMm) return std::nullopt;
  return miss;
}

ojson weapon_fired(std::uint64_t id, std::string_view weapon) {
  return ojson{{"type", "weapon_fired"}, {"payload", ojson{{"aircraft_id", aircraft_name(id)}, {"weapon", weapon}}}};
}

// ---- load: the built-in content the recording is flown over and names

struct DemoContent {
  std::string bundle_id;
  std::string fingerprint;
  assets::CanonicalWorld world;  // airfields flattened as a game server flattens them
};

std::expected<DemoContent, std::string> load_demo_content() {
  const assets::AssetBundleSource source = assets::embedded_release_bundle_source();
  auto bundle = assets::load_bundle_manifest(source);
  if (!bundle) return std::unexpected(bundle.error().display());
  auto fingerprint = assets::compute_bundle_fingerprint(source);
  if (!fingerprint) return std::unexpected(fingerprint.error().display());
  auto world = assets::load_canonical_world(source);
  if (!world) return std::unexpected("cannot load the built-in world");
  if (!*world) return std::unexpected("the built-in bundle has no world");
  auto contract = assets::load_world_scale_contract(source);
  if (!contract) return std::unexpected(contract.error().display());
  assets::rebuild_flatten_zones(**world, *contract ? &**contract : nullptr);
  return DemoContent{bundle->bundle_id, std::move(*fingerprint), std::move(**world)};
}

// ---- fly: the aircraft over the world, one tick at a time

class DemoFlight {
 public:
  // Spawns `aircraft` aircraft over `world` and flies the leaders' start
  // alone; the recording's bomb goes at a third of `total_ticks`.
  DemoFlight(const assets::CanonicalWorld& world, std::uint32_t aircraft, std::uint64_t total_ticks);

  // Flies tick `t`; the combat signals the tick sends.
  ojson fly_tick(std::uint64_t t);

  const std::vector<Flyer>& flyers() const { return flyers_; }
  // The aircraft records of the tick just flown.
  ojson aircraft_records() const;
  // The world record goes in every keyframe, and in a delta only when these
  // changed since the last one sent, as a server sends it.
  DemoSideCountMap side_counts() const;

 private:
  core::SimControls controls_of(Flyer& f);
  void load_bomb(std::uint64_t id);

  core::SimWorld sim_ = core::new_sim_world(0);
  std::vector<Flyer> flyers_;
  // Never on a keyframe tick: deltas carry the signals. The first pair's
  // leader releases (a1 when it flies alone); its chaser where it did.
  std::uint64_t bomb_tick_ = 0;
  std::uint64_t bomber_ = 1;
};

DemoFlight::DemoFlight(const assets::CanonicalWorld& world, std::uint32_t aircraft, std::uint64_t total_ticks) {
  sim_.terrain = sim_terrain_of(world);
  // Leaders take off first and fly kTrailTicks alone, so their chasers start
  // where they started when the recording begins.
  std::vector<core::SimCommand> leaders_setup;
  std::vector<core::SimCommand> others_setup;
  for (std::uint32_t i = 0; i < aircraft; ++i) {
    Flyer f;
    f.id = i + 1;
    const std::size_t pair = i / 2;
    std::string field_id;
    DemoCourse course = course_of(world, sim_.terrain, pair, field_id, f.start);
    f.field_id = field_id;
    const bool chaser = i % 2 == 0 && i + 1 < aircraft;
    const bool leader = i % 2 == 1;
    f.leads = leader;
    f.side_id = leader ? "side_b" : "side_a";
    if (chaser) {
      f.leader = i + 1;
    } else {
      f.pilot.emplace(std::move(course));
    }
    auto& setup = leader ? leaders_setup : others_setup;
    setup.push_back(core::SimJoin{f.id});
    core::SimPose pose = f.start;
    if (chaser) {
      pose.x = core::sat_add32(pose.x, kChaserOffset.x);
      pose.y = core::sat_add32(pose.y, kChaserOffset.y);
      pose.z = core::sat_add32(pose.z, kChaserOffset.z);
    }
    setup.push_back(core::SimSpawnAtPose{pose, f.id, f.id});
    setup.push_back(core::SimSetTeam{f.id, leader ? 2U : 1U});
    setup.push_back(core::SimToggleIgnition{f.id});
    flyers_.push_back(std::move(f));
  }
  bomb_tick_ = total_ticks / 3 + 7;
  bomber_ = flyers_.size() > 1 ? 2 : 1;

  core::apply_sim_commands(sim_, leaders_setup);
  if (flyers_.size() > 1) load_bomb(2);
  for (std::uint32_t t = 0; t < kTrailTicks; ++t) {
    std::vector<core::SimCommand> commands;
    for (Flyer& f : flyers_) {
      if (f.leads) commands.push_back(core::SimSetControls{controls_of(f), f.id});
    }
    core::step_sim_world(sim_, commands);
  }
  core::apply_sim_commands(sim_, others_setup);
  load_bomb(1);
}

// Spawning in the air leaves the racks empty: the first pair carries one
// bomb each (the same load, so the same flight), the chaser releasing its
// own where the leader released.
void DemoFlight::load_bomb(std::uint64_t id) {
  if (core::SimAircraft* a = core::find_aircraft(sim_, id)) a->bombs_remaining = 1;
}

core::SimControls DemoFlight::controls_of(Flyer& f) {
  core::SimAircraft* a = core::find_aircraft(sim_, f.id);
  if (a == nullptr) return core::SimControls{};
  if (f.pilot) {
    const core::SimControls c = f.pilot->steer(*a);
    f.flown.push_back(c);
    return c;
  }
  const Flyer& leader = flyers_[*f.leader];
  const std::uint64_t lag = sim_.tick - kTrailTicks;  // the leader's tick since its spawn
  return lag < leader.flown.size() ? leader.flown[lag] : core::SimControls{};
}

ojson DemoFlight::fly_tick(std::uint64_t t) {
  std::vector<core::SimCommand> commands;
  ojson combat = ojson::array();
  std::vector<core::SimControls> controls;
  for (Flyer& f : flyers_) controls.push_back(controls_of(f));
  for (std::size_t i = 0; i < flyers_.size(); ++i) {
    Flyer& f = flyers_[i];
    const core::SimAircraft* a = core::find_aircraft(sim_, f.id);
    const bool burst = t >= kFirstBurstTick && (t - kFirstBurstTick) % kBurstPeriodTicks < kBurstTicks;
    if (f.leader && a != nullptr && burst) {
      const core::SimAircraft* target = core::find_aircraft(sim_, flyers_[*f.leader].id);
      const std::optional<std::int64_t> miss = target ? sight_miss(*a, *target) : std::nullopt;
      controls[i].fire_primary = miss ? 1 : 0;
      if (miss && t % kRoundTicks == 0) {
        commands.push_back(core::SimFirePrimary{f.id});
        combat.push_back(weapon_fired(f.id, "primary"));
        if (*miss <= kHitMissMm && ++f.rounds_on_target % kHitEvery == 0 &&
            core::damage_part(target->damage_word, core::kPartEngine) < kEngineSmokeLevel) {
          commands.push_back(core::SimScheduleHit{kEngineHitPart, 0, f.id, target->aircraft_id});
        }
      }
    }
    commands.insert(commands.begin(), core::SimSetControls{controls[i], f.id});
  }
  if (t == bomb_tick_) {
    commands.push_back(core::SimReleaseBomb{bomber_});
    combat.push_back(weapon_fired(bomber_, "secondary"));
  }
  if (bomber_ == 2 && t == bomb_tick_ + kTrailTicks) {
    commands.push_back(core::SimReleaseBomb{1});
    combat.push_back(weapon_fired(1, "secondary"));
  }
  core::step_sim_world(sim_, commands);
  return combat;
}

ojson DemoFlight::aircraft_records() const {
  ojson aircraft = ojson::array();
  for (const Flyer& f : flyers_) {
    if (const core::SimAircraft* a = core::find_aircraft(sim_, f.id)) aircraft.push_back(aircraft_json(*a));
  }
  return aircraft;
}

DemoSideCountMap DemoFlight::side_counts() const {
  DemoSideCountMap counts;
  for (const Flyer& f : flyers_) {
    DemoSideCounts& c = counts[f.side_id];
    ++c.members;
    const core::SimAircraft* a = core::find_aircraft(sim_, f.id);
    if (a != nullptr && core::is_live(*a)) ++c.spawned;
  }
  return counts;
}

ojson participant_json(const Flyer& f) {
  return ojson{{"player_id", fmt::format("p{}", f.id)},
               {"account_id", nullptr},
               {"callsign", fmt::format("Demo {}", f.id)},
               {"aircraft_id", aircraft_name(f.id)},
               {"side_id", f.side_id}};
}

// ---- write: the frames into gzip chunks, then the manifest

class DemoWriter {
 public:
  DemoWriter(std::filesystem::path out, const DemoOptions& options, const DemoContent& content,
             const std::vector<Flyer>& flyers);

  std::expected<void, std::string> create_folders() const;
  // One tick's frames: a keyframe where a chunk opens, a delta elsewhere,
  // and an events frame after it when `with_events`.
  std::expected<void, std::string> add_tick(std::uint32_t tick, ojson aircraft, ojson combat,
                                            const DemoSideCountMap& counts, bool with_events);
  // Writes the last chunk and the manifest of `total_ticks` ticks.
  std::expected<DemoSummary, std::string> finish(std::uint64_t total_ticks);

 private:
  std::expected<void, std::string> flush_chunk(std::uint32_t end_tick);

  std::filesystem::path out_;
  const DemoOptions& options_;
  const DemoContent& content_;
  const std::vector<Flyer>& flyers_;
  ojson members_ = ojson::array();
  DemoSummary summary_;
  ojson chunks_ = ojson::array();
  ojson keyframes_ = ojson::array();
  ojson frames_ = ojson::array();
  std::uint32_t chunk_start_ = 0;
  std::uint32_t keyframes_in_chunk_ = 0;
  DemoSideCountMap sent_counts_;
};

DemoWriter::DemoWriter(std::filesystem::path out, const DemoOptions& options, const DemoContent& content,
                       const std::vector<Flyer>& flyers)
    : out_(std::move(out)), options_(options), content_(content), flyers_(flyers) {
  for (const Flyer& f : flyers_) {
    ojson member = participant_json(f);
    member["selected_spawn_field_id"] = nullptr;
    members_.push_back(std::move(member));
  }
}

std::expected<void, std::string> DemoWriter::create_folders() const {
  std::error_code ec;
  std::filesystem::create_directories(out_ / "chunks", ec);
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", (out_ / "chunks").string(), ec.message()));
  return {};
}

std::expected<void, std::string> DemoWriter::flush_chunk(std::uint32_t end_tick) {
  const std::string path = fmt::format("chunks/chunk-{:04}.json.gz", summary_.chunks);
  ojson doc{{"format_version", 1},         {"capture_id", kCapture},
            {"session_id", kSession},      {"chunk_index", summary_.chunks},
            {"start_tick", chunk_start_},  {"end_tick", end_tick},
            {"frames", std::move(frames_)}};
  const std::uint32_t frame_count = static_cast<std::uint32_t>(doc["frames"].size());
  const std::string text = doc.dump();
  auto stored = gzip_text(text);
  if (!stored) return support::forward_error(stored);
  if (auto w = write_file(out_ / path, *stored); !w) return w;
  chunks_.push_back(ojson{{"path", path},
                          {"start_tick", chunk_start_},
                          {"end_tick", end_tick},
                          {"byte_size", stored->size()},
                          {"sha256", support::sha256_hex(*stored)},
                          {"frame_count", frame_count},
                          {"keyframe_count", keyframes_in_chunk_},
                          {"degraded", false}});
  summary_.json_bytes += text.size();
  summary_.stored_bytes += stored->size();
  ++summary_.chunks;
  frames_ = ojson::array();
  keyframes_in_chunk_ = 0;
  return {};
}

std::expected<void, std::string> DemoWriter::add_tick(std::uint32_t tick, ojson aircraft, ojson combat,
                                                      const DemoSideCountMap& counts, bool with_events) {
  if (tick % options_.ticks_per_chunk == 0) {
    if (!frames_.empty()) { TAVU_TRY(flush_chunk(tick - 1)); }
    chunk_start_ = tick;
    keyframes_.push_back(ojson{{"tick", tick},
                               {"chunk_path", fmt::format("chunks/chunk-{:04}.json.gz", summary_.chunks)},
                               {"frame_index", 0},
                               {"byte_offset", 0}});
    frames_.push_back(ojson{{"type", "keyframe"},
                            {"payload", ojson{{"session_id", kSession},
                                              {"tick", tick},
                                              {"members", members_},
                                              {"aircraft", std::move(aircraft)},
                                              {"world", world_runtime_json(content_.world, counts)}}}});
    sent_counts_ = counts;
    ++keyframes_in_chunk_;
    ++summary_.keyframes;
  } else {
    ojson payload{
        {"session_id", kSession}, {"tick", tick}, {"aircraft", std::move(aircraft)}, {"events", ojson::array()}};
    if (counts != sent_counts_) {
      payload["world"] = world_runtime_json(content_.world, counts);
      sent_counts_ = counts;
    }
    payload["signaling"] =
        ojson{{"identity", ojson::array()}, {"lifecycle", ojson::array()}, {"combat", std::move(combat)}};
    frames_.push_back(ojson{{"type", "delta"}, {"payload", std::move(payload)}});
  }
  ++summary_.frames;
  if (with_events) {
    frames_.push_back(ojson{{"type", "events"},
                            {"payload", ojson{{"session_id", kSession}, {"tick", tick}, {"events", ojson::array()}}}});
    ++summary_.frames;
  }
  return {};
}

std::expected<DemoSummary, std::string> DemoWriter::finish(std::uint64_t total_ticks) {
  TAVU_TRY(flush_chunk(static_cast<std::uint32_t>(total_ticks - 1)));
  ojson participants = ojson::array();
  for (const Flyer& f : flyers_) participants.push_back(participant_json(f));
  const ojson manifest{{"format_version", 1},
                       {"protocol_schema_version", 10},
                       {"tick_rate_hz", options_.tick_rate_hz},
                       {"codec", "json-gzip"},
                       {"created_at_unix_ms", kCreatedAt},
                       {"session_id", kSession},
                       {"capture_id", kCapture},
                       {"label", "Demo recording"},
                       {"start_tick", 0},
                       {"end_tick", total_ticks - 1},
                       {"start_unix_ms", kCreatedAt},
                       {"end_unix_ms", kCreatedAt + total_ticks * 1000 / options_.tick_rate_hz},
                       {"participants", std::move(participants)},
                       {"world", ojson{{"world_id", content_.world.definition.world_id},
                                       {"flight_tuning_mode", "standard"},
                                       {"content_bundle_id", content_.bundle_id},
                                       {"content_bundle_hash", content_.fingerprint},
                                       {"terrain_enabled", true}}},
                       {"chunks", std::move(chunks_)},
                       {"keyframes", std::move(keyframes_)},
                       {"gaps", ojson::array()},
                       {"degraded", false}};
  TAVU_TRY(write_file(out_ / "manifest.json", manifest.dump(2) + "\n"));
  return summary_;
}

}  // namespace

std::expected<DemoSummary, std::string> write_demo_recording(const std::filesystem::path& out,
                                                             const DemoOptions& options) {
  if (options.aircraft == 0 || options.seconds == 0 || options.tick_rate_hz == 0 || options.ticks_per_chunk == 0) {
    return std::unexpected("seconds, aircraft, tick rate and chunk length must be at least 1");
  }
  auto content = load_demo_content();
  if (!content) return support::forward_error(content);
  const std::uint64_t total_ticks = static_cast<std::uint64_t>(options.seconds) * options.tick_rate_hz;
  DemoFlight flight(content->world, options.aircraft, total_ticks);
  DemoWriter writer(out, options, *content, flight.flyers());
  TAVU_TRY(writer.create_folders());
  const std::uint64_t events_tick = total_ticks / 2 + 1;
  for (std::uint64_t t = 0; t < total_ticks; ++t) {
    ojson combat = flight.fly_tick(t);
    TAVU_TRY(writer.add_tick(static_cast<std::uint32_t>(t), flight.aircraft_records(), std::move(combat),
                             flight.side_counts(), t == events_tick));
  }
  return writer.finish(total_ticks);
}

}  // namespace tavu::replay::demo
