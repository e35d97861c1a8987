#pragma once
// Maps request targets to files under the client folder, never outside it.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorlani::net {

struct Resolved {
  enum class Status { Ok, NotFound, BadRequest } status = Status::NotFound;
  std::filesystem::path file;
  std::string_view mime;
};

class StaticFiles {
 public:
  explicit StaticFiles(const std::string& root);
  bool available() const { return !root_.empty(); }
  const std::filesystem::path& root() const { return root_; }
  // `target` is the request target, with its query string if any.
  Resolved resolve(std::string_view target) const;

 private:
  std::filesystem::path root_;  // canonical; empty when the folder does not exist
};

std::string_view mimeType(std::string_view extension);
// The page served when the client has not been built.
std::string placeholderPage();

}  // namespace quorlani::net
