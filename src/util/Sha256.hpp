#pragma once
// SHA-256 (FIPS 180-4) over bytes, for the draw's commitment and its number stream. Small and
// dependency-free so that the browser build has the same code as the native one.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorlani {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  Sha256& Update(std::string_view bytes);
  // Ends the message; the object is spent afterwards.
  Digest Finish();

  static Digest Of(std::string_view bytes);
  // Lower-case hexadecimal, 64 characters.
  static std::string Hex(const Digest& d);
  static std::string HexOf(std::string_view bytes) { return Hex(Of(bytes)); }

 private:
  void Block(const std::uint8_t* p);
  std::array<std::uint32_t, 8> h_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes so far
};

}  // namespace quorlani
