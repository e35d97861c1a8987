// The real `quorlani` program on an ephemeral loopback port, driven by WebSocket
// clients. Every wait has a deadline; nothing sleeps for a fixed time.

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/io_uring.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>  // before Asio: its C++20 coroutine header needs std::exchange
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "ChildProcess.hpp"
#include "WireClient.hpp"
#include "protocol/Wire.hpp"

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

// QUORLANI_SERVER in the environment runs another build of the program (the ThreadSanitizer one).
std::string serverBinary() {
  const char* other = std::getenv("QUORLANI_SERVER");
  return other && *other ? other : QUORLANI_BINARY;
}

// In the child, before the program starts: a system that refuses io_uring, as a container's
// seccomp policy may (the call fails with EPERM).
void refuseIoUring() {
  sock_filter rules[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(rules)), rules};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) _exit(126);
}

// Starts the program on `args` (after --port 0); see test::spawnWithOutput.
pid_t spawnServer(std::vector<std::string> args, int& fd, void (*inChild)() = nullptr, bool withStderr = false) {
  args.insert(args.begin(), {serverBinary(), "--port", "0"});
  return test::spawnWithOutput(std::move(args), fd, withStderr, inChild);
}

using test::readSome;

class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> args = {}, void (*inChild)() = nullptr) {
    pid_ = spawnServer(std::move(args), fd_, inChild);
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

  // Resident memory of the program, in KiB.
  long residentKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }

  std::uint16_t port = 0;
  std::string output;

 private:
  bool readSome(std::string& into, Clock::time_point deadline) { return test::readSome(fd_, into, deadline); }

  pid_t pid_ = -1;
  int fd_ = -1;
};

// ---- a device

using Client = testkit::WireClient;
using testkit::httpGet;

wire::CreateRoom create(std::string name, int maxPlayers) {
  return wire::CreateRoom{std::move(name), maxPlayers, true, true, ""};
}

auto callNamed(const std::string& method) {
  return std::function<bool(const wire::CallEvent&)>([method](const wire::CallEvent& c) { return c.method == method; });
}

// Many connections at once, each making one room and then going without a word: the service
// holds its player as inactive, and so keeps the room.
void fillRooms(std::uint16_t port, int count) {
  asio::io_context ioc;
  int next = 0, made = 0;
  struct Maker : std::enable_shared_from_this<Maker> {
    Maker(asio::io_context& io, int n, std::function<void(bool)> done)
        : ws(io), number(n), done(std::move(done)) {}
    websocket::stream<tcp::socket> ws;
    beast::flat_buffer buffer;
    std::string out;
    int number;
    std::function<void(bool)> done;

    void start(std::uint16_t port) {
      ws.next_layer().async_connect({asio::ip::make_address("127.0.0.1"), port},
                                    [self = shared_from_this(), port](beast::error_code ec) {
                                      if (ec) return self->done(false);
                                      self->ws.async_handshake("127.0.0.1:" + std::to_string(port),
                                                               std::string(wire::kWebSocketPath),
                                                               [self](beast::error_code ec) {
                                                                 if (ec) return self->done(false);
                                                                 self->say(wire::Hello{wire::kProtocolVersion,
                                                                                       "M", "1", ""});
                                                               });
                                    });
    }
    void say(const wire::ClientMessage& m) {
      out = wire::encode(m);
      ws.text(true);
      ws.async_write(asio::buffer(out), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->done(false);
        self->read();
      });
    }
    void read() {
      ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->done(false);
        auto decoded = wire::decodeServer(beast::buffers_to_string(self->buffer.data()));
        self->buffer.consume(self->buffer.size());
        if (!decoded.ok()) return self->done(false);
        for (const auto& m : decoded.value()) {
          if (std::holds_alternative<wire::Welcome>(m)) {
            char name[16];
            std::snprintf(name, sizeof name, "%08d", self->number);
            return self->say(wire::CreateRoom{name, 8, true, true, ""});
          }
          if (std::holds_alternative<wire::Joined>(m)) {
            beast::error_code ignored;
            self->ws.next_layer().close(ignored);
            return self->done(true);
          }
          if (std::holds_alternative<wire::Error>(m)) return self->done(false);
        }
        self->read();
      });
    }
  };
  std::function<void(bool)> finished;
  auto launch = [&] {
    if (next < count) std::make_shared<Maker>(ioc, next++, finished)->start(port);
  };
  finished = [&](bool ok) {
    if (ok) ++made;
    launch();
  };
  for (int i = 0; i < 64; ++i) launch();
  ioc.run();
  ASSERT_EQ(made, count);
}

