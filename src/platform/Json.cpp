/*
 * Wraps the JSON library so that malformed input and invalid UTF-8 don't surface as exceptions.
 */
#include "platform/Json.hpp"

namespace quorlani {

std::optional<Json> ParseJson(std::string_view text) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF)
    text.remove_prefix(3);
  // With exceptions turned off by the last argument, a failed parse yields a discarded value.
  Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::string WriteJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace quorlani
