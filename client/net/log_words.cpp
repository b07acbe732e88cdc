#include "client/net/log_words.h"

#include "support/text.h"

namespace tavu::net {
std::string sanitize_log_value(std::string_view text) { return support::log_word(text); }

}  // namespace tavu::net