std::size_t listedRooms(const Client& c) {
  std::set<std::string> names;
  for (const auto& m : c.seen())
    if (const auto* l = std::get_if<wire::RoomList>(&m))
      for (const auto& e : l->rooms)
        if (!e.removed) names.insert(e.name);
  return names.size();
}

// A host calling numbers and a guest who must receive every one, in order.
struct HonestRoom {
  HonestRoom(std::uint16_t port, const std::string& name, int maxPlayers = 8) : host(port), guest(port) {
    host.hello("Host");
    guest.hello("Guest");
    host.send(create(name, maxPlayers));
    EXPECT_TRUE(host.expect<wire::Joined>());
    guest.send(wire::JoinRoom{name});
    EXPECT_TRUE(guest.expect<wire::Joined>());
  }
  void call(int n) { host.send(wire::Call{"RandomNumber", "RpcRandomTicketNumberGenerator", n}); }
  // The guest gets the calls from..to, in order and none missing.
  void expectCalls(int from, int to) {
    for (int n = from; n <= to; ++n) {
      auto c = guest.expect<wire::CallEvent>(callNamed("RpcRandomTicketNumberGenerator"));
      ASSERT_TRUE(c) << n;
      EXPECT_EQ(c->arg, wire::CallArg(n));
    }
  }
  Client host, guest;
};

// Whether this system lets a process set up an io_uring (a container's policy may refuse it).
bool systemHasIoUring() {
  io_uring_params params{};
  const long fd = ::syscall(__NR_io_uring_setup, 4, &params);
  if (fd < 0) return false;
  ::close(static_cast<int>(fd));
  return true;
}

// The first number of `name` in the service's metrics; -1 when absent.
long metricValue(std::uint16_t port, const std::string& name) {
  const auto body = httpGet(port, "/metrics").body;
  std::smatch m;
  if (!std::regex_search(body, m, std::regex("\n" + name + " (\\d+)\n"))) return -1;
  return std::stol(m[1]);
}

// The tests of how frames reach the clients run with each way the service may send them: its
// threads' io_uring (where the system allows one) and write() alone.
class Sending : public testing::TestWithParam<const char*> {
 protected:
  std::vector<std::string> with(std::vector<std::string> args = {}) const {
    args.insert(args.end(), {"--io-uring", GetParam()});
    return args;
  }
  bool ringExpected() const { return std::string(GetParam()) != "off" && systemHasIoUring(); }
};
INSTANTIATE_TEST_SUITE_P(Service, Sending, testing::Values("auto", "off"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param) == "off" ? "Write" : "IoUring";
                         });

// ---- tests

TEST_P(Sending, ThreeDevicesShareARoomAndTheHostRoleMoves) {
  ServerProcess server(with());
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
  // Every thread sends through its ring when it may; none does with write() asked for.
  const long ringThreads = metricValue(server.port, "quorlani_io_uring_threads");
  const long ringFrames = metricValue(server.port, "quorlani_frames_sent_io_uring_total");
  if (ringExpected()) {
    EXPECT_GE(ringThreads, 1);
    EXPECT_GT(ringFrames, 10);
  } else {
    EXPECT_EQ(ringThreads, 0);
    EXPECT_EQ(ringFrames, 0);
  }

  // A clean stop: connected devices are told the service is going away.
  EXPECT_EQ(server.stop(), 0);
  EXPECT_EQ(b.expectClosed(), websocket::close_code::going_away);
}

