// The real `quorlani` program on an ephemeral loopback port, driven by WebSocket
// clients. Every wait has a deadline; nothing sleeps for a fixed time.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>  // before Asio: its C++20 coroutine header needs std::exchange
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "rooms/protocol/Wire.hpp"

namespace quorlani {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kWait = 5s;

// ---- the program

class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {QUORLANI_BINARY, "--port", "0"});
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    ::close(out[1]);
    fd_ = out[0];
    // The first line names the address; the port is what the system chose.
    const std::regex banner(R"(Quorlani is running: open http://127\.0\.0\.1:(\d+)/)");
    std::string text;
    const auto deadline = Clock::now() + 10s;
    std::smatch m;
    while (!std::regex_search(text, m, banner)) {
      if (!readSome(text, deadline)) throw std::runtime_error("no banner from quorlani: " + text);
    }
    port = static_cast<std::uint16_t>(std::stoi(m[1]));
    output = text;
  }

  ~ServerProcess() {
    if (pid_ > 0) stop();
    if (fd_ >= 0) ::close(fd_);
  }

  // SIGTERM, then the exit status (-1 when it had to be killed).
  int stop() {
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + 10s;
    int status = 0;
    while (Clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        readSome(output, Clock::now() + 100ms);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      readSome(output, Clock::now() + 20ms);
    }
    ::kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
  }

  std::uint16_t port = 0;
  std::string output;

 private:
  bool readSome(std::string& into, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[4096];
    const auto n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
};

// ---- a device

class Client {
 public:
  explicit Client(std::uint16_t port) : ws_(ioc_) {
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
    ws_.next_layer().connect(ep);
    ws_.handshake("127.0.0.1:" + std::to_string(port), std::string(wire::kWebSocketPath));
    ws_.text(true);
  }

  void sendText(const std::string& text) {
    beast::error_code ec;  // the service may have closed already: that shows when reading
    ws_.write(asio::buffer(text), ec);
  }
  void send(const wire::ClientMessage& m) { sendText(wire::encode(m)); }

  wire::Welcome hello(const std::string& name) {
    send(wire::Hello{wire::kProtocolVersion, name, "1", ""});
    auto w = expect<wire::Welcome>();
    if (!w) throw std::runtime_error("no welcome for " + name);
    return *w;
  }

  // The next event of type T that satisfies `match`, skipping others; none by the deadline.
  template <class T>
  std::optional<T> expect(std::function<bool(const T&)> match = {}, Clock::duration wait = kWait) {
    const auto deadline = Clock::now() + wait;
    while (auto m = next(deadline)) {
      if (const auto* x = std::get_if<T>(&*m); x && (!match || match(*x))) return *x;
    }
    return std::nullopt;
  }

  // Like expect, but an event already read past counts too.
  template <class T>
  std::optional<T> seenOrExpect(std::function<bool(const T&)> match) {
    for (const auto& m : seen_)
      if (const auto* x = std::get_if<T>(&m); x && match(*x)) return *x;
    return expect<T>(match);
  }

  std::optional<wire::ErrorCode> expectError(Clock::duration wait = kWait) {
    if (auto e = expect<wire::Error>({}, wait)) return e->code;
    return std::nullopt;
  }

  // Reads until the service closes the connection; its close code, or none by the deadline.
  std::optional<websocket::close_code> expectClosed(Clock::duration wait = kWait) {
    const auto deadline = Clock::now() + wait;
    while (!closed_ && next(deadline)) {
    }
    if (!closed_) return std::nullopt;
    return static_cast<websocket::close_code>(ws_.reason().code);
  }

  const std::vector<wire::ServerMessage>& seen() const { return seen_; }

