/*
 * Moves the network thread's events into one batch per frame and sends commands the other way.
 * Both functions separate a session that ended with a reported failure, handed back as text while
 * the run goes on, from a channel that closed without one, which becomes a RunError. A refused
 * send also reads the event channel, so both work on the same queue of events.
 */
#include "client/shell/network_link.h"

#include <variant>

namespace tavu::shell {
namespace {

RunError network_error(net::ClientNetworkErrorKind kind) {
  return RunError{RunError::Kind::Network, net::ClientNetworkError::of(kind).display()};
}

}  // namespace

std::expected<DrainedEvents, RunError> drain_network_events(net::EventReceiver& events) {
  DrainedEvents drained;
  for (;;) {
    auto event = events.try_recv();
    if (!event) {
      // Empty is the normal end of a drain. With the other receive error the events gathered so
      // far in this call are lost, since only the error is returned.
      if (event.error() == support::RecvError::Empty) return drained;
      return std::unexpected(network_error(net::ClientNetworkErrorKind::EventChannelClosed));
    }
    auto& value = event->value;
    if (auto* reliable = std::get_if<net::NetworkEvent::Reliable>(&value)) {
      drained.reliable.push_back(std::move(reliable->frame.envelope().message));
    } else if (auto* update = std::get_if<net::NetworkEvent::Update>(&value)) {
      drained.updates.push_back(
          PendingUpdate{std::move(update->frame), update->received_at, update->received_wall_clock});
    } else if (auto* sent = std::get_if<net::NetworkEvent::InputSent>(&value)) {
      drained.inputs_sent.push_back(InputSentNotice{std::move(sent->aircraft_id), sent->tick, sent->controls});
    } else if (auto* failed = std::get_if<net::NetworkEvent::Failed>(&value)) {
      drained.failure = std::move(failed->text);
      return drained;
    }
  }
}

std::expected<SendOutcome, RunError> send_network_command(std::optional<net::NetworkClientHandle>& network,
                                                          net::NetworkCommand command,
                                                          std::optional<std::string>& failure) {
  if (!network) return SendOutcome::Offline;
  if (network->send(std::move(command))) return SendOutcome::Sent;
  // The thread stopped between the frame's drain and this send. It reports
  // a failure before it lets go of its channels, so look for that first:
  // the events still waiting are of a session that has ended.
  auto& events = network->event_receiver;
  // Events ahead of the failure are taken and dropped here, and no later drain will see them.
  for (;;) {
    auto event = events.try_recv();
    if (!event) break;
    if (auto* failed = std::get_if<net::NetworkEvent::Failed>(&event->value)) {
      failure = std::move(failed->text);
      // Offline with `failure` set means the session just ended; without a handle `failure` stays
      // untouched, so the caller tells the two apart by it.
      return SendOutcome::Offline;
    }
  }
  return std::unexpected(network_error(net::ClientNetworkErrorKind::CommandChannelClosed));
}

}  // namespace tavu::shell
