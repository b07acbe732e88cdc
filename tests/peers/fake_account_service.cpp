/*
 * Answers the account API from memory, so that a client can go through sign-up, sign-in, token
 * rotation and profile changes against a local web service. All routes lead to one handler, which
 * holds a single mutex for the whole request; the calls tests use to seed and inspect state take
 * the same mutex. The handler works in stages: scripted answers, JSON parsing, endpoints open to
 * anyone, the bearer check, then the current-password check. Where a branch stands in that
 * sequence therefore decides what a caller must prove. Sessions are entries in a growing list, and
 * access tokens refer to them by index.
 */
#include "tests/peers/fake_account_service.h"

#include <random>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/crypto.h"
#include "support/try.h"

namespace tavu::peers {

namespace {

using Json = nlohmann::ordered_json;

// `start()` registers a route for each pair here, so a new branch in `handle()` also needs its
// entry. The last path lets a client in another process obtain an authorization code over HTTP, as
// `authorize()` does for a test in the same process.
constexpr const char* kPaths[][2] = {
    {"POST", "/api/account/native/login"},
    {"POST", "/api/account/native/signup"},
    {"POST", "/api/account/native/refresh"},
    {"POST", "/api/account/native/logout"},
    {"GET", "/api/account/native/profile"},
    {"PATCH", "/api/account/native/profile"},
    {"GET", "/api/account/native/sessions"},
    {"POST", "/api/account/native/confirm"},
    {"POST", "/api/account/native/deletion-proof"},
    {"POST", "/api/account/native/reset-password"},
    {"POST", "/api/account/native/change-callsign"},
    {"POST", "/api/account/native/change-password"},
    {"POST", "/api/account/native/sessions/revoke"},
    {"POST", "/api/account/native/resend-confirmation"},
    {"POST", "/api/account/native/request-password-reset"},
    {"POST", "/api/account/native/change-email/confirm"},
    {"POST", "/api/account/native/change-email/request"},
    {"POST", "/api/account/native/callsign-availability"},
    {"POST", "/api/account/native/exchange"},
    {"POST", "/__control/authorize"},
};

TestWebAnswer json_answer(int status, const Json& body) {
  TestWebAnswer a;
  a.status = status;
  a.headers = {{"Content-Type", "application/json"}};
  a.body = body.dump();
  return a;
}

// The common shape of a refusal. The exchange endpoint builds its own refusals, without
// `schema_version` or `message`.
TestWebAnswer rejected(int status, std::string code, std::string message) {
  return json_answer(
      status,
      Json{{"schema_version", 1}, {"state", "rejected"}, {"code", std::move(code)}, {"message", std::move(message)}});
}

TestWebAnswer action(std::string state) {
  return json_answer(200, Json{{"schema_version", 1}, {"state", std::move(state)}});
}

// Base64url without padding, the form PKCE uses for an S256 challenge. A 32-byte digest has 256
// bits, which gives 42 full characters plus one for the last 4 bits, 43 in all.
std::string base64url(const support::Sha256Digest& digest) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::uint8_t byte : digest) {
    // Old bits simply fall off the top of the unsigned buffer. At most 4 unread bits remain from
    // the previous byte, so no more than 12 matter at a time.
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(buffer >> bits) & 63];
    }
  }
  // The leftover bits are moved to the top of a 6-bit group and filled with zeros: 4 bits are
  // shifted left by 2.
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 63];
  return out;
}

bool valid_callsign(const std::string& c) {
  if (c.size() < 3 || c.size() > 16) return false;
  for (char ch : c) {
    // The cast is needed because `std::isalnum` is undefined for negative values, which a plain
    // `char` holds for non-ASCII bytes on many platforms.
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '-') return false;
  }
  return true;
}

}  // namespace

