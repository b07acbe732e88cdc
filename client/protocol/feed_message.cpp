/*
 * Instantiates the JSON readers for feed lines, lists of them, their audience and their class.
 */
#include "client/protocol/feed_message.h"

#include "support/json/read.h"

namespace tavu::protocol {

TAVU_DEFINE_READERS(FeedAudience, feed_audience)
TAVU_DEFINE_READERS(FeedMessage, feed_message)
TAVU_DEFINE_READERS(std::vector<FeedMessage>, feed_message_list)
TAVU_DEFINE_READERS(FeedClass, feed_class)

}  // namespace tavu::protocol
