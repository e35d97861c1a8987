// How the client's files are answered: encodings, validators, ranges and cache lifetimes, on a
// small folder made for each test.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "net/StaticFiles.hpp"

namespace quorlani::net {
namespace {

namespace fs = std::filesystem;

// Asks StaticFiles for files in a folder built afresh for each test and checks the reply's status,
// headers, offset and length. The fixture's get() resolves the target to a file first and then has
// the reply made from that and the request's headers. A reply names the file and the part to send,
// so no body is read here. header() gives an empty string for a header that is not there, which is
// how the tests check that one is absent.
std::string header(const FileReply& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return {};
}

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    base = fs::temp_directory_path() / ("quorlani-files-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base);
    fs::create_directories(base / "sounds");
    write("index.html", "<!doctype html>");
    // The copies differ in size (1000 bytes plain, 2 for br, 4 for gzip), so a reply's length
    // alone tells which one was chosen.
    write("quorlani.0123456789abcdef.wasm", std::string(1000, 'w'));
    write("quorlani.0123456789abcdef.wasm.br", "BR");
    write("quorlani.0123456789abcdef.wasm.gz", "GZIP");
    // Has a gzip copy but no br one, so a browser that takes both must be given gzip.
    write("style.fedcba9876543210.css", "body{}");
    write("style.fedcba9876543210.css.gz", "gz");
    write("sounds/1.00112233445566aa.opus", "0123456789");
  }
  void TearDown() override { fs::remove_all(base); }
  // The stream is a temporary that closes at the end of the statement, so the bytes are written
  // out before the next get().
  void write(const std::string& name, const std::string& text) { std::ofstream(base / name, std::ios::binary) << text; }
  // Makes a new StaticFiles on each call, so tags that agree between two calls do not rest on one
  // object's memory. The check is an EXPECT because an ASSERT cannot be used in a function that
  // returns a value.
  FileReply get(std::string_view target, FileRequest req = {}) {
    StaticFiles files(base.string());
    auto r = files.resolve(target);
    EXPECT_EQ(r.status, Resolved::Status::Ok) << target;
    return files.reply(r, req);
  }
  fs::path base;
};

TEST_F(Folder, SendsTheBestPrecompressedCopyTheBrowserAccepts) {
  struct Case {
    const char* target;
    const char* accept;
    const char* encoding;  // empty: the file itself
    std::uint64_t length;
  };
  // A q of 0 refuses an encoding, also when written 0.000, so "br;q=0, gzip;q=0.5" falls to gzip.
  // With "*" everything is accepted and br wins. index.html has no compressed copy and goes out as
  // its own 15 bytes whatever is accepted.
  const Case cases[] = {
      {"/quorlani.0123456789abcdef.wasm", "gzip, deflate, br", "br", 2},
      {"/quorlani.0123456789abcdef.wasm", "gzip", "gzip", 4},
      {"/quorlani.0123456789abcdef.wasm", "br;q=0, gzip;q=0.5", "gzip", 4},
      {"/quorlani.0123456789abcdef.wasm", "*", "br", 2},
      {"/quorlani.0123456789abcdef.wasm", "identity", "", 1000},
      {"/quorlani.0123456789abcdef.wasm", "", "", 1000},
      {"/quorlani.0123456789abcdef.wasm", "gzip;q=0, br;q=0.000", "", 1000},
      {"/style.fedcba9876543210.css", "br, gzip", "gzip", 2},
      {"/index.html", "br, gzip", "", 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " / " + c.accept);
    FileRequest req;
    req.acceptEncoding = c.accept;
    auto r = get(c.target, req);
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(header(r, "Content-Encoding"), c.encoding);
    EXPECT_EQ(r.length, c.length);
    // The reply must name the compressed copy itself, not the plain file with another file's
    // length.
    EXPECT_EQ(fs::file_size(r.file), c.length);
  }
  // Caches keep one copy per encoding.
  EXPECT_EQ(header(get("/quorlani.0123456789abcdef.wasm"), "Vary"), "Accept-Encoding");
  EXPECT_EQ(header(get("/index.html"), "Vary"), "");
}

TEST_F(Folder, HashedNamesAreKeptAYearTheRestIsAskedAboutEachTime) {
  // 31536000 is 365 days in seconds. The name holds a hash, so changed content gets a new name and
  // the old copy never needs asking about.
  EXPECT_EQ(header(get("/quorlani.0123456789abcdef.wasm"), "Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(header(get("/sounds/1.00112233445566aa.opus"), "Cache-Control"), "public, max-age=31536000, immutable");
  // no-cache lets the browser keep the page but makes it ask before each use, which is how it
  // learns of new hashed names.
  EXPECT_EQ(header(get("/"), "Cache-Control"), "no-cache");
  EXPECT_TRUE(isContentHashed("a.0123456789abcdef.js"));
  // Only fifteen digits; the rule wants sixteen, in lower case, with a name before them.
  EXPECT_FALSE(isContentHashed("a.0123456789abcde.js"));
  EXPECT_FALSE(isContentHashed("a.0123456789ABCDEF.js"));
  EXPECT_FALSE(isContentHashed("0123456789abcdef.js"));
  EXPECT_FALSE(isContentHashed("sw.js"));
}

TEST_F(Folder, AStrongETagPerEncodingAndNotModifiedForTheCopyTheBrowserHas) {
  FileRequest br;
  br.acceptEncoding = "br";
  auto first = get("/quorlani.0123456789abcdef.wasm", br);
  const auto tag = header(first, "ETag");
  ASSERT_FALSE(tag.empty());
  EXPECT_EQ(tag.front(), '"');  // strong: no W/
  // A strong tag stands for exact bytes, so the plain file and its br copy may not share one.
  EXPECT_NE(tag, header(get("/quorlani.0123456789abcdef.wasm"), "ETag"));
  EXPECT_EQ(tag, header(get("/quorlani.0123456789abcdef.wasm", br), "ETag"));  // the same on every ask

  FileRequest again = br;
  again.ifNoneMatch = tag;
  auto r = get("/quorlani.0123456789abcdef.wasm", again);
  EXPECT_EQ(r.status, 304u);
  EXPECT_FALSE(r.hasBody());
  EXPECT_EQ(header(r, "ETag"), tag);
  // The header may list several tags, and its comparison ignores the W/ mark, so the second entry
  // still matches.
  const std::string several = "\"other\", W/" + tag;
  again.ifNoneMatch = several;
  EXPECT_EQ(get("/quorlani.0123456789abcdef.wasm", again).status, 304u);
  again.ifNoneMatch = "\"other\"";
  EXPECT_EQ(get("/quorlani.0123456789abcdef.wasm", again).status, 200u);
  // The gzip copy's tag is not the brotli copy's.
  FileRequest gz;
  gz.acceptEncoding = "gzip";
  gz.ifNoneMatch = tag;
  EXPECT_EQ(get("/quorlani.0123456789abcdef.wasm", gz).status, 200u);

  // Changed bytes, changed tag.
  auto page = header(get("/index.html"), "ETag");
  write("index.html", "<!doctype html><p>new");
  EXPECT_NE(header(get("/index.html"), "ETag"), page);
}

TEST_F(Folder, ByteRangesOfTheFileItself) {
  struct Case {
    const char* range;
    unsigned status;
    std::uint64_t offset, length;
    const char* contentRange;
  };
  // The file has ten bytes, 0 to 9. "-3" means the last three: offset 10-3=7. An end past the file
  // is cut back, so 8-100 gives two bytes, while a start at 10 has nothing to give and is a 416.
  // Forms that are not understood or run backwards are ignored, and the whole file is sent.
  const Case cases[] = {
      {"bytes=0-3", 206, 0, 4, "bytes 0-3/10"},
      {"bytes=4-", 206, 4, 6, "bytes 4-9/10"},
      {"bytes=-3", 206, 7, 3, "bytes 7-9/10"},
      {"bytes=8-100", 206, 8, 2, "bytes 8-9/10"},
      {"bytes=10-", 416, 0, 0, "bytes */10"},
      {"bytes=0-1,4-5", 200, 0, 10, ""},  // several: the whole file
      {"items=0-1", 200, 0, 10, ""},
      {"bytes=5-2", 200, 0, 10, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    FileRequest req;
    req.range = c.range;
    auto r = get("/sounds/1.00112233445566aa.opus", req);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.offset, c.offset);
    EXPECT_EQ(r.length, c.length);
    EXPECT_EQ(header(r, "Content-Range"), c.contentRange);
    EXPECT_EQ(header(r, "Accept-Ranges"), "bytes");
  }
  // A range of a file that changed since (If-Range) is the whole new file.
  FileRequest req;
  req.range = "bytes=0-3";
  req.ifRange = "\"stale\"";
  EXPECT_EQ(get("/sounds/1.00112233445566aa.opus", req).status, 200u);
  const std::string current = header(get("/sounds/1.00112233445566aa.opus"), "ETag");
  req.ifRange = current;
  EXPECT_EQ(get("/sounds/1.00112233445566aa.opus", req).status, 206u);
  // A range asks for the file's bytes, never a compressed copy's.
  req = {};
  req.range = "bytes=0-1";
  req.acceptEncoding = "br";
  // The br copy is also two bytes long, so the length could not tell them apart; the missing
  // Content-Encoding does.
  auto r = get("/quorlani.0123456789abcdef.wasm", req);
  EXPECT_EQ(r.status, 206u);
  EXPECT_EQ(header(r, "Content-Encoding"), "");
}

TEST_F(Folder, NothingOutsideTheFolder) {
  StaticFiles files(base.string());
  // /./index.html would lead to a file that exists, yet it is refused: the form of the path
  // decides, not what is there.
  for (const char* target : {"/../x", "/%2e%2e/x", "/sounds/..%2f..%2fx", "/a\\..\\x", "/%00", "/./index.html", "/%zz"})
    EXPECT_EQ(files.resolve(target).status, Resolved::Status::BadRequest) << target;
  // The path is well formed, so the answer is NotFound rather than BadRequest; it is where the
  // link leads that rules it out.
  fs::create_symlink("/etc/hostname", base / "out");
  EXPECT_EQ(files.resolve("/out").status, Resolved::Status::NotFound);
}

}  // namespace
}  // namespace quorlani::net
