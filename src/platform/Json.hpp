#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorlani {

// JSON objects keep their members in insertion order, so written files read as declared.
using Json = nlohmann::ordered_json;

// Parses without throwing; nullopt for malformed text. A leading UTF-8 byte-order mark is accepted.
std::optional<Json> ParseJson(std::string_view text);
// Compact text: no whitespace, no line breaks; invalid UTF-8 in strings is replaced, never thrown.
std::string WriteJson(const Json& value);

}  // namespace quorlani