// The whole state of the service. It does no locking itself, so callers must hold `mutex_`.
struct FakeAccountService::Model {
  // One sign-in and all tokens descended from it. Refreshing replaces the tokens but keeps the
  // family, and revoking the family ends them all together.
  struct Family {
    std::uint64_t account = 0;
    std::string handle;
    std::string label;
    std::string client_version;
    std::string current_refresh;
    // Refresh tokens already exchanged for a newer one. They are kept so that a second use can be
    // told apart from an unknown token.
    std::set<std::string> used_refresh;
    bool revoked = false;
  };
  struct Authorization {
    std::string challenge;
    std::string state;
    std::string email;
    // A spent code is marked rather than erased; a second exchange gets the same answer as an
    // unknown code.
    bool used = false;
  };
  std::map<std::uint64_t, FakeAccount> accounts;
  // Several access tokens may lead to one family, as each refresh adds another. The second number
  // is an index into `families`, so entries there must not be removed or reordered.
  std::map<std::string, std::pair<std::uint64_t, std::size_t>> access;  // token -> account, family
  std::vector<Family> families;
  // Callsigns that count as taken although no account holds them.
  std::set<std::string> taken_callsigns;
  // Shared by sign-up, resending and e-mail changes. There is one code per address, so issuing a
  // new one invalidates the last.
  std::map<std::string, std::string> confirmation_codes;  // email -> code
  std::map<std::string, std::string> reset_codes;
  std::map<std::string, std::uint64_t> pending_email;  // new address -> account
  std::map<std::string, Authorization> authorizations;
  // Keyed by method and by path without its query string.
  std::map<std::pair<std::string, std::string>, std::vector<TestWebAnswer>> scripts;
  std::uint64_t next_id = 1000;
  std::uint64_t counter = 0;
  std::mt19937_64 random{std::random_device{}()};

  std::string token(std::string_view kind) {
    // The running counter alone makes each token distinct within this service, whatever the random
    // part turns out to be.
    return fmt::format("{}-{}-{}-{:016x}{:016x}", kind, kTokenMarker, ++counter, random(), random());
  }
  // Zero-padded to six digits, so 42 becomes "000042".
  std::string code() { return fmt::format("{:06}", random() % 1000000); }
  std::string handle() {
    // Two 64-bit values give 32 hex digits, cut 8-4-4-4-12 into the shape of a UUID. Only the
    // shape is kept; no version bits are set.
    const auto a = random(), b = random();
    const std::string hex = fmt::format("{:016x}{:016x}", a, b);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20, 12);
  }
  // The pointer leads into the map and stays valid while other accounts are added, since map nodes
  // don't move. It must not be used after the mutex is released. The comparison is case-sensitive.
  FakeAccount* by_email(const std::string& email) {
    for (auto& [id, a] : accounts) {
      if (a.email == email) return &a;
    }
    return nullptr;
  }
  bool callsign_taken(const std::string& callsign) {
    if (taken_callsigns.contains(callsign)) return true;
    for (auto& [id, a] : accounts) {
      if (a.callsign == callsign) return true;
    }
    return false;
  }

  // A public setting takes effect only once the address is confirmed: an unconfirmed account that
  // opted in shows `opt_in` true and `effective` false.
  Json trust(const FakeAccount& a) {
    return Json{{"email_verified", a.confirmed},
                {"callsign_state", "permanent"},
                {"callsign_lease_expires_at", nullptr},
                {"public_presence_opt_in", a.public_presence_opt_in},
                {"public_presence_effective", a.public_presence_opt_in && a.confirmed},
                {"public_leaderboard_opt_in", a.public_leaderboard_opt_in},
                {"public_leaderboard_effective", a.public_leaderboard_opt_in && a.confirmed}};
  }
  Json actions(const FakeAccount& a) { return Json{{"account_gate", a.confirmed ? "ready" : "email_unconfirmed"}}; }
  Json profile(const FakeAccount& a) {
    return Json{{"schema_version", 1},    {"email", a.email},
                {"callsign", a.callsign}, {"avatar_preset_id", a.avatar_preset_id},
                {"trust", trust(a)},      {"actions", actions(a)}};
  }

  // A new session: a family with its first refresh token and an access token.
  std::pair<std::string, std::size_t> open_session(std::uint64_t id, const Json& body) {
    Family f;
    f.account = id;
    f.handle = handle();
    f.label = body.value("device_label", "");
    f.client_version = body.value("client_version", "");
    f.current_refresh = token("refresh");
    families.push_back(f);
    // The position serves as the session's identity: access tokens store it, and clients see it
    // plus one as `client_session_id`.
    const std::size_t index = families.size() - 1;
    std::string access_token = token("access");
    access[access_token] = {id, index};
    return {access_token, index};
  }

  // Each call opens another session, so signing in twice gives two families. The account must
  // exist, because `at()` throws otherwise. The expiry times are fixed text; `bearer()` does not
  // look at them.
  Json authenticated(std::uint64_t id, const Json& body) {
    const auto [access_token, index] = open_session(id, body);
    const FakeAccount& a = accounts.at(id);
    return Json{{"schema_version", 1},
                {"state", "authenticated"},
                {"account_id", std::to_string(id)},
                {"callsign", a.callsign},
                {"access_token", access_token},
                {"access_token_expires_at", "2030-01-01T00:15:00Z"},
                {"refresh_token", families[index].current_refresh},
                {"refresh_token_expires_at", "2030-02-01T00:00:00Z"},
                {"client_session_id", std::to_string(index + 1)},
                {"trust", trust(a)},
                {"actions", actions(a)}};
  }

  // The signed-in account behind a bearer header, if any.
  std::optional<std::pair<std::uint64_t, std::size_t>> bearer(const TestWebRequest& r) {
    auto header = r.header("Authorization");
    // `rfind` with position 0 is a prefix test, and the 7 below is the length of "Bearer ", space
    // included.
    if (!header || header->rfind("Bearer ", 0) != 0) return std::nullopt;
    auto it = access.find(header->substr(7));
    // Revocation is checked on the family, not the token, so one flag shuts out all access tokens
    // of that sign-in.
    if (it == access.end() || families[it->second.second].revoked) return std::nullopt;
    return it->second;
  }
};

