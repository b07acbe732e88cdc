#include "client/replay/demo/demo_recording.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "assets/bundle_source.h"
#include "assets/release_packaging.h"
#include "assets/world_loader.h"
#include "client/protocol/wire_rules.h"
#include "core/sim.h"
#include "support/crypto.h"

namespace tavu::replay::demo {

namespace {

using ojson = nlohmann::ordered_json;

constexpr std::string_view kSession = "demo-session";
constexpr std::string_view kCapture = "demo-capture";
// A fixed creation time keeps two runs byte-identical.
constexpr std::uint64_t kCreatedAt = 1767225600000;
constexpr std::int32_t kCruiseAltitudeMm = 450000;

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
  return ojson{{"aircraft_id", aircraft_name(a.aircraft_id)},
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
                                {"smoke_present", false},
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

// The built-in terrain as the simulation core takes it.
core::SimTerrain sim_terrain_of(const assets::TerrainGrid& grid) {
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
  return t;
}

// Gentle circles with a slow climb and sink, each aircraft a little different.
core::SimControls controls_for(std::uint64_t id, std::uint64_t tick) {
  core::SimControls c;
  c.throttle = 200;
  c.pitch = 3;
  const std::uint64_t phase = (tick / 360 + id) % 4;
  c.roll = static_cast<std::int16_t>(phase == 0 ? 6 : phase == 2 ? -6 : 0);
  return c;
}

}  // namespace

std::expected<DemoSummary, std::string> write_demo_recording(const std::filesystem::path& out,
                                                             const DemoOptions& options) {
  if (options.aircraft == 0 || options.seconds == 0 || options.tick_rate_hz == 0 || options.ticks_per_chunk == 0) {
    return std::unexpected("seconds, aircraft, tick rate and chunk length must be at least 1");
  }
  const assets::AssetBundleSource source = assets::embedded_release_bundle_source();
  auto bundle = assets::load_bundle_manifest(source);
  if (!bundle) return std::unexpected(bundle.error().display());
  auto fingerprint = assets::compute_bundle_fingerprint(source);
  if (!fingerprint) return std::unexpected(fingerprint.error().display());
  auto world = assets::load_canonical_world(source);
  if (!world) return std::unexpected("cannot load the built-in world");
  if (!*world) return std::unexpected("the built-in bundle has no world");
  const assets::CanonicalWorld& canonical = **world;

  core::SimWorld sim = core::new_sim_world(0);
  sim.terrain = sim_terrain_of(canonical.terrain_grid);
  // Above the highest ground anywhere, so no course can meet a hill.
  std::int32_t highest_ground = 0;
  for (std::int32_t h : canonical.terrain_grid.height_samples) highest_ground = std::max(highest_ground, h);
  std::vector<core::SimCommand> setup;
  for (std::uint32_t i = 0; i < options.aircraft; ++i) {
    const std::uint64_t id = i + 1;
    // Two sides facing each other across the middle of the map.
    const bool north = (i % 2) == 0;
    const auto x = static_cast<std::int32_t>((static_cast<std::int32_t>(i / 2) - 1) * 300000);
    const std::int32_t y = north ? 400000 : -400000;
    const std::int32_t z = highest_ground + kCruiseAltitudeMm;
    setup.push_back(core::SimJoin{id});
    setup.push_back(core::SimSpawnAtPose{core::SimPose{x, y, z, 0, 0, north ? 180000 : 0, 60000, 0, 0}, id, id});
    setup.push_back(core::SimSetTeam{id, north ? 1U : 2U});
    setup.push_back(core::SimToggleIgnition{id});
  }
  core::apply_sim_commands(sim, setup);
  // Spawning in the air leaves the racks empty; a1 carries the one bomb it drops.
  if (core::SimAircraft* a1 = core::find_aircraft(sim, 1)) a1->bombs_remaining = 1;

  std::error_code ec;
  std::filesystem::create_directories(out / "chunks", ec);
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", (out / "chunks").string(), ec.message()));

  const std::uint64_t total_ticks = static_cast<std::uint64_t>(options.seconds) * options.tick_rate_hz;
  DemoSummary summary;
  ojson chunks = ojson::array();
  ojson keyframes = ojson::array();
  ojson frames = ojson::array();
  std::uint32_t chunk_start = 0;
  std::uint32_t keyframes_in_chunk = 0;
  const std::uint64_t bomb_tick = total_ticks / 3 + 7;  // never on a keyframe tick: deltas carry the signals
  const std::uint64_t events_tick = total_ticks / 2 + 1;

  auto flush_chunk = [&](std::uint32_t end_tick) -> std::expected<void, std::string> {
    const std::string path = fmt::format("chunks/chunk-{:04}.json.gz", summary.chunks);
    ojson doc{{"format_version", 1},           {"capture_id", kCapture},    {"session_id", kSession},
              {"chunk_index", summary.chunks}, {"start_tick", chunk_start}, {"end_tick", end_tick},
              {"frames", std::move(frames)}};
    const std::uint32_t frame_count = static_cast<std::uint32_t>(doc["frames"].size());
    const std::string text = doc.dump();
    auto stored = gzip_text(text);
    if (!stored) return std::unexpected(stored.error());
    if (auto w = write_file(out / path, *stored); !w) return w;
    chunks.push_back(ojson{{"path", path},
                           {"start_tick", chunk_start},
                           {"end_tick", end_tick},
                           {"byte_size", stored->size()},
                           {"sha256", support::sha256_hex(*stored)},
                           {"frame_count", frame_count},
                           {"keyframe_count", keyframes_in_chunk},
                           {"degraded", false}});
    summary.json_bytes += text.size();
    summary.stored_bytes += stored->size();
    ++summary.chunks;
    frames = ojson::array();
    keyframes_in_chunk = 0;
    return {};
  };

  for (std::uint64_t t = 0; t < total_ticks; ++t) {
    std::vector<core::SimCommand> commands;
    for (const core::SimAircraft& a : sim.aircraft)
      commands.push_back(core::SimSetControls{controls_for(a.aircraft_id, t), a.aircraft_id});
    ojson combat = ojson::array();
    // A short gun burst from each aircraft now and then, one bomb from a1.
    if (t % 1200 == 300) {
      for (const core::SimAircraft& a : sim.aircraft) {
        commands.push_back(core::SimFirePrimary{a.aircraft_id});
        combat.push_back(
            ojson{{"type", "weapon_fired"},
                  {"payload", ojson{{"aircraft_id", aircraft_name(a.aircraft_id)}, {"weapon", "primary"}}}});
      }
    }
    if (t == bomb_tick) {
      commands.push_back(core::SimReleaseBomb{1});
      combat.push_back(
          ojson{{"type", "weapon_fired"}, {"payload", ojson{{"aircraft_id", "a1"}, {"weapon", "secondary"}}}});
    }
    core::step_sim_world(sim, commands);
    const auto tick = static_cast<std::uint32_t>(t);

    ojson aircraft = ojson::array();
    for (const core::SimAircraft& a : sim.aircraft) aircraft.push_back(aircraft_json(a));
    if (t % options.ticks_per_chunk == 0) {
      if (!frames.empty()) {
        if (auto f = flush_chunk(tick - 1); !f) return std::unexpected(f.error());
      }
      chunk_start = tick;
      keyframes.push_back(ojson{{"tick", tick},
                                {"chunk_path", fmt::format("chunks/chunk-{:04}.json.gz", summary.chunks)},
                                {"frame_index", 0},
                                {"byte_offset", 0}});
      frames.push_back(ojson{{"type", "keyframe"},
                             {"payload", ojson{{"session_id", kSession},
                                               {"tick", tick},
                                               {"members", ojson::array()},
                                               {"aircraft", std::move(aircraft)}}}});
      ++keyframes_in_chunk;
      ++summary.keyframes;
    } else {
      frames.push_back(ojson{{"type", "delta"},
                             {"payload", ojson{{"session_id", kSession},
                                               {"tick", tick},
                                               {"aircraft", std::move(aircraft)},
                                               {"events", ojson::array()},
                                               {"signaling", ojson{{"identity", ojson::array()},
                                                                   {"lifecycle", ojson::array()},
                                                                   {"combat", std::move(combat)}}}}}});
    }
    ++summary.frames;
    if (t == events_tick) {
      frames.push_back(ojson{{"type", "events"},
                             {"payload", ojson{{"session_id", kSession}, {"tick", tick}, {"events", ojson::array()}}}});
      ++summary.frames;
    }
  }
  if (auto f = flush_chunk(static_cast<std::uint32_t>(total_ticks - 1)); !f) return std::unexpected(f.error());

  ojson participants = ojson::array();
  for (std::uint32_t i = 0; i < options.aircraft; ++i) {
    participants.push_back(ojson{{"player_id", fmt::format("p{}", i + 1)},
                                 {"account_id", nullptr},
                                 {"callsign", fmt::format("Demo {}", i + 1)},
                                 {"aircraft_id", aircraft_name(i + 1)},
                                 {"side_id", (i % 2) == 0 ? "north" : "south"}});
  }
  const ojson manifest{{"format_version", 1},
                       {"protocol_schema_version", 10},
                       {"tick_rate_hz", options.tick_rate_hz},
                       {"codec", "json-gzip"},
                       {"created_at_unix_ms", kCreatedAt},
                       {"session_id", kSession},
                       {"capture_id", kCapture},
                       {"label", "Demo recording"},
                       {"start_tick", 0},
                       {"end_tick", total_ticks - 1},
                       {"start_unix_ms", kCreatedAt},
                       {"end_unix_ms", kCreatedAt + total_ticks * 1000 / options.tick_rate_hz},
                       {"participants", std::move(participants)},
                       {"world", ojson{{"world_id", canonical.definition.world_id},
                                       {"flight_tuning_mode", "standard"},
                                       {"content_bundle_id", bundle->bundle_id},
                                       {"content_bundle_hash", *fingerprint},
                                       {"terrain_enabled", true}}},
                       {"chunks", std::move(chunks)},
                       {"keyframes", std::move(keyframes)},
                       {"gaps", ojson::array()},
                       {"degraded", false}};
  if (auto w = write_file(out / "manifest.json", manifest.dump(2) + "\n"); !w) return std::unexpected(w.error());
  return summary;
}

}  // namespace tavu::replay::demo
