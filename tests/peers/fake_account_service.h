#pragma once
// A fake account web service on the test web service: a small model of
// accounts, access tokens, rotating refresh tokens with reuse detection,
// confirmation and reset codes, taken callsigns and PKCE authorizations,
// behind the account API paths. Every token it issues carries `kTokenMarker`
// so tests can scan output and files for a leak. Any path can be scripted
// to answer something else instead. Loopback only, bounded by the web
// service's own limits.
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/peers/test_web_service.h"

namespace tavu::peers {

inline constexpr std::string_view kTokenMarker = "FAKETOKENMARK";

struct FakeAccount {
  std::string email;
  std::string password;
  std::string callsign;
  bool confirmed = true;
  bool disabled = false;
  std::string avatar_preset_id = "falcon";
  bool public_presence_opt_in = false;
  bool public_leaderboard_opt_in = false;
  std::uint64_t id = 0;  // given by the service
};

struct FakeAccountServiceOptions {
  std::string host = "api.tavu.test";  // the name the HTTPS certificate carries
  std::chrono::milliseconds lifetime = std::chrono::seconds(120);
};

class FakeAccountService {
 public:
  static std::expected<std::unique_ptr<FakeAccountService>, std::string> start(FakeAccountServiceOptions options = {});
  ~FakeAccountService();

  TestWebService& web() { return *web_; }
  const std::string& host() const { return options_.host; }
  std::string https_base_url() const { return "https://" + options_.host; }
  std::string http_base_url() const;

  std::uint64_t add_account(FakeAccount account);
  void take_callsign(std::string callsign);
  // The code mailed for the latest confirmation or reset of that address.
  std::optional<std::string> confirmation_code(const std::string& email) const;
  std::optional<std::string> reset_code(const std::string& email) const;
  std::optional<FakeAccount> account(const std::string& email) const;

  // Answers of a path instead of the model, until cleared.
  void script(const std::string& method, const std::string& path, std::vector<TestWebAnswer> answers);
  void clear_script(const std::string& method, const std::string& path);

  // PKCE: what the website's authorize step would do; returns a single-use code.
  std::string authorize(const std::string& code_challenge, const std::string& state, const std::string& email);

  struct Model;

 private:
  FakeAccountService() = default;
  TestWebAnswer handle(const TestWebRequest& request);

  FakeAccountServiceOptions options_;
  std::unique_ptr<TestWebService> web_;
  std::unique_ptr<Model> model_;
  mutable std::mutex mutex_;
};

}  // namespace tavu::peers
