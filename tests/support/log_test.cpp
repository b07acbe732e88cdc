#include "support/log.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tavu::support {
namespace {

TEST(LogLine, HeadAndEscapedWords) {
  EXPECT_EQ(format_log_line("client_network_connect", {{"addr", "127.0.0.1:5000"}, {"server_name", "localhost"}}),
            "client_network_connect addr=127.0.0.1:5000 server_name=localhost");
  EXPECT_EQ(format_log_line("", {{"bundle_source", "environment"}}), "bundle_source=environment");
  // A server-supplied value cannot start a second record.
  EXPECT_EQ(format_log_line("chat", {{"text", "hi\nclient_auth_status access_token_present=true"}}),
            "chat text=hi\\nclient_auth_status access_token_present=true");
  EXPECT_EQ(log_word("device", "pad\r"), "device=pad\\r");
}

TEST(LogLine, WritesOneTerminatedLine) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  write_line(stream, "status=ok");
  write_line(stream, "");
  std::rewind(stream);
  char buffer[64] = {};
  const auto size = std::fread(buffer, 1, sizeof buffer, stream);
  std::fclose(stream);
  EXPECT_EQ(std::string(buffer, size), "status=ok\n\n");
}

}  // namespace
}  // namespace tavu::support