TEST(Service, ItsBotsComeFromItsOwnProgramMarkedByItAndASilentOneIsDroppedInAMatch) {
  // A stand-in for quorlani-bots: one bot sits down for each request, then says nothing more.
  const auto dir = std::filesystem::temp_directory_path() / ("quorlani-stub-bots-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto program = dir / "bots.sh";
  {
    std::ofstream out(program);
    out << "#!/bin/sh\n"
           "n=0\n"
           "while read -r verb count version room; do\n"
           "  [ \"$verb\" = bots ] || continue\n"
           "  n=$((n+1))\n"
           "  echo \"open $n\"\n"
           "  echo \"frame $n {\\\"op\\\":\\\"hello\\\",\\\"protocol\\\":1,\\\"name\\\":\\\"Stub\\\",\\\"gameVersion\\\":\\\"$version\\\"}\"\n"
           "  echo \"frame $n {\\\"op\\\":\\\"joinRoom\\\",\\\"name\\\":\\\"$room\\\"}\"\n"
           "done\n";
  }
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  ServerProcess server({"--bots", "1", "--bots-program", program.string(), "--match-ping-interval-ms", "200",
                        "--match-missed-pings", "3"});
  Client a(server.port);
  EXPECT_EQ(a.hello("Asha").bots, 1);
  a.send(create("r", 6));
  ASSERT_TRUE(a.expect<wire::Joined>());
  a.send(wire::AddBots{1});
  auto entered = a.expect<wire::PlayerEntered>();
  ASSERT_TRUE(entered);
  EXPECT_EQ(entered->player.name, "Stub");
  EXPECT_TRUE(entered->player.bot) << "the service's own word";
  EXPECT_NE(httpGet(server.port, "/metrics").body.find("quorlani_bots 1\n"), std::string::npos);
  a.send(wire::AddBots{1});
  EXPECT_EQ(a.expectError(), wire::ErrorCode::NoBots) << "one bot a room on this service";

  // In a match the bot must be heard from as a phone must; this one is not, and goes.
  a.send(wire::LoadScene{"Game"});
  auto left = a.expect<wire::PlayerLeft>({}, 5s);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->number, entered->player.number);
  EXPECT_TRUE(left->inactive) << "its seat is held, as a dropped phone's";
  EXPECT_EQ(server.stop(), 0);
  std::filesystem::remove_all(dir);
}

// The watch follows each player: one that joins a match already running is watched from then
// on; one that leaves its match for a room without one is not, however long it stays silent.
TEST(Service, TheMatchWatchFollowsPlayersIntoAndOutOfTheirMatches) {
  ServerProcess server({"--match-ping-interval-ms", "200", "--match-missed-pings", "3"});
  Client host(server.port), early(server.port), late(server.port), leaver(server.port), other(server.port);
  host.hello("Host");
  early.hello("Early");
  late.hello("Late");
  leaver.hello("Leaver");
  other.hello("Other");
  host.send(create("M", 8));
  ASSERT_TRUE(host.expect<wire::Joined>());
  other.send(create("Q", 8));
  ASSERT_TRUE(other.expect<wire::Joined>());
  early.send(wire::JoinRoom{"M"});
  const auto e = early.expect<wire::Joined>();
  ASSERT_TRUE(e);
  leaver.send(wire::JoinRoom{"M"});
  ASSERT_TRUE(leaver.expect<wire::Joined>());
  host.send(wire::LoadScene{"Game"});
  ASSERT_TRUE(early.expect<wire::SceneLoad>());
  ASSERT_TRUE(leaver.expect<wire::SceneLoad>());
  leaver.send(wire::LeaveRoom{});
  leaver.send(wire::JoinRoom{"Q"});
  const auto q = leaver.expect<wire::Joined>();
  ASSERT_TRUE(q);
  late.send(wire::JoinRoom{"M"});
  const auto l = late.expect<wire::Joined>();
  ASSERT_TRUE(l);

  // From here the three read nothing, so they answer no ping. The two in the match go.
  std::set<int> gone;
  while (gone.size() < 2) {
    auto p = host.expect<wire::PlayerLeft>(
        [&](const wire::PlayerLeft& p) { return p.inactive && (p.number == e->you || p.number == l->you); }, 10s);
    ASSERT_TRUE(p) << "a silent player of a running match was not dropped";
    gone.insert(p->number);
  }
  // The leaver has been silent longest, in a room without a match: it is still there.
  leaver.send(wire::LeaveRoom{});
  const auto left = other.expect<wire::PlayerLeft>([&](const wire::PlayerLeft& p) { return p.number == q->you; });
  ASSERT_TRUE(left);
  EXPECT_FALSE(left->inactive) << "it left by itself, the watch did not drop it";
  const auto metrics = httpGet(server.port, "/metrics");
  EXPECT_NE(metrics.body.find("quorlani_silent_players_dropped_total 2\n"), std::string::npos) << metrics.body;
}

