// The fake account service over HTTPS with the client's test transport
// pointing at it, for the sign-in and worker tests.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "client/account/account_api.h"
#include "support/http/http_client.h"
#include "tests/peers/fake_account_service.h"

namespace tavu::account::testing {

// Starts one fake service per test and deletes it, with its certificate file, afterwards. Derived
// fixtures must call this SetUp before they use fake_ or transport_.
class FakeServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::http_global_init();
    auto started = peers::FakeAccountService::start();
    ASSERT_TRUE(started) << started.error();
    fake_ = std::move(*started);
    static int counter = 0;
    // The process id separates test processes running at once, and the counter separates tests
    // within one process.
    ca_file_ = std::filesystem::temp_directory_path() /
               ("tavu_signin_ca_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".pem");
    // The unnamed stream closes at the end of this statement, so the whole certificate is on disk
    // before a client opens the file.
    std::ofstream(ca_file_) << fake_->web().ca_pem();
    auto transport = std::make_shared<AccountTestTransport>();
    transport->hooks.ca_file = ca_file_.string();
    // Leads connections meant for the fake's host at port 443 to the port its HTTPS server really
    // has.
    transport->hooks.connect_to = {{fake_->host() + ":443", fake_->web().https_port()}};
    transport_ = transport;
    fake_->add_account({.email = "pilot@example.test", .password = "correct horse", .callsign = "Ace"});
  }
  void TearDown() override {
    fake_.reset();
    std::filesystem::remove(ca_file_);
  }

  AccountApiClient client() const {
    auto built = new_account_api_client(fake_->https_base_url(), "0.3.2", "10", std::string("TAVU linux"));
    EXPECT_TRUE(built);
    // Without this transport the client would know neither the test certificate nor the real port.
    built->test_transport = transport_;
    return *built;
  }

  std::unique_ptr<peers::FakeAccountService> fake_;
  std::filesystem::path ca_file_;
  std::shared_ptr<const AccountTestTransport> transport_;
};

}  // namespace tavu::account::testing
