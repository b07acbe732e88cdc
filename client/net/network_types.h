#pragma once
// The interface between the main loop and the network thread: the settings,
// the commands, the events and the errors with their display texts.
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/net/quic_config.h"
#include "client/net/server_trust_mode.h"
#include "client/net/session_tuning.h"
#include "client/protocol/client_messages.h"
#include "client/protocol/downlink_frames.h"
#include "client/protocol/frame_codec.h"
#include "client/protocol/tick_command.h"
#include "support/channel.h"
#include "support/secret_text.h"

namespace tavu::net {

struct NetworkClientSettings {
  asio::ip::udp::endpoint server_addr;
  std::string server_name;
  ServerTrustMode server_trust_mode = ServerTrustMode::LocalCertificate;
  std::string server_cert;
  std::optional<std::vector<std::uint8_t>> server_cert_der;
  std::string callsign;
  std::string session;
  std::optional<support::SecretText> access_token;
  bool auto_spawn = false;
  SessionTuning tuning;
};

struct NetworkCommand {
  struct Spawn {};
  struct ReturnToReadyRoom {};
  struct SelectSide {
    std::string side_id;
  };
  struct SelectSpawnField {
    std::string field_id;
  };
  struct ControlInput {
    protocol::TickControlInput input;
  };
  struct TextCommand {
    std::string text;
  };
  struct Chat {
    protocol::ChatChannel channel = protocol::ChatChannel::Global;
    std::string text;
  };
  struct Shutdown {};

  using Variant =
      std::variant<Spawn, ReturnToReadyRoom, SelectSide, SelectSpawnField, ControlInput, TextCommand, Chat, Shutdown>;

  template <typename T>
    requires std::is_constructible_v<Variant, T&&>
  NetworkCommand(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  Variant value;
};

struct NetworkEvent {
  struct Reliable {
    protocol::ReliableDownlinkFrame frame;
  };
  struct Update {
    std::unique_ptr<protocol::UpdateDownlinkFrame> frame;
    std::chrono::steady_clock::time_point received_at;
    std::chrono::system_clock::time_point received_wall_clock;
  };
  struct InputSent {
    std::string aircraft_id;
    std::uint32_t tick = 0;
    protocol::ControlInputState controls;
  };
  struct Failed {
    std::string text;
  };

  using Variant = std::variant<Reliable, Update, InputSent, Failed>;

  template <typename T>
    requires std::is_constructible_v<Variant, T&&>
  NetworkEvent(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  Variant value;
};

// The channel the network thread reports on.
using EventSender = support::Sender<NetworkEvent>;
using EventReceiver = support::Receiver<NetworkEvent>;

enum class ClientNetworkErrorKind : std::uint8_t {
  ReadCertificate,
  SpawnThread,
  JoinThread,
  EventChannelClosed,
  CommandChannelClosed,
  BindEndpoint,
  ConfigureQuic,
  BeginConnection,
  Connection,
  ReadDownlink,
  WriteUplink,
  FrameCodec,
};

struct ClientNetworkError {
  ClientNetworkErrorKind kind = ClientNetworkErrorKind::Connection;
  std::string path;                                // ReadCertificate
  std::string cause;                               // the text after the prefix, where there is one
  std::optional<protocol::FrameCodecError> codec;  // FrameCodec

  static ClientNetworkError with_cause(ClientNetworkErrorKind kind, std::string cause) {
    return ClientNetworkError{kind, {}, std::move(cause), std::nullopt};
  }
  static ClientNetworkError of(ClientNetworkErrorKind kind) { return ClientNetworkError{kind, {}, {}, std::nullopt}; }
  static ClientNetworkError frame_codec(protocol::FrameCodecError error) {
    return ClientNetworkError{ClientNetworkErrorKind::FrameCodec, {}, {}, std::move(error)};
  }

  // One line, the text the failure notice and the logs show.
  std::string display() const;
};

}  // namespace tavu::net