std::expected<std::unique_ptr<FakeAccountService>, std::string> FakeAccountService::start(
    FakeAccountServiceOptions options) {
  TestWebServiceOptions web_options;
  web_options.names.dns = {"localhost", options.host};
  web_options.lifetime = options.lifetime;
  web_options.io_deadline = std::chrono::seconds(5);
  auto web = TestWebService::start(web_options);
  // Nothing has been built yet at this point, so a failure to start the web service is just passed
  // on.
  if (!web) return support::forward_error(web);
  std::unique_ptr<FakeAccountService> service(new FakeAccountService());
  // Moved only after `host` and `lifetime` have been read from it above.
  service->options_ = std::move(options);
  service->web_ = std::move(*web);
  service->model_ = std::make_unique<Model>();
  FakeAccountService* self = service.get();
  // Routes go in after the model exists, because `handle()` dereferences it. They capture a raw
  // pointer, which stays good because the object lives on the heap and only its owning pointer is
  // moved to the caller.
  for (const auto& [method, path] : kPaths) {
    service->web_->route("", method, path, [self](const TestWebRequest& r) { return self->handle(r); });
  }
  return service;
}

FakeAccountService::~FakeAccountService() {
  // Stopped while `model_` and `mutex_` still exist, since the route handlers use both.
  if (web_) web_->stop();
}

std::string FakeAccountService::http_base_url() const { return fmt::format("http://127.0.0.1:{}", web_->http_port()); }

std::uint64_t FakeAccountService::add_account(FakeAccount account) {
  std::lock_guard lock(mutex_);
  // Any id set by the caller is overwritten. Sign-up draws from the same counter, so ids don't
  // clash; the first one handed out is 1001.
  account.id = ++model_->next_id;
  const auto id = account.id;
  model_->accounts[id] = std::move(account);
  return id;
}

void FakeAccountService::take_callsign(std::string callsign) {
  std::lock_guard lock(mutex_);
  model_->taken_callsigns.insert(std::move(callsign));
}

std::optional<std::string> FakeAccountService::confirmation_code(const std::string& email) const {
  std::lock_guard lock(mutex_);
  // For a pending e-mail change, the key is the new address, not the current one.
  auto it = model_->confirmation_codes.find(email);
  if (it == model_->confirmation_codes.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> FakeAccountService::reset_code(const std::string& email) const {
  std::lock_guard lock(mutex_);
  auto it = model_->reset_codes.find(email);
  if (it == model_->reset_codes.end()) return std::nullopt;
  return it->second;
}

std::optional<FakeAccount> FakeAccountService::account(const std::string& email) const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the test can read it after the lock is gone, but later changes won't show
  // in it.
  if (auto* a = model_->by_email(email)) return *a;
  return std::nullopt;
}

void FakeAccountService::script(const std::string& method, const std::string& path,
                                std::vector<TestWebAnswer> answers) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier script for the same endpoint. An empty list acts like no script at all.
  model_->scripts[{method, path}] = std::move(answers);
}

void FakeAccountService::clear_script(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  model_->scripts.erase({method, path});
}

std::string FakeAccountService::authorize(const std::string& code_challenge, const std::string& state,
                                          const std::string& email) {
  std::lock_guard lock(mutex_);
  std::string code = model_->token("authcode");
  // The address isn't checked here. If no account has it, the exchange fails later with
  // `account_missing`.
  model_->authorizations[code] = Model::Authorization{code_challenge, state, email, false};
  return code;
}

