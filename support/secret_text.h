#pragma once
// A text that must never reach a log line, an error or the screen (access
// tokens and the like). It has no formatter and no stream operator, so
// printing it by accident does not compile; `expose` is the one way in.

#include <string>
#include <utility>

namespace tavu::support {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string value) : value_(std::move(value)) {}

  const std::string& expose() const { return value_; }
  bool empty() const { return value_.empty(); }

  friend bool operator==(const SecretText&, const SecretText&) = default;

 private:
  std::string value_;
};

}  // namespace tavu::support
