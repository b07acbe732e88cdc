// Small helpers for the document reader tests.
#pragma once

#include <string>
#include <string_view>

#include "support/json/read.h"

namespace tavu::assets::testing {

// The reader's message without its position, or "" when the text reads.
template <class T>
std::string message_of(std::string_view text) {
  auto r = json::read_document<T>(text);
  return r ? std::string() : r.error().message;
}

// The full display text (with position), or "" when the text reads.
template <class T>
std::string display_of(std::string_view text) {
  auto r = json::read_document<T>(text);
  return r ? std::string() : r.error().display();
}

struct ReadCase {
  const char* text;
  const char* message;  // "" when the text must read
};

}  // namespace tavu::assets::testing