 private:
  std::optional<wire::ServerMessage> next(Clock::time_point deadline) {
    while (queue_.empty() && !closed_) {
      if (!reading_) {
        reading_ = true;
        ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
          reading_ = false;
          if (ec) {
            closed_ = true;
            return;
          }
          auto frame = beast::buffers_to_string(buffer_.data());
          buffer_.consume(buffer_.size());
          auto decoded = wire::decodeServer(frame);
          EXPECT_TRUE(decoded.ok()) << frame;
          if (decoded.ok())
            for (auto& m : decoded.value()) queue_.push_back(std::move(m));
        });
      }
      const auto now = Clock::now();
      if (now >= deadline) return std::nullopt;
      ioc_.restart();
      ioc_.run_for(deadline - now);
    }
    if (queue_.empty()) return std::nullopt;
    auto m = std::move(queue_.front());
    queue_.erase(queue_.begin());
    seen_.push_back(m);
    return m;
  }

  asio::io_context ioc_;
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
  bool reading_ = false;
  bool closed_ = false;
  std::vector<wire::ServerMessage> queue_;
  std::vector<wire::ServerMessage> seen_;
};

struct HttpResult {
  unsigned status = 0;
  std::string contentType;
  std::string body;
};

HttpResult httpGet(std::uint16_t port, const std::string& target) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.expires_after(kWait);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::host, "127.0.0.1");
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res);
  return {res.result_int(), std::string(res[http::field::content_type]), res.body()};
}

wire::CreateRoom create(std::string name, int maxPlayers) {
  return wire::CreateRoom{std::move(name), maxPlayers, true, true, ""};
}

auto callNamed(const std::string& method) {
  return std::function<bool(const wire::CallEvent&)>([method](const wire::CallEvent& c) { return c.method == method; });
}

// ---- tests

TEST(Service, ThreeDevicesShareARoomAndTheHostRoleMoves) {
  ServerProcess server;
  Client a(server.port), b(server.port), c(server.port);
  a.hello("Asha");
  b.hello("Bala");
  c.hello("Chitra");

  a.send(create("04817263", 8));
  auto joinedA = a.expect<wire::Joined>();
  ASSERT_TRUE(joinedA);
  EXPECT_EQ(joinedA->room.host, joinedA->you);
  b.send(wire::JoinRoom{"04817263"});
  ASSERT_TRUE(b.expect<wire::Joined>());
  c.send(wire::JoinRoom{"04817263"});
  auto joinedC = c.expect<wire::Joined>();
  ASSERT_TRUE(joinedC);
  EXPECT_EQ(joinedC->players.size(), 3u);
  ASSERT_TRUE(a.expect<wire::PlayerEntered>([](const auto& e) { return e.player.name == "Chitra"; }));

  // Properties: only the named keys travel, to everyone.
  b.send(wire::SetProperties{{{"IsPlayerReady", true}}});
  for (Client* d : {&a, &b, &c}) {
    auto update = d->expect<wire::PropertiesUpdated>();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->number, 2);
    EXPECT_EQ(update->props, (wire::Properties{{"IsPlayerReady", true}}));
  }

  // Calls: the same order on every device, the sender included.
  a.send(wire::Call{"RandomNumber", "RpcRandomTicketNumberGenerator", 42});
  b.send(wire::Call{"TicketOverview", "TwoTicket", {}});
  c.send(wire::Call{"TicketOverview", "OneTicket", {}});
  std::vector<std::vector<std::string>> orders;
  for (Client* d : {&a, &b, &c}) {
    std::vector<std::string> order;
    for (int i = 0; i < 3; ++i) {
      auto call = d->expect<wire::CallEvent>();
      ASSERT_TRUE(call);
      order.push_back(call->method + "/" + std::to_string(call->sender));
    }
    orders.push_back(order);
  }
  EXPECT_EQ(orders[0], orders[1]);
  EXPECT_EQ(orders[0], orders[2]);

  // The host leaves: the service names the next one, and only it may draw numbers.
  a.send(wire::LeaveRoom{});
  ASSERT_TRUE(a.expect<wire::LeftRoom>());
  for (Client* d : {&b, &c}) {
    auto switched = d->expect<wire::HostSwitched>();
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched->host, 2);
  }
  c.send(wire::Call{"RandomNumber", "RpcRandomTicketNumberGenerator", 7});
  EXPECT_EQ(c.expectError(), wire::ErrorCode::NotHost);
  b.send(wire::Call{"RandomNumber", "RpcRandomTicketNumberGenerator", 8});
  auto drawn = c.expect<wire::CallEvent>();
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->sender, 2);
  EXPECT_EQ(drawn->arg, wire::CallArg(8));

  auto metrics = httpGet(server.port, "/metrics");
  EXPECT_EQ(metrics.status, 200u);
  EXPECT_NE(metrics.body.find("quorlani_rooms 1\n"), std::string::npos) << metrics.body;
  EXPECT_NE(metrics.body.find("quorlani_players_in_rooms 2\n"), std::string::npos);
  EXPECT_NE(metrics.body.find("quorlani_errors_total{code=\"not_host\"} 1\n"), std::string::npos);

  // A clean stop: connected devices are told the service is going away.
  EXPECT_EQ(server.stop(), 0);
  EXPECT_EQ(b.expectClosed(), websocket::close_code::going_away);
}