TestWebAnswer FakeAccountService::handle(const TestWebRequest& r) {
  std::lock_guard lock(mutex_);
  Model& m = *model_;
  // Without a '?', `find` gives `npos` and `substr` keeps the whole target.
  const std::string path = r.target.substr(0, r.target.find('?'));
  // Scripts come before parsing and sign-in checks, so a test can force an answer to any request,
  // even a malformed one.
  if (auto it = m.scripts.find({r.method, path}); it != m.scripts.end() && !it->second.empty()) {
    TestWebAnswer next = it->second.front();
    // The last answer stays and repeats. A script of 503, 200 gives 503 once, then 200 until
    // `clear_script()` is called.
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return next;
  }

  Json body = Json::object();
  if (r.method != "GET") {
    // With exceptions turned off, bad JSON comes back as a discarded value. An empty body counts
    // as bad too, so requests other than GET need at least `{}`.
    body = Json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
      return rejected(400, "invalid_request_body", "The request body is not a JSON object.");
  }
  // A missing field and one of the wrong type both read as an empty string.
  auto text = [&](const char* key) {
    return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
  };

  if (path == "/__control/authorize") {
    std::string code = m.token("authcode");
    m.authorizations[code] = Model::Authorization{text("code_challenge"), text("state"), text("email"), false};
    return json_answer(200, Json{{"code", code}});
  }
  if (path == "/api/account/native/login") {
    FakeAccount* a = m.by_email(text("email"));
    // An unknown address and a wrong password get the same answer. That an account is disabled is
    // told only to someone with the right password.
    if (a == nullptr || a->password != text("password"))
      return rejected(401, "invalid_credentials", "The e-mail or password is wrong.");
    if (a->disabled) return rejected(403, "account_disabled", "This account is disabled.");
    return json_answer(200, m.authenticated(a->id, body));
  }
  if (path == "/api/account/native/signup") {
    // All checks come before the first write, so a refused sign-up leaves no account or code
    // behind.
    if (m.by_email(text("email")) != nullptr) return rejected(409, "email_taken", "That e-mail address is in use.");
    if (!valid_callsign(text("requested_callsign")))
      return rejected(400, "callsign_invalid", "That callsign is not allowed.");
    if (m.callsign_taken(text("requested_callsign")))
      return rejected(409, "callsign_unavailable", "That callsign is taken.");
    if (text("password").size() < 8) return rejected(400, "password_too_short", "The password is too short.");
    FakeAccount a{text("email"),
                  text("password"),
                  text("requested_callsign"),
                  false,
                  false,
                  text("avatar_preset_id"),
                  body.value("public_presence_opt_in", false),
                  body.value("public_leaderboard_opt_in", false),
                  ++m.next_id};
    const auto id = a.id;
    m.accounts[id] = a;
    // The new account is signed in straight away but unconfirmed, so its `account_gate` reads
    // `email_unconfirmed` until this code is used.
    m.confirmation_codes[a.email] = m.code();
    return json_answer(200, m.authenticated(id, body));
  }
  // Refresh and logout share the token lookup, so an already rotated token revokes the family on
  // either path.
  if (path == "/api/account/native/refresh" || path == "/api/account/native/logout") {
    const std::string presented = text("refresh_token");
    for (std::size_t i = 0; i < m.families.size(); ++i) {
      auto& f = m.families[i];
      if (f.used_refresh.contains(presented)) {
        // A rotated token came back: the whole family is revoked.
        f.revoked = true;
        return rejected(401, "refresh_reuse_detected", "This sign-in was used elsewhere; sign in again.");
      }
      if (f.current_refresh != presented) continue;
      if (f.revoked) return rejected(401, "refresh_token_revoked", "Sign in again.");
      if (path == "/api/account/native/logout") {
        f.revoked = true;
        return json_answer(200, Json{{"schema_version", 1}, {"revoked", true}});
      }
      // For example, R1 is exchanged for R2. If R1 is presented again, the family is revoked, and
      // R2 is then refused with `refresh_token_revoked`.
      f.used_refresh.insert(f.current_refresh);
      f.current_refresh = m.token("refresh");
      std::string access_token = m.token("access");
      m.access[access_token] = {f.account, i};
      const FakeAccount& a = m.accounts.at(f.account);
      return json_answer(200, Json{{"schema_version", 1},
                                   {"state", "refreshed"},
                                   {"access_token", access_token},
                                   {"access_token_expires_at", "2030-01-01T00:15:00Z"},
                                   {"refresh_token", f.current_refresh},
                                   {"refresh_token_expires_at", "2030-02-01T00:00:00Z"},
                                   {"client_session_id", std::to_string(i + 1)},
                                   {"trust", m.trust(a)},
                                   {"actions", m.actions(a)}});
    }
    return rejected(401, "refresh_token_invalid", "Sign in again.");
  }
  if (path == "/api/account/native/exchange") {
    auto it = m.authorizations.find(text("code"));
    if (it == m.authorizations.end() || it->second.used) {
      return json_answer(400, Json{{"state", "rejected"}, {"code", "authorization_code_invalid"}});
    }
    // Marked before the checks below, so a wrong state or verifier uses up the code as well.
    it->second.used = true;
    if (it->second.state != text("state") || base64url(support::sha256(text("codeVerifier"))) != it->second.challenge) {
      return json_answer(400, Json{{"state", "rejected"}, {"code", "pkce_verification_failed"}});
    }
    FakeAccount* a = m.by_email(it->second.email);
    if (a == nullptr) return json_answer(400, Json{{"state", "rejected"}, {"code", "account_missing"}});
    // This endpoint spells its fields differently, so a small body with the expected key is built.
    // It has no `device_label`, and the session is therefore listed with a null label.
    Json doc = m.authenticated(a->id, Json{{"client_version", text("clientVersion")}});
    return json_answer(200, Json{{"state", "authenticated"},
                                 {"access_token", doc["access_token"]},
                                 {"refresh_token", doc["refresh_token"]},
                                 {"client_session_id", doc["client_session_id"]}});
  }
  if (path == "/api/account/native/confirm" || path == "/api/account/native/change-email/confirm") {
    const std::string code = text("confirmation_code");
    for (auto& [email, expected] : m.confirmation_codes) {
      if (expected != code) continue;
      // Copied because `email` refers to the map entry erased on the next line. After that erase,
      // each path must leave the loop, as its iterator is no longer valid.
      const std::string address = email;
      m.confirmation_codes.erase(email);
      if (path == "/api/account/native/change-email/confirm") {
        auto pending = m.pending_email.find(address);
        if (pending == m.pending_email.end()) break;
        // The account keeps its old address until this point; the request only recorded the new
        // one.
        m.accounts.at(pending->second).email = address;
        m.pending_email.erase(pending);
        return action("email_changed");
      }
      FakeAccount* a = m.by_email(address);
      if (a == nullptr) break;
      a->confirmed = true;
      return json_answer(200, Json{{"schema_version", 1}, {"state", "confirmation_complete"}, {"trust", m.trust(*a)}});
    }
    return rejected(400, "confirmation_code_invalid", "That code is not valid.");
  }
  if (path == "/api/account/native/request-password-reset") {
    // A code is made only for a known address, but the answer is the same either way.
    if (m.by_email(text("email")) != nullptr) m.reset_codes[text("email")] = m.code();
    return action("reset_requested");
  }
  if (path == "/api/account/native/resend-confirmation") {
    if (FakeAccount* a = m.by_email(text("email")); a != nullptr && !a->confirmed) {
      m.confirmation_codes[a->email] = m.code();
    }
    return action("confirmation_resend_submitted");
  }
  if (path == "/api/account/native/reset-password") {
    for (auto& [email, expected] : m.reset_codes) {
      if (expected != text("reset_code")) continue;
      // Done before the erase, while `email` still refers to a live entry.
      if (FakeAccount* a = m.by_email(email)) a->password = text("next_password");
      m.reset_codes.erase(email);
      return action("password_changed");
    }
    return rejected(400, "reset_code_invalid", "That code is not valid.");
  }
  if (path == "/api/account/native/callsign-availability") {
    const std::string callsign = text("callsign");
    if (!valid_callsign(callsign)) return rejected(400, "callsign_invalid", "That callsign is not allowed.");
    const bool available = !m.callsign_taken(callsign);
    Json suggestions = Json::array();
    if (!available) {
      for (int n = 1; n <= 3 && suggestions.size() < 3; ++n) {
        // Cutting to 14 characters leaves room for "_" and one digit within the limit of 16:
        // "abcdefghijklmnop" gives "abcdefghijklmn_1". Taken names are skipped, so the list may
        // hold fewer than three.
        std::string s = callsign.substr(0, 14) + "_" + std::to_string(n);
        if (!m.callsign_taken(s)) suggestions.push_back(s);
      }
    }
    return json_answer(200, Json{{"schema_version", 1},
                                 {"state", "callsign_availability"},
                                 {"callsign", callsign},
                                 {"available", available},
                                 {"suggestions", suggestions}});
  }

  // Everything below needs a signed-in session.
  auto who = m.bearer(r);
  // An unknown token, a malformed header and a revoked session all end here with the same answer.
  if (!who) return rejected(401, "access_token_invalid", "Sign in again.");
  FakeAccount& a = m.accounts.at(who->first);
  if (path == "/api/account/native/profile" && r.method == "GET") return json_answer(200, m.profile(a));
  if (path == "/api/account/native/profile") {
    // Only the fields present in the request change; the others keep their values.
    if (body.contains("avatar_preset_id")) a.avatar_preset_id = text("avatar_preset_id");
    if (body.contains("public_presence_opt_in")) a.public_presence_opt_in = body["public_presence_opt_in"].get<bool>();
    if (body.contains("public_leaderboard_opt_in"))
      a.public_leaderboard_opt_in = body["public_leaderboard_opt_in"].get<bool>();
    return json_answer(200, Json{{"schema_version", 1}, {"state", "profile_updated"}, {"profile", m.profile(a)}});
  }
  if (path == "/api/account/native/sessions") {
    Json list = Json::array();
    for (std::size_t i = 0; i < m.families.size(); ++i) {
      const auto& f = m.families[i];
      if (f.account != a.id || f.revoked) continue;
      Json entry{{"handle", f.handle}};
      entry["label"] = f.label.empty() ? Json(nullptr) : Json(f.label);
      entry["client_version"] = f.client_version;
      entry["created_at"] = "2030-01-01T00:00:00Z";
      entry["last_used_at"] = "2030-01-01T00:05:00Z";
      // Compares family indices, so a session is still marked current after its tokens have been
      // refreshed.
      entry["current"] = i == who->second;
      list.push_back(entry);
    }
    return json_answer(200, Json{{"schema_version", 1}, {"sessions", list}});
  }
  // Placed after the profile and session list, which need only a token. Branches below this line
  // also require `current_password` in the body.
  if (text("current_password") != a.password) return rejected(403, "password_incorrect", "The password is wrong.");
  if (path == "/api/account/native/deletion-proof") {
    return json_answer(200, Json{{"schema_version", 1},
                                 {"state", "deletion_proof_created"},
                                 {"proof", fmt::format("proof-{:016x}{:016x}", m.random(), m.random())},
                                 {"expires_at", "2030-01-01T01:00:00Z"}});
  }
  if (path == "/api/account/native/change-password") {
    a.password = text("next_password");
    return action("password_changed");
  }
  if (path == "/api/account/native/change-callsign") {
    const std::string next = text("next_callsign");
    if (!valid_callsign(next)) return rejected(400, "callsign_invalid", "That callsign is not allowed.");
    // The account's own callsign counts as taken, so asking for the name it already has gives 409.
    if (m.callsign_taken(next)) return rejected(409, "callsign_unavailable", "That callsign is taken.");
    a.callsign = next;
    std::string access_token = m.token("access");
    // The extra token belongs to the same family, so revoking that session ends it too.
    m.access[access_token] = *who;
    return json_answer(200, Json{{"schema_version", 1},
                                 {"state", "callsign_changed"},
                                 {"profile", m.profile(a)},
                                 {"access_token", access_token},
                                 {"access_token_expires_at", "2030-01-01T00:15:00Z"}});
  }
  if (path == "/api/account/native/sessions/revoke") {
    const std::string target = text("target");
    bool found = false;
    for (auto& f : m.families) {
      // "all" includes the session making the request, whose next call is then refused by the
      // bearer check.
      if (f.account == a.id && (target == "all" || f.handle == target)) {
        f.revoked = true;
        found = true;
      }
    }
    if (!found) return rejected(404, "session_not_found", "No such session.");
    return action("sessions_revoked");
  }
  if (path == "/api/account/native/change-email/request") {
    // The code is filed under the new address, where `confirmation_code()` finds it. The pending
    // entry links that address back to the account when the code is confirmed.
    m.confirmation_codes[text("next_email")] = m.code();
    m.pending_email[text("next_email")] = a.id;
    return json_answer(200, Json{{"schema_version", 1},
                                 {"state", "email_change_pending"},
                                 {"requires_current_approval", false},
                                 {"requires_new_confirmation", true},
                                 {"expires_at", "2030-01-02T00:00:00Z"}});
  }
  // Catches a path that was added to the route table without a branch here.
  return rejected(404, "not_found", "No such endpoint.");
}

}  // namespace tavu::peers
