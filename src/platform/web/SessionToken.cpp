/*
 * Reads and writes one string through the page's session functions under a fixed key; a null or
 * undefined answer loads as an empty string.
 */
#include "platform/web/SessionToken.hpp"

#include "platform/web/Browser.hpp"

namespace quorlani::web {

namespace {
constexpr const char* kTokenKey = "quorlani.token";
}

std::string SessionStorageToken::Load() {
  emscripten::val v = Browser("session").call<emscripten::val>("get", std::string(kTokenKey));
  if (v.isNull() || v.isUndefined()) return {};
  return v.as<std::string>();
}

void SessionStorageToken::Store(const std::string& token) {
  Browser("session").call<bool>("set", std::string(kTokenKey), token);
}

}  // namespace quorlani::web