TEST(Service, BadInputIsRefusedAndOthersKeepPlaying) {
  ServerProcess server;
  Client host(server.port), guest(server.port);
  host.hello("Host");
  guest.hello("Guest");
  host.send(create("B", 32));
  ASSERT_TRUE(host.expect<wire::Joined>());
  guest.send(wire::JoinRoom{"B"});
  ASSERT_TRUE(guest.expect<wire::Joined>());
  // A match runs in the room: the service referees its closing calls.
  host.send(wire::LoadScene{"Game"});
  ASSERT_TRUE(guest.expect<wire::SceneLoad>());

  struct Case {
    const char* label;
    std::function<void(Client&)> act;  // by a third device in the room
    std::optional<wire::ErrorCode> error;
    std::optional<websocket::close_code> closed;
    std::function<void(Client& host, Client& guest)> check;
  };
  const Case cases[] = {
      {"oversized frame", [](Client& x) { x.sendText(R"({"op":"ping","pad":")" + std::string(5000, 'x') + "\"}"); },
       wire::ErrorCode::FrameTooLarge, std::nullopt, {}},
      {"frame far over the limit", [](Client& x) { x.sendText(std::string(40000, ' ')); }, std::nullopt,
       websocket::close_code::too_big, {}},
      {"malformed frame", [](Client& x) { x.sendText("{\"op\":\"call\",,}"); }, wire::ErrorCode::MalformedFrame,
       std::nullopt, {}},
      {"unknown operation", [](Client& x) { x.sendText(R"({"op":"makeMeHost"})"); },
       wire::ErrorCode::UnknownOperation, std::nullopt, {}},
      {"guest sends a host-only call",
       [](Client& x) { x.send(wire::Call{"RandomNumber", "RpcRandomTicketNumberGenerator", 90}); },
       wire::ErrorCode::NotHost, std::nullopt,
       [](Client&, Client& guest) {
         // The refusal came back before the host's next call went out, so a forwarded call
         // would have reached the guest first.
         for (const auto& m : guest.seen()) {
           if (const auto* call = std::get_if<wire::CallEvent>(&m)) {
             EXPECT_NE(call->arg, wire::CallArg(90));
           }
         }
       }},
      {"closing call naming another player",
       [](Client& x) { x.send(wire::Call{"TicketOverview", "DisableTopLineButton", std::string("Host")}); },
       std::nullopt, std::nullopt,
       [](Client& host, Client& guest) {
         for (Client* d : {&host, &guest}) {
           auto call = d->seenOrExpect<wire::CallEvent>(callNamed("DisableTopLineButton"));
           ASSERT_TRUE(call);
           EXPECT_EQ(call->arg, wire::CallArg(std::string("Intruder")));
         }
       }},
      {"second closing call of a won prize",
       [](Client& x) { x.send(wire::Call{"TicketOverview", "DisableTopLineButton", std::string("Intruder")}); },
       wire::ErrorCode::PrizeAlreadyWon, std::nullopt,
       [](Client& host, Client& guest) {
         for (Client* d : {&host, &guest}) {
           int closes = 0;
           for (const auto& m : d->seen())
             if (const auto* call = std::get_if<wire::CallEvent>(&m); call && call->method == "DisableTopLineButton")
               ++closes;
           EXPECT_EQ(closes, 1) << "the room heard only the first";
         }
       }},
      {"closing call of a prize not in play",
       [](Client& x) { x.send(wire::Call{"TicketOverview", "DisableBamboo", std::string("Intruder")}); },
       wire::ErrorCode::PrizeNotInPlay, std::nullopt,
       [](Client& host, Client& guest) {
         for (Client* d : {&host, &guest})
           for (const auto& m : d->seen())
             if (const auto* call = std::get_if<wire::CallEvent>(&m)) EXPECT_NE(call->method, "DisableBamboo");
       }},
      {"flood over the rate limit",
       [](Client& x) {
         for (int i = 0; i < 200; ++i) x.send(wire::Ping{i});
       },
       wire::ErrorCode::RateLimited, websocket::close_code::policy_error, {}},
  };
  int round = 0;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    Client x(server.port);
    x.hello("Intruder");
    x.send(wire::JoinRoom{"B"});
    ASSERT_TRUE(x.expect<wire::Joined>());
    tc.act(x);
    if (tc.error) {
      EXPECT_EQ(x.expectError(), tc.error);
    }
    if (tc.closed) {
      EXPECT_EQ(x.expectClosed(), tc.closed);
    }
    // The room still works for the others.
    const int n = ++round;
    host.send(wire::Call{"RandomNumber", "RpcRandomTicketNumberGenerator", n});
    auto call = guest.expect<wire::CallEvent>([n](const wire::CallEvent& c) {
      return c.method == "RpcRandomTicketNumberGenerator" && c.arg == wire::CallArg(n);
    });
    EXPECT_TRUE(call);
    if (tc.check) tc.check(host, guest);
    if (!tc.closed) {
      x.send(wire::LeaveRoom{});
      EXPECT_TRUE(x.expect<wire::LeftRoom>());
    }
  }
}