TEST_P(Sending, BadInputIsRefusedAndOthersKeepPlaying) {
  ServerProcess server(with());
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
           for (const auto& m : d->seen()) {
             if (const auto* call = std::get_if<wire::CallEvent>(&m)) {
               EXPECT_NE(call->method, "DisableBamboo");
             }
           }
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
                           "--player-ttl-ms", "--room-ttl-ms", "--max-properties", "--max-clients", "--threads",
                           "--max-queued-total-bytes", "--creates-per-minute", "--room-list-interval-ms", "--io-uring"})
    EXPECT_NE(text.find(flag), std::string::npos) << flag;
}

TEST(Service, ALobbyOfManyRoomsReachesItsReadersWhileRoomsPlay) {
  ServerProcess server({"--player-ttl-ms", "600000", "--room-ttl-ms", "600000", "--threads", "3"});
  constexpr int kRooms = 12'000;  // the whole list is more than one client's queue limit
  fillRooms(server.port, kRooms);
  HonestRoom room(server.port, "Honest");

  // Many lobby joins at once, none of them reading, while the room plays.
  std::vector<std::unique_ptr<Client>> joiners;
  for (int i = 0; i < 100; ++i) {
    joiners.push_back(std::make_unique<Client>(server.port));
    joiners.back()->hello("J" + std::to_string(i));
  }
  for (auto& j : joiners) j->send(wire::JoinLobby{});
  for (int n = 1; n <= 20; ++n) room.call(n);
  room.expectCalls(1, 20);

  // One that reads gets the whole list and stays.
  Client reader(server.port);
  reader.hello("Reader");
  reader.send(wire::JoinLobby{});
  ASSERT_TRUE(reader.expect<wire::JoinedLobby>());
  const auto deadline = Clock::now() + 30s;
  while (listedRooms(reader) < kRooms + 1 && Clock::now() < deadline) reader.expect<wire::RoomList>({}, 1s);
  EXPECT_EQ(listedRooms(reader), static_cast<std::size_t>(kRooms + 1));
  reader.send(wire::GetCounts{});
  EXPECT_TRUE(reader.expect<wire::Counts>());
  auto metrics = httpGet(server.port, "/metrics");
  EXPECT_NE(metrics.body.find("quorlani_slow_clients_dropped_total 0\n"), std::string::npos) << metrics.body;
}

TEST(Service, ARoomCreatingLoopLeavesRoomForAnHonestPlayer) {
  ServerProcess server({"--max-rooms", "100"});
  // 60 connections, each creating and leaving rooms as fast as it may.
  std::vector<std::unique_ptr<Client>> loopers;
  for (int i = 0; i < 60; ++i) {
    loopers.push_back(std::make_unique<Client>(server.port));
    loopers.back()->hello("L" + std::to_string(i));
  }
  for (int round = 0; round < 10; ++round)
    for (std::size_t i = 0; i < loopers.size(); ++i) {
      loopers[i]->send(create("L" + std::to_string(i) + "-" + std::to_string(round), 8));
      loopers[i]->send(wire::LeaveRoom{round % 2 == 0});  // held as inactive, or gone
    }
  // Each looper holds at most the one room it created; what it sent is all answered.
  for (auto& l : loopers) {
    l->send(wire::GetCounts{});
    EXPECT_TRUE(l->expect<wire::Counts>());
  }
  Client honest(server.port);
  honest.hello("Honest");
  honest.send(create("Mine", 8));
  EXPECT_TRUE(honest.expect<wire::Joined>());
  auto metrics = httpGet(server.port, "/metrics");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(metrics.body, m, std::regex("quorlani_rooms (\\d+)\n"))) << metrics.body;
  EXPECT_LE(std::stoi(m[1]), 61);
}

