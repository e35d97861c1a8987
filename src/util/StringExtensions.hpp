#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorlani {

// "None" is an empty optional (or a null pointer).
struct StringExtensions {
  static bool IsNullOrEmpty(const std::string* value) { return !value || value->empty(); }
  static bool IsNullOrEmpty(const std::optional<std::string>& value) { return !value || value->empty(); }
  static bool IsNullOrEmpty(std::string_view value) { return value.empty(); }

  // True for none, the empty string, and a string made only of Unicode white space (UTF-8).
  static bool IsNullOrWhiteSpace(const std::string* value) { return !value || OnlyWhiteSpace(*value); }
  static bool IsNullOrWhiteSpace(const std::optional<std::string>& value) { return !value || OnlyWhiteSpace(*value); }
  static bool IsNullOrWhiteSpace(std::string_view value) { return OnlyWhiteSpace(value); }

  static bool IsWhiteSpace(char32_t c);

 private:
  static bool OnlyWhiteSpace(std::string_view s);
};

}  // namespace quorlani
