#include "client/net/input_uplink.h"

#include <fmt/format.h>

#include "support/log.h"

namespace tavu::net {

using protocol::TickControlInput;

std::optional<TickControlInput> coalesce_control_input(std::optional<TickControlInput>& slot, TickControlInput next) {
  if (!slot) {
    slot = std::move(next);
    return std::nullopt;
  }
  TickControlInput& p = *slot;
  if (p.aircraft_id != next.aircraft_id || (p.primary_report && next.primary_report) ||
      (p.secondary_report && next.secondary_report)) {
    std::optional<TickControlInput> out = std::move(slot);
    slot = std::move(next);
    return out;
  }
  if (!p.primary_report) p.primary_report = std::move(next.primary_report);
  if (!p.secondary_report) p.secondary_report = std::move(next.secondary_report);
  const auto& pc = p.controls;
  const auto& nc = next.controls;
  protocol::ControlInputState merged = nc;
  merged.fire_primary = p.primary_report.has_value() || nc.fire_primary;
  merged.fire_secondary = pc.fire_secondary || nc.fire_secondary || p.secondary_report.has_value();
  merged.toggle_ignition = pc.toggle_ignition || nc.toggle_ignition;
  p.controls = merged;
  p.tick = next.tick;
  return std::nullopt;
}

std::string format_shot_id(const std::optional<protocol::FireReport>& report) {
  if (report && report->client_shot_id) return fmt::format("{}", *report->client_shot_id);
  return "-";
}

std::optional<std::string> control_edge_line(const TickControlInput& f) {
  const auto& c = f.controls;
  if (!f.primary_report && !f.secondary_report && !c.toggle_ignition && !c.fire_secondary) return std::nullopt;
  const auto word = [](bool b) { return b ? "true" : "false"; };
  return support::format_log_line("client_control_uplink", {{"env", "TAVU_CONTROL_EDGE_LOG"},
                                                            {"tick", fmt::to_string(f.tick)},
                                                            {"aircraft", f.aircraft_id},
                                                            {"pitch", fmt::to_string(c.pitch)},
                                                            {"roll", fmt::to_string(c.roll)},
                                                            {"yaw", fmt::to_string(c.yaw)},
                                                            {"throttle", fmt::to_string(c.throttle)},
                                                            {"ignition", word(c.toggle_ignition)},
                                                            {"fire_primary", word(c.fire_primary)},
                                                            {"fire_secondary", word(c.fire_secondary)},
                                                            {"primary_report", word(f.primary_report.has_value())},
                                                            {"primary_shot_id", format_shot_id(f.primary_report)},
                                                            {"secondary_report", word(f.secondary_report.has_value())},
                                                            {"secondary_shot_id", format_shot_id(f.secondary_report)}});
}

bool control_edge_log_enabled(const support::EnvLookup& lookup) {
  return support::env_flag_on_trimmed(lookup, "TAVU_CONTROL_EDGE_LOG");
}

bool control_edge_log_enabled() {
  static const bool on = control_edge_log_enabled(support::process_env());
  return on;
}

void log_control_edges(const TickControlInput& frame) {
  if (!control_edge_log_enabled()) return;
  if (auto line = control_edge_line(frame)) support::write_event_line(*line);
}

asio::awaitable<std::expected<void, ClientNetworkError>> send_input_uplink_frame(SendStream& stream,
                                                                                 TickControlInput frame,
                                                                                 const EventSender& events) {
  NetworkEvent::InputSent sent{frame.aircraft_id, frame.tick, frame.controls};
  log_control_edges(frame);
  const protocol::InputUplinkFrame uplink{
      protocol::ProtocolEnvelope<protocol::ClientTickCommand>{protocol::kProtocolVersion, std::move(frame)}};
  auto bytes = protocol::encode_input_uplink_frame(uplink);
  if (!bytes) co_return std::unexpected(ClientNetworkError::frame_codec(std::move(bytes.error())));
  auto written = co_await stream.write_all(*bytes);
  if (!written) {
    co_return std::unexpected(
        ClientNetworkError::with_cause(ClientNetworkErrorKind::WriteUplink, written.error().display()));
  }
  // The main loop may have gone; the frame still counts as written.
  (void)events.send(NetworkEvent(std::move(sent)));
  co_return std::expected<void, ClientNetworkError>{};
}

}  // namespace tavu::net
