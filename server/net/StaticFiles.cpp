#include "net/StaticFiles.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quorlani::net {

namespace fs = std::filesystem;

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes; false on a malformed escape.
bool decodePath(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (i + 2 >= in.size()) return false;
    int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

bool within(const fs::path& root, const fs::path& p) {
  auto r = root.begin(), q = p.begin();
  for (; r != root.end(); ++r, ++q)
    if (q == p.end() || *r != *q) return false;
  return true;
}

}  // namespace

StaticFiles::StaticFiles(const std::string& root) {
  std::error_code ec;
  if (root.empty() || !fs::is_directory(root, ec)) return;
  root_ = fs::canonical(root, ec);
  if (ec) root_.clear();
}

Resolved StaticFiles::resolve(std::string_view target) const {
  Resolved r;
  if (root_.empty()) return r;
  if (auto q = target.find_first_of("?#"); q != std::string_view::npos) target = target.substr(0, q);
  std::string path;
  if (target.empty() || target.front() != '/' || !decodePath(target, path)) {
    r.status = Resolved::Status::BadRequest;
    return r;
  }
  // No NUL, no backslash, no ".." or "." segment: the request names a file below the root or nothing.
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) {
    r.status = Resolved::Status::BadRequest;
    return r;
  }
  std::size_t start = 1;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    auto segment = std::string_view(path).substr(start, end - start);
    if (segment == ".." || segment == ".") {
      r.status = Resolved::Status::BadRequest;
      return r;
    }
    start = end + 1;
  }
  fs::path file = root_ / fs::path(path.substr(1));
  std::error_code ec;
  if (path.back() == '/' || fs::is_directory(file, ec)) file /= "index.html";
  // Symbolic links may point anywhere: follow them, then insist on staying below the root.
  fs::path real = fs::canonical(file, ec);
  if (ec || !within(root_, real) || !fs::is_regular_file(real, ec)) return r;
  r.status = Resolved::Status::Ok;
  r.file = real;
  r.mime = mimeType(real.extension().string());
  return r;
}

std::string_view mimeType(std::string_view ext) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".opus", "audio/ogg"},
      {".ogg", "audio/ogg"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
  }};
  std::string lower(ext);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : kTypes)
    if (e == lower) return type;
  return "application/octet-stream";
}

std::string placeholderPage() {
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<link rel=\"icon\" href=\"data:,\"><title>Quorlani</title></head>\n"
         "<body style=\"font-family: sans-serif; margin: 2em\">\n"
         "<h1>Quorlani</h1>\n"
         "<p>The room service is running, but the game client is not built yet.</p>\n"
         "<p>Build it with <code>scripts/build.sh</code>, then start the service with "
         "<code>--static build/web/client</code> (or use <code>scripts/start.sh</code>).</p>\n"
         "</body></html>\n";
}

}  // namespace quorlani::net