TEST(Service, APingFloodIsClosedAndTheRoomPlaysOn) {
  ServerProcess server;
  HonestRoom room(server.port, "P");
  Client flooder(server.port);
  flooder.hello("Flood");
  for (int i = 0; i < 500; ++i) flooder.ping();
  EXPECT_EQ(flooder.expectClosed(), websocket::close_code::policy_error);
  room.call(1);
  room.expectCalls(1, 1);
  auto metrics = httpGet(server.port, "/metrics");
  EXPECT_NE(metrics.body.find("quorlani_ping_floods_closed_total 1\n"), std::string::npos) << metrics.body;
}

// A line silent for the idle timeout is cut, on every transport thread; one that answers the
// service's pings stays, however long it sends nothing of its own.
TEST(Service, ASilentLineIsCutAtItsIdleTimeoutAndOneThatAnswersPingsStays) {
  constexpr auto kIdle = 1500ms;
  ServerProcess server({"--threads", "2", "--idle-timeout-ms", std::to_string(kIdle.count())});
  std::vector<std::unique_ptr<Client>> silent, answering;
  for (int i = 0; i < 4; ++i) {
    silent.push_back(std::make_unique<Client>(server.port));
    silent.back()->hello("S" + std::to_string(i));
    answering.push_back(std::make_unique<Client>(server.port));
    answering.back()->hello("A" + std::to_string(i));
  }
  // Reading answers the pings; the silent ones read nothing meanwhile.
  const auto until = Clock::now() + 2 * kIdle + kIdle / 2;
  while (Clock::now() < until)
    for (auto& c : answering) ASSERT_FALSE(c->expectClosed(50ms)) << "a line that answers pings was cut";
  for (auto& c : silent) EXPECT_TRUE(c->expectClosed()) << "a silent line was kept past its idle timeout";
  for (auto& c : answering) {
    c->send(wire::GetCounts{});
    EXPECT_TRUE(c->expect<wire::Counts>());
  }
}

// The service writes its frames straight to the socket and Beast its pongs: a pong that comes
// due while a frame waits for room in the socket goes after that frame, never inside it.
TEST_P(Sending, AReaderWhoseSocketIsFullGetsEveryFrameWholeWithItsPongs) {
  ServerProcess server(with({"--ops-per-second", "100000", "--ops-burst", "100000", "--open-vocabulary",
                             "--max-queued-bytes", "33554432"}));
  HonestRoom room(server.port, "W");
  Client slow(server.port, 4096);
  slow.hello("Slow");
  slow.send(wire::JoinRoom{"W"});
  ASSERT_TRUE(slow.expect<wire::Joined>());
  // More than the kernel's buffers for the slow one hold (up to 4 MiB here), under its queue
  // limit, with pings all along: some pongs come due while a frame waits for room.
  const std::string pad(1000, 'x');
  constexpr int kSays = 800, kEvery = 20;
  auto say = [](int i) { return std::function<bool(const wire::CallEvent&)>([i](const wire::CallEvent& c) {
    return c.method == "Say" && c.arg == wire::CallArg(std::to_string(i));
  }); };
  for (int i = 0; i < kSays; ++i) {
    room.host.send(wire::Call{"Chat", "Say", std::to_string(i)});
    for (int p = 0; p < 6; ++p) room.host.send(wire::Call{"Chat", "Pad", pad});
    if (i % kEvery != kEvery - 1) continue;
    for (Client* c : {&room.host, &room.guest})
      for (int j = i - kEvery + 1; j <= i; ++j) ASSERT_TRUE(c->expect<wire::CallEvent>(say(j))) << j;
    slow.ping();
  }
  for (int i = 0; i < kSays; ++i) ASSERT_TRUE(slow.expect<wire::CallEvent>(say(i))) << i;
  const auto deadline = Clock::now() + kWait;
  while (slow.pongs() < kSays / kEvery && Clock::now() < deadline) {
    slow.send(wire::GetCounts{});
    slow.expect<wire::Counts>();
  }
  EXPECT_EQ(slow.pongs(), kSays / kEvery);
  room.call(1);
  room.expectCalls(1, 1);
}

