/*
 * Turns network client events into changes of a ClientState in two passes over a batch. The first
 * pass walks the batch in order, applying reliable messages, logging sent inputs and setting
 * update frames aside. The second applies those frames, after a failure found in the first pass
 * has been put in the feed. Draining collects events until the receiver returns an error and hands
 * the batch to the same two passes.
 */
#include "tests/state/event_drain.h"

#include "client/net/reliable_log.h"
#include "client/state/feed.h"
#include "client/state/reliable_messages.h"
#include "client/state/sent_inputs.h"
#include "client/state/update_apply.h"
#include "support/text.h"

namespace tavu::state::testing {

DrainResult apply_network_events(ClientState& state, StateServices& services, std::vector<net::NetworkEvent> events,
                                 bool record_inputs, std::optional<presentation::SentInputInstant> sent_at) {
  DrainResult result;
  std::vector<std::unique_ptr<protocol::UpdateDownlinkFrame>> queued;
  for (net::NetworkEvent& event : events) {
    if (auto* reliable = std::get_if<net::NetworkEvent::Reliable>(&event.value)) {
      ++result.reliable;
      auto& message = reliable->frame.envelope().message;
      net::log_reliable_downlink(message);
      apply_reliable_message(state.session, state.feed, state.weapons, services, std::move(message));
    } else if (auto* update = std::get_if<net::NetworkEvent::Update>(&event.value)) {
      // Held back until the loop ends, so a reliable message later in the batch still takes effect
      // before this update.
      queued.push_back(std::move(update->frame));
    } else if (auto* sent = std::get_if<net::NetworkEvent::InputSent>(&event.value)) {
      ++result.inputs_sent;
      if (sent_at) presentation::push_sent_input(state.ownship.sent_inputs, sent->tick, *sent_at);
      if (record_inputs)
        record_sent_input(state.ownship, state.session, state.fleet, sent->tick, std::move(sent->aircraft_id),
                          sent->controls);
    } else if (auto* failed = std::get_if<net::NetworkEvent::Failed>(&event.value)) {
      // A later failure overwrites an earlier one, so a batch pushes at most one warning.
      result.failure = failed->text;
    }
  }
  if (result.failure) {
    const auto trimmed = support::trim_unicode_white_space(*result.failure);
    push_local_warning(
        state.session, state.feed,
        trimmed.empty() ? std::string("network disconnected") : "network disconnected: " + std::string(trimmed));
  }
  for (auto& frame : queued) {
    if (!frame) continue;
    // As the main loop does: each applier with effects on, then the count.
    result.reports.push_back(apply_downlink_frame(state, services, std::move(*frame)));
  }
  return result;
}

DrainResult drain_network_events(ClientState& state, StateServices& services, net::EventReceiver& receiver,
                                 bool record_inputs) {
  std::vector<net::NetworkEvent> events;
  bool disconnected = false;
  while (true) {
    auto e = receiver.try_recv();
    if (!e) {
      // An empty channel and a closed one both end the loop, and the error value tells them apart.
      // Events received before the close are still handled below.
      disconnected = e.error() == support::RecvError::Disconnected;
      break;
    }
    events.push_back(std::move(*e));
  }
  DrainResult result = apply_network_events(state, services, std::move(events), record_inputs);
  result.disconnected = disconnected;
  return result;
}

}  // namespace tavu::state::testing
