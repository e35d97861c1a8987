#pragma once
// Maps request targets to files under the client folder, never outside it, and decides how each
// is sent: the best precompressed copy the browser accepts (name.br, name.gz beside the file), a
// strong ETag with 304 for a copy the browser has, a byte range, and how long it may be cached
// (content-hashed names for a year, the rest revalidated each time).

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorlani::net {

struct Resolved {
  enum class Status { Ok, NotFound, BadRequest } status = Status::NotFound;
  std::filesystem::path file;
  std::string_view mime;
};

// What of the request decides the reply (empty: the header was not sent).
struct FileRequest {
  bool head = false;
  std::string_view acceptEncoding;
  std::string_view ifNoneMatch;
  std::string_view range;
  std::string_view ifRange;
};

// How to answer: `status` 200, 206, 304 or 416; for 200 and 206 the bytes [offset, offset + length)
// of `file` (the chosen copy) are the body. `headers` go on the response as they are.
struct FileReply {
  unsigned status = 200;
  std::filesystem::path file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  bool hasBody() const { return status == 200 || status == 206; }
};

class StaticFiles {
 public:
  explicit StaticFiles(const std::string& root);
  bool available() const { return !root_.empty(); }
  const std::filesystem::path& root() const { return root_; }
  // `target` is the request target, with its query string if any.
  Resolved resolve(std::string_view target) const;
  // The answer for a resolved file. Safe to call from several threads.
  FileReply reply(const Resolved& resolved, const FileRequest& request) const;

 private:
  // A strong validator for the file's bytes; computed once per version of the file.
  std::string etagOf(const std::filesystem::path& file, std::uint64_t size) const;

  std::filesystem::path root_;  // canonical; empty when the folder does not exist
  struct Tag {
    std::uint64_t size;
    std::filesystem::file_time_type mtime;
    std::string etag;
  };
  mutable std::mutex tagsMutex_;
  mutable std::map<std::filesystem::path, Tag> tags_;
};

std::string_view mimeType(std::string_view extension);
// Whether a file name carries its content's hash (name.0123456789abcdef.ext): such a file never changes.
bool isContentHashed(std::string_view fileName);
// The preferred coding among "br" and "gzip" that `acceptEncoding` allows (q > 0), in that order
// of preference, limited to those `available`; empty for none.
std::string_view chooseEncoding(std::string_view acceptEncoding, bool brAvailable, bool gzipAvailable);
// A single byte range of a file of `size` bytes: {offset, length}; nullopt-like {size, 0} when it
// cannot be satisfied. `ok` is false for a header this server ignores (several ranges, other units).
struct ByteRange {
  bool ok = false;
  bool satisfiable = false;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};
ByteRange parseRange(std::string_view header, std::uint64_t size);
// The page served when the client has not been built.
std::string placeholderPage();

}  // namespace quorlani::net