TEST(Service, ServesTheClientFolderAndNothingOutsideIt) {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path() / ("quorlani-static-" + std::to_string(getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "client" / "sounds");
  auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; };
  write(base / "client" / "index.html", "<!doctype html><title>game</title>");
  write(base / "client" / "quorlani.wasm", std::string("\0asm\1\0\0\0", 8));
  write(base / "client" / "quorlani.js", "var Module;");
  write(base / "client" / "sounds" / "42.opus", "OggS");
  write(base / "secret.txt", "secret");
  fs::create_symlink(base / "secret.txt", base / "client" / "escape.txt");

  ServerProcess server({"--static", (base / "client").string()});
  struct Case {
    const char* target;
    unsigned status;
    const char* type;  // prefix of the content type; empty: not checked
  };
  const Case cases[] = {
      {"/", 200, "text/html"},
      {"/index.html?v=3", 200, "text/html"},
      {"/quorlani.wasm", 200, "application/wasm"},
      {"/quorlani.js", 200, "text/javascript"},
      {"/sounds/42.opus", 200, "audio/ogg"},
      {"/healthz", 200, "text/plain"},
      {"/missing.png", 404, ""},
      {"/../secret.txt", 400, ""},
      {"/sounds/%2e%2e/%2e%2e/secret.txt", 400, ""},
      {"/escape.txt", 404, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.target);
    auto res = httpGet(server.port, tc.target);
    EXPECT_EQ(res.status, tc.status);
    if (*tc.type) {
      EXPECT_EQ(res.contentType.rfind(tc.type, 0), 0u) << res.contentType;
    }
    EXPECT_EQ(res.body.find("secret"), std::string::npos);
  }
  EXPECT_EQ(httpGet(server.port, "/quorlani.wasm").body.size(), 8u);
  fs::remove_all(base);
}

TEST(Service, WithoutAClientFolderItServesAPlaceholder) {
  ServerProcess server({"--static", "/nonexistent/quorlani-client"});
  auto page = httpGet(server.port, "/");
  EXPECT_EQ(page.status, 200u);
  EXPECT_NE(page.body.find("not built yet"), std::string::npos);
  EXPECT_NE(server.output.find("placeholder"), std::string::npos);
}

TEST(Service, HelpListsEveryLimit) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    execl(QUORLANI_BINARY, QUORLANI_BINARY, "--help", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const char* flag : {"--listen", "--port", "--static", "--max-frame-bytes", "--ops-per-second",
                           "--player-ttl-ms", "--room-ttl-ms", "--max-properties", "--max-clients"})
    EXPECT_NE(text.find(flag), std::string::npos) << flag;
}

}  // namespace
}  // namespace quorlani
