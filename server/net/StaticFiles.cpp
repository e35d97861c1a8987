/*
 * Turns a request target into a file on disk, then into a status, headers and the span of bytes to
 * send. A request goes through resolve first, which decodes and checks the target and follows
 * links; its result, when the status is Ok, goes to reply. There the file's tag, its compressed
 * copies and the request headers are weighed together by the small header parsers above. The root
 * folder is fixed by the constructor, so the one thing that changes between calls is the tag
 * cache, which etagOf guards with a mutex.
 */
#include "net/StaticFiles.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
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
    // Both digits must be there: in "%41" i + 2 is 2 and the size 3, which passes, while "%4" has
    // size 2 and fails.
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

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has. The
  // unsigned char parameters keep std::tolower within the range it is defined for.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Calls `each` with every comma-separated item of a header value, trimmed.
template <class Fn>
void forEachItem(std::string_view value, Fn&& each) {
  while (!value.empty()) {
    auto comma = value.find(',');
    // With no comma left, npos makes substr take the rest, and the loop ends after that item.
    // Empty items, as in "a,,b", are skipped.
    auto item = trim(value.substr(0, comma));
    if (!item.empty()) each(item);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

bool parseNumber(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be digits: "12x" stops early and fails, and a number beyond 64 bits fails
  // through ec. No sign is accepted for an unsigned type.
  return ec == std::errc() && end == s.data() + s.size();
}

// If-None-Match: weak comparison, as the header asks.
bool noneMatchHits(std::string_view header, std::string_view etag) {
  bool hit = false;
  forEachItem(header, [&](std::string_view tag) {
    if (tag == "*") hit = true;
    if (tag.rfind("W/", 0) == 0) tag.remove_prefix(2);
    if (tag == etag) hit = true;
  });
  return hit;
}

bool isRegular(const fs::path& p) {
  // The error_code overload turns a missing file or an unreadable folder into false instead of an
  // exception.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

// Refusals are kept apart from acceptances so that an explicit q=0 wins over "*" wherever it
// stands in the list. With both copies on disk, "*, br;q=0" gives gzip: any is set, but so is
// brRefused. Weights above zero are not ranked, so "br;q=0.1, gzip" still gives br.
std::string_view chooseEncoding(std::string_view acceptEncoding, bool brAvailable, bool gzipAvailable) {
  bool br = false, gzip = false, brRefused = false, gzipRefused = false, any = false;
  forEachItem(acceptEncoding, [&](std::string_view item) {
    auto semi = item.find(';');
    auto coding = trim(item.substr(0, semi));
    bool refused = false;
    if (semi != std::string_view::npos) {
      auto params = item.substr(semi + 1);
      // "q=0", "q=0.0", "q=0.000": refused; any other weight is accepted.
      auto q = params.find("q=");
      if (q != std::string_view::npos) {
        auto w = trim(params.substr(q + 2));
        w = w.substr(0, w.find(';'));
        refused = !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c == '0' || c == '.'; });
      }
    }
    if (equalsNoCase(coding, "br")) (refused ? brRefused : br) = true;
    else if (equalsNoCase(coding, "gzip") || equalsNoCase(coding, "x-gzip")) (refused ? gzipRefused : gzip) = true;
    else if (coding == "*" && !refused) any = true;
  });
  if (brAvailable && !brRefused && (br || any)) return "br";
  if (gzipAvailable && !gzipRefused && (gzip || any)) return "gzip";
  return {};
}

// Three outcomes: ok false means the header is ignored, ok without satisfiable leads to 416, and
// both set give a span inside the file. For a size of 1000, "bytes=-200" gives offset 800 and
// length 200, and "bytes=900-2000" is cut at 999, giving offset 900 and length 100.
ByteRange parseRange(std::string_view header, std::uint64_t size) {
  ByteRange r;
  header = trim(header);
  if (header.rfind("bytes=", 0) != 0) return r;
  auto spec = trim(header.substr(6));
  if (spec.find(',') != std::string_view::npos) return r;  // several ranges: the whole file instead
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return r;
  auto first = trim(spec.substr(0, dash)), last = trim(spec.substr(dash + 1));
  std::uint64_t a = 0, b = 0;
  if (first.empty()) {  // the last b bytes
    if (!parseNumber(last, b)) return r;
    r.ok = true;
    if (b == 0 || size == 0) return r;
    r.satisfiable = true;
    r.length = std::min(b, size);
    r.offset = size - r.length;
    return r;
  }
  if (!parseNumber(first, a)) return r;
  if (!last.empty() && (!parseNumber(last, b) || b < a)) return r;
  r.ok = true;
  // This also catches an empty file, so size - 1 below cannot wrap around.
  if (a >= size) return r;
  const std::uint64_t end = last.empty() ? size - 1 : std::min(b, size - 1);
  r.satisfiable = true;
  r.offset = a;
  r.length = end - a + 1;
  return r;
}

bool isContentHashed(std::string_view name) {
  // name.<16 hex digits>.ext
  auto dot = name.rfind('.');
  // Position 17 is the least that leaves room for a dot and 16 digits before the last dot; without
  // this test the subtractions below would wrap. In "app.0123456789abcdef.js" the last dot is at
  // 20, the digits start at 4 and the other dot is at 3.
  if (dot == std::string_view::npos || dot < 17) return false;
  auto hash = name.substr(dot - 16, 16);
  if (name[dot - 17] != '.') return false;
  return std::all_of(hash.begin(), hash.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string StaticFiles::etagOf(const fs::path& file, std::uint64_t size) const {
  std::error_code ec;
  const auto mtime = fs::last_write_time(file, ec);
  {
    // The lock covers the lookup and later the store, not the reading between them, so a large
    // file does not hold up other threads. Two threads may therefore hash the same file at once,
    // and the later store replaces the earlier.
    std::lock_guard lock(tagsMutex_);
    auto it = tags_.find(file);
    if (it != tags_.end() && it->second.size == size && it->second.mtime == mtime) return it->second.etag;
  }
  // FNV-1a over the bytes: the same file gives the same tag on every start and every build.
  std::uint64_t h = 0xcbf29ce484222325ull;
  std::ifstream in(file, std::ios::binary);
  std::array<char, 64 * 1024> buf;
  while (in) {
    in.read(buf.data(), buf.size());
    // The last read is usually short, so gcount, not the buffer size, bounds the bytes that are
    // hashed.
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      h ^= static_cast<unsigned char>(buf[static_cast<std::size_t>(i)]);
      h *= 0x100000001b3ull;
    }
  }
  char hex[17];
  // Fills from the right, lowest four bits first, so small values keep their leading zeros and the
  // tag has a fixed 16 digits.
  for (int i = 15; i >= 0; --i, h >>= 4) hex[i] = "0123456789abcdef"[h & 15];
  hex[16] = '\0';
  std::string etag = std::string("\"") + hex + "-" + std::to_string(size) + "\"";
  std::lock_guard lock(tagsMutex_);
  tags_[file] = Tag{size, mtime, etag};
  return etag;
}

FileReply StaticFiles::reply(const Resolved& resolved, const FileRequest& req) const {
  FileReply out;
  std::error_code ec;
  const std::uint64_t size = fs::file_size(resolved.file, ec);
  if (ec) {
    out.status = 404;
    return out;
  }
  const auto name = resolved.file.filename().string();
  fs::path br = resolved.file, gz = resolved.file;
  br += ".br";
  gz += ".gz";
  const bool hasBr = isRegular(br), hasGz = isRegular(gz);
  const std::string identityTag = etagOf(resolved.file, size);

  auto& h = out.headers;
  h.emplace_back("Content-Type", std::string(resolved.mime));
  h.emplace_back("X-Content-Type-Options", "nosniff");
  // A hashed name is a new name for new bytes; everything else is asked about each time, cheaply (304).
  h.emplace_back("Cache-Control", isContentHashed(name) ? "public, max-age=31536000, immutable" : "no-cache");
  // Sent even when the plain file is chosen, so that a shared cache keeps the answers for
  // different Accept-Encoding values apart.
  if (hasBr || hasGz) h.emplace_back("Vary", "Accept-Encoding");

  // A range applies to the file's own bytes; If-Range asks for it only while the file is unchanged.
  ByteRange range;
  // If-Range must equal the plain file's tag exactly. A date, a weak tag or the tag of a
  // compressed copy does not match, and the whole file is sent.
  if (!req.range.empty() && (req.ifRange.empty() || trim(req.ifRange) == identityTag))
    range = parseRange(req.range, size);

  // Range offsets count bytes of the plain file, so a valid range rules out a compressed copy.
  std::string_view coding = range.ok ? std::string_view{} : chooseEncoding(req.acceptEncoding, hasBr, hasGz);
  std::string etag = identityTag;
  out.file = resolved.file;
  out.length = size;
  if (!coding.empty()) {
    const bool isBr = coding == "br";
    out.file = isBr ? br : gz;
    out.length = fs::file_size(out.file, ec);
    // The copy may have gone since isRegular saw it; fall back to the plain file, with its own tag
    // and no Content-Encoding.
    if (ec) {
      out.file = resolved.file;
      out.length = size;
      coding = {};
    } else {
      // Goes in before the closing quote, so a tag ending in -1000" becomes -1000-br". A strong
      // tag has to differ between copies whose bytes differ.
      etag.insert(etag.size() - 1, isBr ? "-br" : "-gz");
      h.emplace_back("Content-Encoding", std::string(coding));
    }
  }
  h.emplace_back("ETag", etag);
  h.emplace_back("Accept-Ranges", "bytes");

  // Tested before the range, so a browser that already holds this copy gets 304 even if it asked
  // for a part.
  if (!req.ifNoneMatch.empty() && noneMatchHits(req.ifNoneMatch, etag)) {
    out.status = 304;
    out.length = 0;
    return out;
  }
  if (range.ok) {
    if (!range.satisfiable) {
      out.status = 416;
      out.length = 0;
      h.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return out;
    }
    out.status = 206;
    out.offset = range.offset;
    out.length = range.length;
    // The last position is inclusive: offset 900 and length 100 of 1000 give "bytes 900-999/1000".
    // A satisfiable range has a length of at least 1.
    h.emplace_back("Content-Range", "bytes " + std::to_string(range.offset) + "-" +
                                        std::to_string(range.offset + range.length - 1) + "/" + std::to_string(size));
  }
  return out;
}

StaticFiles::StaticFiles(const std::string& root) {
  std::error_code ec;
  if (root.empty() || !fs::is_directory(root, ec)) return;
  // The root must be canonical because resolve compares it with canonical file paths. On failure
  // it stays empty, and resolve then answers NotFound.
  root_ = fs::canonical(root, ec);
  if (ec) root_.clear();
}

Resolved StaticFiles::resolve(std::string_view target) const {
  Resolved r;
  if (root_.empty()) return r;
  // The query is cut off before decoding, so an escaped %3F remains part of the file name.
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
  // Dropping the first slash keeps the right side relative; an absolute right side would replace
  // root_. A target starting with two slashes still leaves one, and the within check below turns
  // away what lies outside.
  fs::path file = root_ / fs::path(path.substr(1));
  std::error_code ec;
  if (path.back() == '/' || fs::is_directory(file, ec)) file /= "index.html";
  // Symbolic links may point anywhere: follow them, then insist on staying below the root.
  fs::path real = fs::canonical(file, ec);
  if (ec || !within(root_, real) || !fs::is_regular_file(real, ec)) return r;
  r.status = Resolved::Status::Ok;
  r.file = real;
  // The type follows the name of the link's target, not the requested name. The view stays valid
  // after the temporary string is gone because mimeType returns text with static lifetime.
  r.mime = mimeType(real.extension().string());
  return r;
}

std::string_view mimeType(std::string_view ext) {
  // Keys are lower case with the dot, to match the lowered extension. Keep the array size equal to
  // the number of rows: a larger one leaves empty pairs at the end, and a file without an
  // extension would match one and get an empty type.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 25> kTypes{{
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
      {".m4a", "audio/mp4"},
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
  // The page needs no other file; the empty data: icon keeps the browser from asking for a
  // favicon.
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