// Lines cut by their peers (a reset, with frames unread) while frames to them are being sent,
// some with their socket full, some not: the sends to them fail or find them gone, and the
// others in the room get every frame whole and in order.
TEST_P(Sending, LinesCutWhileFramesGoToThemLeaveTheOthersWhole) {
  ServerProcess server(with({"--ops-per-second", "100000", "--ops-burst", "100000", "--open-vocabulary",
                             "--max-queued-bytes", "33554432", "--player-ttl-ms", "0", "--threads", "2"}));
  HonestRoom room(server.port, "C", 64);
  constexpr int kCut = 40, kRounds = 20, kSays = 12;
  std::vector<std::unique_ptr<Client>> cut;
  for (int i = 0; i < kCut; ++i) {
    // Every other one with a small buffer: its socket fills and its frames wait for room.
    cut.push_back(std::make_unique<Client>(server.port, i % 2 ? 4096 : 0));
    cut.back()->hello("X" + std::to_string(i));
    cut.back()->send(wire::JoinRoom{"C"});
    ASSERT_TRUE(cut.back()->expect<wire::Joined>()) << i;
  }
  const std::string pad(900, 'x');
  int said = 0;
  for (int round = 0; round < kRounds; ++round) {
    const int first = said;
    for (int k = 0; k < kSays; ++k) room.host.send(wire::Call{"Chat", "Say", std::to_string(said++) + pad});
    // Cut two while this round's frames are on their way to them.
    for (int j = 0; j < kCut / kRounds; ++j) cut[static_cast<std::size_t>(round * (kCut / kRounds) + j)]->cut();
    for (int n = first; n < said; ++n) {
      auto c = room.guest.expect<wire::CallEvent>(callNamed("Say"));
      ASSERT_TRUE(c) << n;
      EXPECT_EQ(c->arg, wire::CallArg(std::to_string(n) + pad));
    }
  }
  const auto deadline = Clock::now() + kWait;
  long open = -1;
  while ((open = metricValue(server.port, "quorlani_connections")) != 2 && Clock::now() < deadline) {
  }
  EXPECT_EQ(open, 2);
  room.call(1);
  room.expectCalls(1, 1);
  EXPECT_EQ(server.stop(), 0);
}

// Connections that arrive together, more than a transport thread takes in one handover, all
// get their sessions; so do those of a second crowd, which reuse what the first left.
// A crowd of `count` connected all at once, each greeted, and then gone from the service.
void crowdComesAndGoes(std::uint16_t port, std::size_t count) {
  asio::io_context ioc;
  std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> ws;
  const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
  // All connected before any handshake: the service accepts them as fast as they come.
  for (std::size_t i = 0; i < count; ++i) {
    ws.push_back(std::make_unique<websocket::stream<tcp::socket>>(ioc));
    ws.back()->next_layer().connect(ep);
  }
  for (std::size_t i = 0; i < count; ++i) {
    beast::error_code ec;
    ws[i]->handshake("127.0.0.1:" + std::to_string(port), std::string(wire::kWebSocketPath), ec);
    ASSERT_FALSE(ec) << i << ": " << ec.message();
    ws[i]->text(true);
    ws[i]->write(asio::buffer(wire::encode(wire::Hello{wire::kProtocolVersion, "B" + std::to_string(i), "1", ""})), ec);
    ASSERT_FALSE(ec) << i;
  }
  for (std::size_t i = 0; i < count; ++i) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws[i]->read(buffer, ec);
    ASSERT_FALSE(ec) << i << ": " << ec.message();
    auto decoded = wire::decodeServer(beast::buffers_to_string(buffer.data()));
    ASSERT_TRUE(decoded.ok());
    EXPECT_TRUE(std::holds_alternative<wire::Welcome>(decoded.value().front())) << i;
  }
  ws.clear();
  // Gone from the service before the next crowd comes.
  const auto deadline = Clock::now() + 10s;
  std::string body;
  while (Clock::now() < deadline) {
    body = httpGet(port, "/metrics").body;
    if (body.find("\nquorlani_connections 0\n") != std::string::npos) break;
  }
  EXPECT_NE(body.find("\nquorlani_connections 0\n"), std::string::npos) << body;
}

// A counter of /metrics, -1 when absent.
long metricOf(const std::string& body, const std::string& name) {
  const auto at = body.find("\n" + name + " ");
  return at == std::string::npos ? -1 : std::stol(body.substr(at + name.size() + 2));
}

