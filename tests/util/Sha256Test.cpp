// The hash behind the checkable draw, against the published FIPS 180 examples and at the lengths
// where the padding spills into a second block.
#include <gtest/gtest.h>

#include <string>

#include "util/Sha256.hpp"

namespace quorlani {
namespace {

// Padding adds one byte and an eight-byte length, and the total must fill blocks of 64. So 55
// bytes just fit (55 + 1 + 8 = 64), 56 spill into a second block, and 64 fill one block and leave
// the next for padding alone.
TEST(Sha256, KnownDigests) {
  struct Row {
    std::string message;
    const char* digest;
  };
  const Row rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const Row& r : rows) {
    // The size labels the case, because one message is a million characters long.
    SCOPED_TRACE(r.message.size());
    EXPECT_EQ(Sha256::HexOf(r.message), r.digest);
  }
}

TEST(Sha256, PiecesHashLikeTheWhole) {
  const std::string whole = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopq";
  // The text has 80 bytes. Cuts at 0 and 80 make one piece empty, 64 ends the first piece on a
  // block boundary, and after 55 the second piece must supply 9 bytes to complete the block before
  // its last 16 are kept for Finish().
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{55}, std::size_t{64}, whole.size()}) {
    SCOPED_TRACE(cut);
    Sha256 h;
    h.Update(whole.substr(0, cut)).Update(whole.substr(cut));
    EXPECT_EQ(Sha256::Hex(h.Finish()), Sha256::HexOf(whole));
  }
}

}  // namespace
}  // namespace quorlani
