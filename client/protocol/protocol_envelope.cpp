/*
 * Wraps an already written envelope in the outer frame object, inserting "type" ahead of
 * "payload".
 */
#include "client/protocol/protocol_envelope.h"

#include "support/json/write.h"

namespace tavu::protocol {

json::ordered_json write_envelope_frame(json::ordered_json envelope) {
  json::ordered_json doc = json::ordered_json::object();
  doc["type"] = "envelope";
  doc["payload"] = std::move(envelope);
  return doc;
}

}  // namespace tavu::protocol