TEST_P(Sending, EveryConnectionOfABurstGetsItsSession) {
  ServerProcess server(with({"--threads", "2", "--player-ttl-ms", "0"}));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    crowdComesAndGoes(server.port, 400);
  }
  HonestRoom room(server.port, "After", 32);
  room.call(1);
  room.expectCalls(1, 1);
}

// The event loop keeps a record of every socket it held until the loop goes: every thread
// whose crowd has gone makes a new loop, the engine's among them (its ticker, its signals: the
// SIGTERM at the end still stops the service cleanly), and the next crowd and an honest room
// find them serving. The threads' sweeps of silent lines move with them.
TEST_P(Sending, AThreadWhoseCrowdHasGoneRenewsItsLoopAndServesTheNext) {
  constexpr auto kIdle = 3000ms;
  for (const long threads : {1, 2, 3}) {
    SCOPED_TRACE(threads);
    ServerProcess server(with({"--threads", std::to_string(threads), "--player-ttl-ms", "0", "--idle-timeout-ms",
                               std::to_string(kIdle.count())}));
    for (long round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      // Enough that the engine's thread, with the smallest share, held 64 at once.
      crowdComesAndGoes(server.port, 400);
      const auto deadline = Clock::now() + 10s;
      long renewals = 0;
      while (Clock::now() < deadline && renewals < round * threads)
        renewals = metricOf(httpGet(server.port, "/metrics").body, "quorlani_loop_renewals_total");
      EXPECT_GE(renewals, round * threads);
    }
    // Silent lines, some on each thread, read only once the service has cut them all (a read
    // would answer the service's ping).
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < 4; ++i) {
      silent.push_back(std::make_unique<Client>(server.port));
      silent.back()->hello("Silent" + std::to_string(i));
    }
    {
      const long ringSends = metricOf(httpGet(server.port, "/metrics").body, "quorlani_frames_sent_io_uring_total");
      HonestRoom room(server.port, "Renewed", 32);
      room.call(1);
      room.expectCalls(1, 1);
      // A renewed thread sends through a ring of its new loop.
      const auto body = httpGet(server.port, "/metrics").body;
      EXPECT_EQ(metricOf(body, "quorlani_io_uring_threads"), ringExpected() ? threads : 0) << body;
      if (ringExpected()) {
        EXPECT_GT(metricOf(body, "quorlani_frames_sent_io_uring_total"), ringSends) << body;
      }
    }
    const auto deadline = Clock::now() + 3 * kIdle;
    long open = -1;
    while (Clock::now() < deadline && open != 0) open = metricOf(httpGet(server.port, "/metrics").body, "quorlani_connections");
    EXPECT_EQ(open, 0) << "a silent line was kept past its idle timeout";
    for (auto& c : silent) EXPECT_TRUE(c->expectClosed());
    EXPECT_EQ(server.stop(), 0) << server.output;
  }
}

// The engine's thread renews only once the engine has let the crowd go as well: the places it
// holds for players who may rejoin, and their rooms, are freed on the old thread. No reading
// of the service shows a renewal while a place is still held.
TEST(Service, TheEnginesThreadRenewsOnlyOnceTheHeldPlacesHaveGone) {
  ServerProcess server({"--threads", "1", "--player-ttl-ms", "1500", "--room-ttl-ms", "1500"});
  {
    std::vector<std::unique_ptr<Client>> crowd;
    for (int i = 0; i < 70; ++i) {
      crowd.push_back(std::make_unique<Client>(server.port));
      crowd.back()->hello("P" + std::to_string(i));
      crowd.back()->send(create("H" + std::to_string(i), 8));
      ASSERT_TRUE(crowd.back()->expect<wire::Joined>()) << i;
    }
    for (auto& c : crowd) c->cut();
  }
  const auto deadline = Clock::now() + 20s;
  long renewals = 0;
  bool sawHeld = false;
  while (Clock::now() < deadline && renewals < 1) {
    const auto body = httpGet(server.port, "/metrics").body;
    renewals = metricOf(body, "quorlani_loop_renewals_total");
    const long held = metricOf(body, "quorlani_rooms") + metricOf(body, "quorlani_inactive_players");
    sawHeld = sawHeld || held > 0;
    EXPECT_FALSE(renewals > 0 && held > 0) << body;
  }
  EXPECT_TRUE(sawHeld);
  EXPECT_EQ(renewals, 1);
  HonestRoom room(server.port, "After", 8);
  room.call(1);
  room.expectCalls(1, 1);
}

