/*
 * Pins SHA-256 and hex output to fixed text, from the empty input up to a million bytes.
 */
#include "support/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace tavu::support {
namespace {

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    const char* hex;
  };
  // The million bytes fill exactly 15625 blocks of 64, so the padding needs a block of its own.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) { EXPECT_EQ(sha256_hex(c.input), c.hex) << c.input.size(); }
  // Bytes after an embedded NUL are hashed too.
  EXPECT_NE(sha256_hex(std::string("a\0b", 3)), sha256_hex("a"));
}

TEST(Hex, LowerCaseTwoDigitsPerByte) {
  // 0x0f must give "0f", not "f": leading zero digits are kept.
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(to_hex(bytes), "000fa0ff");
  EXPECT_EQ(to_hex(std::span<const std::uint8_t>{}), "");
}

}  // namespace
}  // namespace tavu::support