TEST_P(Sending, ClientsThatDoNotReadAreDroppedAndTheirMemoryReturns) {
  ServerProcess server(with({"--max-queued-bytes", "65536", "--ops-per-second", "100000", "--ops-burst", "100000",
                             "--open-vocabulary"}));
  HonestRoom room(server.port, "N", 32);
  room.call(1);
  room.expectCalls(1, 1);
  const long idle = server.residentKiB();
  ASSERT_GT(idle, 0);

  constexpr int kSilent = 20;
  std::vector<std::unique_ptr<Client>> silent;
  for (int i = 0; i < kSilent; ++i) {
    silent.push_back(std::make_unique<Client>(server.port, 4096));
    silent.back()->hello("S" + std::to_string(i));
    silent.back()->send(wire::JoinRoom{"N"});
  }
  room.host.send(wire::GetCounts{});
  ASSERT_TRUE(room.host.expect<wire::Counts>());
  // Big messages that the host and guest read as they come and the silent ones never do:
  // more than the kernel's buffers hold, so their queues pass the limit and they go.
  const std::string big(1000, 'x');
  auto isBig = std::function<bool(const wire::CallEvent&)>([](const wire::CallEvent& c) { return c.method == "Say"; });
  // A round is well under the queue limit, so that the readers are never taken for slow ones.
  for (int round = 0; round < 400; ++round) {
    for (int i = 0; i < 20; ++i) room.host.send(wire::Call{"Chat", "Say", big});
    for (Client* c : {&room.host, &room.guest})
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(c->expect<wire::CallEvent>(isBig)) << round;
  }
  const auto deadline = Clock::now() + 20s;
  const std::string dropped = "quorlani_slow_clients_dropped_total " + std::to_string(kSilent) + "\n";
  std::string body;
  while (Clock::now() < deadline) {
    body = httpGet(server.port, "/metrics").body;
    if (body.find(dropped) != std::string::npos) break;
  }
  EXPECT_NE(body.find(dropped), std::string::npos) << body;
  silent.clear();
  room.call(2);
  room.expectCalls(2, 2);
  // Back to near idle once they are gone (the service gives freed memory back each second).
  // A sanitizer's allocator keeps what is freed: there only the drops are checked.
  if (std::getenv("QUORLANI_SANITIZED")) return;
  const long bound = idle + idle / 10 + 1024;
  long now = server.residentKiB();
  while (now > bound && Clock::now() < deadline + 10s) {
    httpGet(server.port, "/healthz");
    now = server.residentKiB();
  }
  EXPECT_LE(now, bound) << "idle " << idle << " KiB";
}

// Where the system refuses io_uring (a container's policy), `auto` serves with write() alone
// and `on` refuses to start, saying why.
TEST(Service, WithoutIoUringAutoSendsWithWriteAndOnRefusesToStart) {
  {
    ServerProcess server({"--io-uring", "auto", "--threads", "2"}, refuseIoUring);
    EXPECT_EQ(metricValue(server.port, "quorlani_io_uring_threads"), 0);
    HonestRoom room(server.port, "NoRing", 8);
    room.call(1);
    room.expectCalls(1, 1);
    EXPECT_EQ(metricValue(server.port, "quorlani_frames_sent_io_uring_total"), 0);
    EXPECT_EQ(server.stop(), 0) << server.output;
  }
  int fd = -1;
  const pid_t pid = spawnServer({"--io-uring", "on"}, fd, refuseIoUring, true);
  std::string said;
  const auto deadline = Clock::now() + 10s;
  while (readSome(fd, said, deadline)) {
  }
  const bool ended = Clock::now() < deadline;  // its output closed: it has exited
  ::close(fd);
  int status = 0;
  if (!ended) ::kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ASSERT_TRUE(ended) << "started without a ring: " << said;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << ": " << said;
  EXPECT_NE(said.find("--io-uring on"), std::string::npos) << said;
  EXPECT_EQ(said.find("Quorlani is running"), std::string::npos) << said;
}

}  // namespace
}  // namespace quorlani
