// quorlani_bench: a load generator for the room service.
//
// It keeps to the cores it may use (taskset): `quorlani` on some of them (--server-cores,
// default the quietest one), worker processes of native WebSocket clients on the others.
// Two workloads, in rooms of 6: "synthetic", the host sending a small call every 100 ms and
// every client changing one property per second; "match", the traffic of real matches (ready
// flags, props and tickets at the start, a number called every 5 s, claims now and then). It
// prints what the service held, how fast the calls fanned out, and the service's CPU per frame
// beside the floor: the same frames written by a bare loop of plain socket writes to as many
// loopback connections. Only loopback addresses; it stops by itself.
//
//   quorlani_bench --server build/native-release/server/quorlani --clients 19000
//   quorlani_bench --server ... --server-cores 2-5 --workload match
//   quorlani_bench --server ... --search      (largest client count at p99 < 20 and < 50 ms, on 1, 2, 4 cores)
//   quorlani_bench --smoke --server ...      (60 clients for 3 s; a "does it still run" check)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>  // before Asio: its C++20 coroutine header needs std::exchange
#include <algorithm>
#include <cctype>
#include <array>
#include <chrono>
#include <limits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "protocol/Wire.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace wire = quorlani::wire;

namespace {

constexpr int kRoomSize = 6;
constexpr int kBucketMicros = 50;
constexpr int kBuckets = 40'000;  // 2 s of 50 µs buckets, then one overflow bucket

std::int64_t monoMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

void raiseFileLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
}

void pinTo(const std::vector<int>& cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cores) CPU_SET(c, &set);
  sched_setaffinity(0, sizeof set, &set);
}

struct Histogram {
  std::vector<std::uint64_t> counts = std::vector<std::uint64_t>(kBuckets + 1, 0);
  std::uint64_t total = 0;

  void add(std::int64_t micros) {
    const auto b = std::clamp<std::int64_t>(micros / kBucketMicros, 0, kBuckets);
    ++counts[static_cast<std::size_t>(b)];
    ++total;
  }
  double percentileMillis(double p) const {
    if (total == 0) return 0;
    const auto rank = static_cast<std::uint64_t>(p * static_cast<double>(total - 1));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      seen += counts[i];
      if (seen > rank) return i == kBuckets ? static_cast<double>(kBuckets) * kBucketMicros / 1000.0
                                            : (static_cast<double>(i) + 0.5) * kBucketMicros / 1000.0;
    }
    return static_cast<double>(kBuckets) * kBucketMicros / 1000.0;
  }
};

// ---------------------------------------------------------------------------------------
// Worker: one process, one thread, many clients.

struct WorkerConfig {
  std::vector<std::uint16_t> ports;  // one per node of the service
  int rooms = 0;
  int firstRoom = 0;
  int sourceBase = 0;  // source addresses 127.0.0.(2 + ...) spread by client index
  int maxConnecting = 64;
  std::chrono::milliseconds callInterval{100};
  int propertyEvery = 10;  // ticks between one client's property changes
  bool match = false;      // the match workload
};

struct WorkerStats {
  std::uint64_t callsSent = 0, callsReceived = 0, propsSent = 0, propsReceived = 0, errors = 0, closed = 0;
  std::uint64_t ticksSkipped = 0;  // ticks of hosts whose process fell behind
  Histogram latency;
  Histogram sameNode, crossNode;  // receiver on the room's node, or on another
  Histogram warmSame, warmCross;  // the same during the warm-up (a match's start)
  // Deliveries over 20 ms by the 100 ms window (of the system's monotonic clock) they arrived
  // in: a stall of everything shows as a few full windows, a lack of capacity as many.
  std::map<std::int64_t, std::uint64_t> slowByWindow;
};

constexpr std::string_view kStampedMethod = "RpcRandomTicketNumberGenerator";

// The send times carried by the called numbers in a frame (one event or an array of them),
// read without decoding the JSON so that the clients keep up with the service they measure.
// Keys are encoded in sorted order, so a call with an argument reads
// {"arg":N,"ev":"call","method":"...": only calls of the stamped method count, never the
// integer argument of another call.
template <typename F>
void forEachStamp(std::string_view frame, F&& f) {
  constexpr std::string_view key = "{\"arg\":";
  constexpr std::string_view between = ",\"ev\":\"call\",\"method\":\"";
  for (auto at = frame.find(key); at != std::string_view::npos; at = frame.find(key, at + key.size())) {
    std::size_t i = at + key.size();
    std::int64_t stamp = 0;
    const std::size_t digits = i;
    while (i < frame.size() && frame[i] >= '0' && frame[i] <= '9') stamp = stamp * 10 + (frame[i++] - '0');
    if (i == digits) continue;
    const auto rest = frame.substr(i);
    if (rest.substr(0, between.size()) != between) continue;
    const auto name = rest.substr(between.size());
    if (name.substr(0, kStampedMethod.size()) != kStampedMethod || name.size() <= kStampedMethod.size() ||
        name[kStampedMethod.size()] != '"')
      continue;
    f(stamp);
  }
}

// The reader above follows the encoder: a worker checks it on the encoder's own output first.
bool stampReaderMatchesEncoder() {
  using wire::CallEvent;
  using wire::ServerMessage;
  const std::vector<ServerMessage> events{
      CallEvent{7, 1, "CoinManager", "RpcPlayRules", std::int32_t{9}},
      CallEvent{8, 1, "RandomNumber", std::string(kStampedMethod), std::int32_t{1234567}},
      CallEvent{9, 2, "TicketOverview", "OneTicket", {}}};
  std::vector<std::int64_t> one, all;
  forEachStamp(wire::encode(events[1]), [&](std::int64_t s) { one.push_back(s); });
  std::string array = "[";
  for (const auto& e : events) array += (array.size() > 1 ? "," : "") + wire::encode(e);
  array += "]";
  forEachStamp(array, [&](std::int64_t s) { all.push_back(s); });
  return one == std::vector<std::int64_t>{1234567} && all == one;
}

class Worker;

class BenchClient : public std::enable_shared_from_this<BenchClient> {
 public:
  BenchClient(Worker& w, int index, int roomIndex, int seat, std::size_t node, bool cross)
      : worker_(w), index_(index), room_(roomIndex), seat_(seat), node_(node), cross_(cross), ws_(makeSocket(index)) {}
  void start();
  void send(std::string text);
  bool joined() const { return joined_; }
  bool open() const { return open_; }
  int seat() const { return seat_; }
  void close() {
    beast::error_code ec;
    ws_.next_layer().close(ec);
  }

 private:
  tcp::socket makeSocket(int index);
  void onHandshake(beast::error_code ec);
  void read();
  void onFrame(const std::string& frame);
  void writeNext();

  void addLatency(std::int64_t now, std::int64_t stamp);

  Worker& worker_;
  int index_, room_, seat_;
  std::size_t node_;  // the node this client connects to
  bool cross_;        // its room lives on another node
  websocket::stream<tcp::socket, false> ws_;
  beast::flat_buffer buffer_;
  std::vector<std::string> queue_;
  bool writing_ = false;
  bool joined_ = false;
  bool open_ = false;
};

class Worker {
 public:
  explicit Worker(WorkerConfig c) : cfg(c), input(ioc, ::dup(STDIN_FILENO)) {
    for (auto port : cfg.ports) endpoints.emplace_back(asio::ip::make_address("127.0.0.1"), port);
  }

  void run() {
    const std::size_t nodes = endpoints.size();
    for (int r = 0; r < cfg.rooms; ++r) {
      rooms.push_back({});
      // The host creates the room on one node; of its guests, the even seats connect to the same
      // node and the odd ones to others.
      const std::size_t home = static_cast<std::size_t>(cfg.firstRoom + r) % nodes;
      for (int s = 0; s < kRoomSize; ++s) {
        const std::size_t node = s % 2 == 0 ? home : (home + static_cast<std::size_t>(s + 1) / 2) % nodes;
        auto c = std::make_shared<BenchClient>(*this, r * kRoomSize + s, r, s, node, node != home);
        rooms.back().clients.push_back(c);
      }
      rooms.back().timer = std::make_unique<asio::steady_timer>(ioc);
    }
    // Hosts first; each room's guests follow once its host is in (see onJoined).
    for (auto& room : rooms) pending.push_back(room.clients[0]);
    connectMore();
    readCommand();
    ioc.run();
  }

  void connectMore() {
    while (connecting < cfg.maxConnecting && !pending.empty()) {
      auto c = pending.front();
      pending.erase(pending.begin());
      ++connecting;
      c->start();
    }
  }

  void onJoined(int room, int seat) {
    --connecting;
    ++joinedCount;
    if (seat == 0)
      for (int s = 1; s < kRoomSize; ++s) pending.push_back(rooms[static_cast<std::size_t>(room)].clients[static_cast<std::size_t>(s)]);
    connectMore();
    if (joinedCount == cfg.rooms * kRoomSize) {
      std::printf("ready %d\n", joinedCount);
      std::fflush(stdout);
    }
  }

  void onFailed() {
    --connecting;
    ++failed;
    connectMore();
    if (joinedCount + failed == cfg.rooms * kRoomSize) {
      std::printf("ready %d\n", joinedCount);
      std::fflush(stdout);
    }
  }

  std::string roomName(int room) const { return "bench-" + std::to_string(cfg.firstRoom + room); }

  void startTraffic() {
    // Rooms start at spread phases, so that calls do not all leave in the same millisecond.
    const auto interval = std::chrono::duration_cast<std::chrono::microseconds>(cfg.callInterval).count();
    for (std::size_t r = 0; r < rooms.size(); ++r) {
      const auto phase = std::chrono::microseconds(static_cast<std::int64_t>((r * 7919 + cfg.firstRoom * 104729) %
                                                                             static_cast<std::uint64_t>(interval)));
      schedule(r, Clock::now() + phase, 0);
    }
  }

  void schedule(std::size_t r, Clock::time_point at, int tickNo) {
    auto& room = rooms[r];
    // A device that fell behind does not catch up in a burst (two calls of one host close
    // together): a tick more than half an interval late is skipped, and counted, so that a run
    // whose clients cannot keep up says so instead of loading the service unevenly.
    for (const auto now = Clock::now(); tickNo > 0 && at + cfg.callInterval / 2 < now; at += cfg.callInterval, ++tickNo)
      ++stats.ticksSkipped;
    room.timer->expires_at(at);
    room.timer->async_wait([this, r, at, tickNo](beast::error_code ec) {
      if (ec || stopping) return;
      auto& rm = rooms[r];
      auto& host = rm.clients[0];
      if (cfg.match) {
        matchTick(r, tickNo);
        return schedule(r, at + cfg.callInterval, tickNo + 1);
      }
      if (host->open()) {
        const auto stamp = static_cast<std::int32_t>(monoMicros() % (std::int64_t(1) << 31));
        host->send(wire::encode(wire::Call{"RandomNumber", std::string(kStampedMethod), stamp}));
        if (inWindow()) ++stats.callsSent;
      }
      // One property per client per `propertyEvery` ticks: seat k speaks on ticks k, k+every, ...
      const int seat = tickNo % cfg.propertyEvery;
      if (seat < kRoomSize && rm.clients[static_cast<std::size_t>(seat)]->open()) {
        rm.clients[static_cast<std::size_t>(seat)]->send(
            wire::encode(wire::SetProperties{{{"PlayerMoney", tickNo}}}));
        if (inWindow()) ++stats.propsSent;
      }
      schedule(r, at + cfg.callInterval, tickNo + 1);
    });
  }

  // A match: at the start ready flags, loaded flags, money and tickets; then a number each
  // tick; every third number one player claims.
  void matchTick(std::size_t r, int tickNo) {
    auto& rm = rooms[r];
    auto& host = rm.clients[0];
    if (tickNo == 0) {
      std::int32_t tickets = 0;
      for (std::size_t s = 0; s < rm.clients.size(); ++s) {
        auto& c = rm.clients[s];
        if (!c->open()) continue;
        tickets += s % 2 ? 2 : 1;
        c->send(wire::encode(wire::SetProperties{{{"IsPlayerReady", true}, {"PlayerMoney", 1000}}}));
        c->send(wire::encode(wire::SetProperties{{{"PlayerLoadedLevel", true}}}));
        c->send(wire::encode(wire::Call{"TicketOverview", s % 2 ? "TwoTicket" : "OneTicket", {}}));
        if (inWindow()) stats.propsSent += 2;
      }
      if (host->open()) host->send(wire::encode(wire::Call{"CoinManager", "RpcPlayRules", tickets}));
      if (inWindow()) stats.callsSent += rm.clients.size() + 1;
    }
    if (host->open()) {
      const auto stamp = static_cast<std::int32_t>(monoMicros() % (std::int64_t(1) << 31));
      host->send(wire::encode(wire::Call{"RandomNumber", std::string(kStampedMethod), stamp}));
      if (inWindow()) ++stats.callsSent;
    }
    if (tickNo % 3 == 2) {
      auto& claimer = rm.clients[static_cast<std::size_t>(tickNo / 3) % rm.clients.size()];
      if (claimer->open()) {
        claimer->send(wire::encode(wire::SetProperties{{{"PlayerClaim", tickNo}, {"PlayerClaimText", "Top line"}}}));
        if (inWindow()) ++stats.propsSent;
      }
    }
  }

  void readCommand() {
    asio::async_read_until(input, commandBuffer, '\n', [this](beast::error_code ec, std::size_t n) {
      if (ec) return finish();
      std::string line(static_cast<const char*>(commandBuffer.data().data()), n);
      commandBuffer.consume(n);
      if (line.rfind("go", 0) == 0) {
        std::istringstream times(line.substr(2));
        std::int64_t from = 0, to = 0;
        if (times >> from >> to) windowStart = from, windowEnd = to;  // none: everything counts
        warming = true;
        startTraffic();
      }
      if (line.rfind("measure", 0) == 0) {
        Histogram warmSame = std::move(stats.warmSame), warmCross = std::move(stats.warmCross);
        const WorkerStats counted = stats;  // the rates, counted by the window alone
        stats = WorkerStats{};
        stats.callsSent = counted.callsSent;
        stats.callsReceived = counted.callsReceived;
        stats.propsSent = counted.propsSent;
        stats.propsReceived = counted.propsReceived;
        stats.warmSame = std::move(warmSame);
        stats.warmCross = std::move(warmCross);
        warming = false;
        measuring = true;
      }
      if (line.rfind("stop", 0) == 0) return finish();
      readCommand();
    });
  }

  void finish() {
    if (stopping) return;
    stopping = true;
    int open = 0;
    for (auto& room : rooms)
      for (auto& c : room.clients) open += c->open() ? 1 : 0;
    std::ostringstream out;
    out << "result " << open << ' ' << stats.callsSent << ' ' << stats.callsReceived << ' ' << stats.propsSent << ' '
        << stats.propsReceived << ' ' << stats.errors << ' ' << stats.closed << ' ' << stats.ticksSkipped;
    for (std::size_t i = 0; i < stats.latency.counts.size(); ++i)
      if (stats.latency.counts[i]) out << ' ' << i << ':' << stats.latency.counts[i];
    for (std::size_t i = 0; i < stats.sameNode.counts.size(); ++i)
      if (stats.sameNode.counts[i]) out << " s" << i << ':' << stats.sameNode.counts[i];
    for (std::size_t i = 0; i < stats.crossNode.counts.size(); ++i)
      if (stats.crossNode.counts[i]) out << " c" << i << ':' << stats.crossNode.counts[i];
    for (std::size_t i = 0; i < stats.warmSame.counts.size(); ++i)
      if (stats.warmSame.counts[i]) out << " w" << i << ':' << stats.warmSame.counts[i];
    for (std::size_t i = 0; i < stats.warmCross.counts.size(); ++i)
      if (stats.warmCross.counts[i]) out << " x" << i << ':' << stats.warmCross.counts[i];
    for (const auto& [window, n] : stats.slowByWindow) out << " l" << window << ':' << n;
    std::printf("%s\n", out.str().c_str());
    std::fflush(stdout);
    for (auto& room : rooms) {
      room.timer->cancel();
      for (auto& c : room.clients) c->close();
    }
    ioc.stop();
  }

  struct Room {
    std::vector<std::shared_ptr<BenchClient>> clients;
    std::unique_ptr<asio::steady_timer> timer;
  };

  WorkerConfig cfg;
  asio::io_context ioc{1};
  asio::posix::stream_descriptor input;
  asio::streambuf commandBuffer;
  std::vector<tcp::endpoint> endpoints;
  std::vector<Room> rooms;
  std::vector<std::shared_ptr<BenchClient>> pending;
  int connecting = 0, joinedCount = 0, failed = 0;
  bool warming = false, measuring = false, stopping = false;
  // The measured window, in monoMicros, from the driver's "go": calls and properties are counted
  // (sent and received) inside it only, by the clock, so that a client that reads the driver's
  // "measure" or "stop" late, behind an overloaded service, counts no more than the window's.
  std::int64_t windowStart = 0, windowEnd = std::numeric_limits<std::int64_t>::max();
  bool inWindow() const {
    const auto now = monoMicros();
    return now >= windowStart && now < windowEnd;
  }
  WorkerStats stats;
};

tcp::socket BenchClient::makeSocket(int index) {
  tcp::socket s(worker_.ioc);
  s.open(tcp::v4());
  // Spread the source addresses so that one address's ephemeral ports never run out;
  // the port is picked at connect time, per destination.
  int one = 1;
  ::setsockopt(s.native_handle(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
  const int global = worker_.cfg.sourceBase + index;
  const auto src = asio::ip::address_v4((127u << 24) | static_cast<unsigned>(2 + (global / 2000) % 250));
  beast::error_code ec;
  s.bind(tcp::endpoint(src, 0), ec);
  s.set_option(tcp::no_delay(true), ec);
  return s;
}

void BenchClient::start() {
  ws_.next_layer().async_connect(worker_.endpoints[node_], [self = shared_from_this()](beast::error_code ec) {
    if (ec) return self->worker_.onFailed();
    self->ws_.write_buffer_bytes(512);
    self->ws_.async_handshake("127.0.0.1", std::string(wire::kWebSocketPath),
                              [self](beast::error_code e) { self->onHandshake(e); });
  });
}

void BenchClient::onHandshake(beast::error_code ec) {
  if (ec) return worker_.onFailed();
  open_ = true;
  ws_.text(true);
  send(wire::encode(wire::Hello{wire::kProtocolVersion, "p" + std::to_string(worker_.cfg.sourceBase + index_), "1", ""}));
  const auto name = worker_.roomName(room_);
  if (seat_ == 0) send(wire::encode(wire::CreateRoom{name, kRoomSize, true, true, "bench"}));
  else send(wire::encode(wire::JoinRoom{name}));
  read();
}

void BenchClient::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) {
      if (self->open_) {
        self->open_ = false;
        ++self->worker_.stats.closed;
        if (!self->joined_) self->worker_.onFailed();
      }
      return;
    }
    self->onFrame(beast::buffers_to_string(self->buffer_.data()));
    self->buffer_.consume(self->buffer_.size());
    self->read();
  });
}

// Occurrences of `what` in `text`.
std::size_t countOf(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

void BenchClient::onFrame(const std::string& frame) {
  const auto now = monoMicros();
  // In play only calls and properties arrive: count them without decoding the JSON, so that
  // the clients keep up with the service they measure. (Keys are encoded in sorted order: a
  // call with an argument starts with it.)
  const bool counted = now >= worker_.windowStart && now < worker_.windowEnd;
  if (joined_ && frame.find("\"ev\":\"error\"") == std::string::npos) {
    if (counted) {
      worker_.stats.callsReceived += countOf(frame, "\"ev\":\"call\"");
      worker_.stats.propsReceived += countOf(frame, "\"ev\":\"props\"");
    }
    if (worker_.measuring || worker_.warming) forEachStamp(frame, [&](std::int64_t stamp) { addLatency(now, stamp); });
    return;
  }
  auto decoded = wire::decodeServer(frame);
  if (!decoded) {
    ++worker_.stats.errors;
    return;
  }
  for (const auto& m : decoded.value()) {
    if (const auto* call = std::get_if<wire::CallEvent>(&m)) {
      if (counted) ++worker_.stats.callsReceived;
      if (const auto* stamp = std::get_if<std::int32_t>(&call->arg);
          stamp && call->method == kStampedMethod && (worker_.measuring || worker_.warming))
        addLatency(now, *stamp);
    } else if (std::holds_alternative<wire::PropertiesUpdated>(m)) {
      if (counted) ++worker_.stats.propsReceived;
    } else if (std::holds_alternative<wire::Joined>(m)) {
      if (!joined_) {
        joined_ = true;
        worker_.onJoined(room_, seat_);
      }
    } else if (std::holds_alternative<wire::Error>(m)) {
      ++worker_.stats.errors;
      if (!joined_) {
        std::fprintf(stderr, "bench: %s\n", frame.c_str());
        open_ = false;
        close();
        worker_.onFailed();
      }
    }
  }
}

// Stamps are the sender's monotonic microseconds modulo 2^31.
void BenchClient::addLatency(std::int64_t now, std::int64_t stamp) {
  const auto mod = std::int64_t(1) << 31;
  const std::int64_t micros = ((now % mod) - stamp + mod) % mod;
  auto& st = worker_.stats;
  if (!worker_.measuring) return (cross_ ? st.warmCross : st.warmSame).add(micros);
  st.latency.add(micros);
  (cross_ ? st.crossNode : st.sameNode).add(micros);
  if (micros > 20'000) ++st.slowByWindow[now / 100'000];
}

void BenchClient::send(std::string text) {
  queue_.push_back(std::move(text));
  if (!writing_) writeNext();
}

void BenchClient::writeNext() {
  if (queue_.empty() || !open_) return;
  writing_ = true;
  ws_.async_write(asio::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->writing_ = false;
    self->queue_.erase(self->queue_.begin());
    if (ec) return;
    self->writeNext();
  });
}

// ---------------------------------------------------------------------------------------
// Driver: the server, the workers, the figures.

struct Child {
  pid_t pid = -1;
  int in = -1;   // we write commands
  int out = -1;  // we read lines
  std::string buffered;
};

Child spawn(const std::vector<std::string>& args, const std::vector<int>& cores) {
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe");
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    pinTo(cores);
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  c.in = toChild[1];
  c.out = fromChild[0];
  return c;
}

// The next line from a child, or none by the deadline.
std::optional<std::string> readLine(Child& c, Clock::time_point deadline) {
  for (;;) {
    if (auto nl = c.buffered.find('\n'); nl != std::string::npos) {
      std::string line = c.buffered.substr(0, nl);
      c.buffered.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{c.out, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
    char buf[65536];
    const auto n = ::read(c.out, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    c.buffered.append(buf, static_cast<std::size_t>(n));
  }
}

void command(Child& c, const char* line) {
  std::string s = std::string(line) + "\n";
  if (::write(c.in, s.data(), s.size()) < 0) std::perror("bench: write");
}

struct ProcSample {
  double cpuSeconds = 0;
  double userSeconds = 0;  // of that, in the program itself (the rest in the kernel)
  double rssKiB = 0;
  double anonKiB = 0;    // of that, not the program's code or other files: what it allocated
  double fileKiB = 0;    // of that, pages of the program's files (its code first of all), shared
  double preempted = 0;  // involuntary context switches: other work took the server's core
};

ProcSample sample(pid_t pid) {
  ProcSample s;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), {});
  // Fields after the command name, which is in parentheses and may hold spaces.
  auto close = content.rfind(')');
  if (close != std::string::npos) {
    std::istringstream rest(content.substr(close + 2));
    std::string field;
    std::vector<std::string> fields;
    while (rest >> field) fields.push_back(field);
    if (fields.size() > 13) {
      const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
      s.cpuSeconds = (std::stod(fields[11]) + std::stod(fields[12])) / tick;  // utime, stime
      s.userSeconds = std::stod(fields[11]) / tick;
    }
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) s.rssKiB = std::stod(line.substr(6));
    if (line.rfind("RssAnon:", 0) == 0) s.anonKiB = std::stod(line.substr(8));
    if (line.rfind("RssFile:", 0) == 0) s.fileKiB = std::stod(line.substr(8));
    if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) s.preempted = std::stod(line.substr(27));
  }
  return s;
}

struct Args {
  std::string server;
  int clients = 19'000;
  int procs = 0;  // 0: one per client core, at most 12
  double warmup = 5;
  double duration = 20;
  std::vector<int> serverCores;  // empty: the quietest core
  int callMs = 100;
  int propertyMs = 1000;
  bool match = false;
  bool search = false;
  bool floor = true;
  bool smoke = false;
  bool rps = false;  // receive packet steering on lo to the clients' cores, for the run
  int nodes = 1;  // more: that many nodes sharing a Redis started here
  std::string redisServer = "/usr/bin/redis-server";
  int waves = 2;     // crowds that come and go, the memory read after each
  int holdMs = -1;   // the server's player and room time-to-live; -1: its own default
  std::vector<std::string> serverArgs;  // more flags for the server (--server-arg)
  std::vector<int> searchCores{1, 2, 4};  // the server core counts a search measures
  int searchRuns = 1;  // runs per step of a search: the step reads their median
};

// How long the server holds a departed player's place and an empty room, when the bench sets it.
// The smoke check reads the memory left within its time: held places go in 2 s, not 30 + 30.
std::optional<int> heldFor(const Args& a) {
  if (a.holdMs >= 0) return a.holdMs;
  if (a.smoke) return 2000;
  return std::nullopt;
}
constexpr int kServerHoldMs = 30'000;  // the server's own player and room time-to-live

// "2-5,8" -> {2, 3, 4, 5, 8}
std::vector<int> parseCores(const std::string& list) {
  std::vector<int> out;
  std::istringstream in(list);
  std::string part;
  while (std::getline(in, part, ',')) {
    if (part.empty()) continue;
    const auto dash = part.find('-');
    const int a = std::stoi(part.substr(0, dash));
    const int b = dash == std::string::npos ? a : std::stoi(part.substr(dash + 1));
    for (int c = a; c <= b; ++c) out.push_back(c);
  }
  return out;
}

// The cores this process may use: what taskset (or a cgroup) gave it.
std::vector<int> allowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) out.push_back(c);
  if (out.empty()) out.push_back(0);
  return out;
}

// Busy share of each of `cores` over a short look, to put the server where the machine is quietest.
std::vector<int> quietest(const std::vector<int>& cores, std::size_t count) {
  auto read = [] {
    std::map<int, std::pair<double, double>> busyTotal;
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
      if (line.rfind("cpu", 0) != 0 || line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[3])))
        continue;
      std::istringstream in(line.substr(3));
      int cpu = 0;
      double user, nice, sys, idle, iowait, irq, softirq;
      in >> cpu >> user >> nice >> sys >> idle >> iowait >> irq >> softirq;
      busyTotal[cpu] = {user + nice + sys + irq + softirq, user + nice + sys + irq + softirq + idle + iowait};
    }
    return busyTotal;
  };
  auto a = read();
  std::this_thread::sleep_for(300ms);
  auto b = read();
  std::vector<std::pair<double, int>> byBusy;
  for (int c : cores) {
    const double total = b[c].second - a[c].second;
    byBusy.emplace_back(total > 0 ? (b[c].first - a[c].first) / total : 1, c);
  }
  std::sort(byBusy.begin(), byBusy.end());
  std::vector<int> out;
  for (std::size_t i = 0; i < std::min(count, byBusy.size()); ++i) out.push_back(byBusy[i].second);
  std::sort(out.begin(), out.end());
  return out;
}

std::string coreList(const std::vector<int>& cores) {
  std::string s;
  for (int c : cores) s += (s.empty() ? "" : ",") + std::to_string(c);
  return s;
}

// One counter of the service's /metrics.
double metric(std::uint16_t port, const std::string& name);

// Sums of a figure over several nodes.
double metricSum(const std::vector<std::uint16_t>& ports, const std::string& name) {
  double sum = 0;
  for (auto p : ports) sum += metric(p, name);
  return sum;
}

// One command to Redis over a plain socket; its raw answer.
std::string redisAsk(int port, const std::string& command) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string answer;
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::write(s, command.data(), command.size()) == static_cast<ssize_t>(command.size())) {
    pollfd pf{s, POLLIN, 0};
    char buf[65536];
    while (poll(&pf, 1, answer.empty() ? 1000 : 50) > 0) {
      const auto n = ::read(s, buf, sizeof buf);
      if (n <= 0) break;
      answer.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(s);
  return answer;
}

double redisUsedMemory(int port) {
  const auto info = redisAsk(port, "INFO memory\r\n");
  const auto at = info.find("used_memory:");
  return at == std::string::npos ? 0 : std::stod(info.substr(at + 12));
}

int freeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

double metric(std::uint16_t port, const std::string& name) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  double value = -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string req = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::write(fd, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
      std::string body;
      char buf[65536];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) body.append(buf, static_cast<std::size_t>(n));
      const auto at = body.find("\n" + name + " ");
      if (at != std::string::npos) value = std::stod(body.substr(at + name.size() + 2));
    }
  }
  ::close(fd);
  return value;
}

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The floor: a bare loop of plain write() calls, one WebSocket frame of a call event each,
// round-robin over `connections` loopback connections drained by another process. Runs on
// `core`; returns CPU seconds per frame.
double measureFloor(int connections, const std::vector<int>& core, const std::vector<int>& sinkCores, double seconds) {
  const std::string payload = wire::encode(wire::ServerMessage(
      wire::CallEvent{123456, 1, "RandomNumber", "RpcRandomTicketNumberGenerator", std::int32_t{1234567890}}));
  std::string frame;
  frame += static_cast<char>(0x81);
  if (payload.size() < 126) {
    frame += static_cast<char>(payload.size());
  } else {
    frame += static_cast<char>(126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xff);
  }
  frame += payload;

  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, 4096);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

  pid_t sink = fork();
  if (sink == 0) {  // accepts and reads everything, forever
    pinTo(sinkCores);
    int ep = epoll_create1(0);
    epoll_event ev{EPOLLIN, {}};
    ev.data.fd = listener;
    epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
    std::vector<epoll_event> events(1024);
    static char buf[1 << 16];
    for (;;) {
      const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), -1);
      for (int i = 0; i < n; ++i) {
        const int fd = events[static_cast<std::size_t>(i)].data.fd;
        if (fd == listener) {
          const int c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
          if (c < 0) continue;
          epoll_event e{EPOLLIN, {}};
          e.data.fd = c;
          epoll_ctl(ep, EPOLL_CTL_ADD, c, &e);
        } else if (::read(fd, buf, sizeof buf) <= 0) {
          ::close(fd);
        }
      }
    }
  }
  int result[2];
  if (pipe(result) != 0) return 0;
  pid_t writer = fork();
  if (writer == 0) {
    pinTo(core);
    std::vector<int> fds;
    for (int i = 0; i < connections; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      int one = 1;
      ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      sockaddr_in src{};
      src.sin_family = AF_INET;
      src.sin_addr.s_addr = htonl((127u << 24) | static_cast<unsigned>(2 + (i / 2000) % 250));
      ::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        continue;
      }
      fds.push_back(fd);
    }
    std::uint64_t frames = 0;
    const double c0 = threadCpuSeconds();
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end && !fds.empty())
      for (int k = 0; k < 256; ++k, ++frames)
        if (::write(fds[frames % fds.size()], frame.data(), frame.size()) < 0) break;
    const double cpu = threadCpuSeconds() - c0;
    const double perFrame = frames ? cpu / static_cast<double>(frames) : 0;
    if (::write(result[1], &perFrame, sizeof perFrame) < 0) _exit(1);
    _exit(0);
  }
  ::close(result[1]);
  double perFrame = 0;
  if (::read(result[0], &perFrame, sizeof perFrame) != sizeof perFrame) perFrame = 0;
  ::close(result[0]);
  int status = 0;
  waitpid(writer, &status, 0);
  kill(sink, SIGKILL);
  waitpid(sink, &status, 0);
  ::close(listener);
  return perFrame;
}

// Receive packet steering on the loopback device for the life of this object: the receiving
// end of each loopback segment is processed on one of `cores` (the clients') instead of in the
// sender's (the server's) softirq. What was set before is put back.
class LoopbackSteering {
 public:
  explicit LoopbackSteering(const std::vector<int>& cores) {
    std::ifstream in(kPath);
    if (!std::getline(in, before_)) return;
    std::vector<std::uint32_t> words(1);
    for (int c : cores) {
      if (static_cast<std::size_t>(c / 32) >= words.size()) words.resize(static_cast<std::size_t>(c / 32) + 1);
      words[static_cast<std::size_t>(c / 32)] |= 1u << (c % 32);
    }
    std::string mask;
    for (std::size_t i = words.size(); i-- > 0;) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%s%08x", mask.empty() ? "" : ",", words[i]);
      mask += buf;
    }
    std::ofstream out(kPath);
    out << mask << "\n";
    out.flush();
    on_ = static_cast<bool>(out);
    mask_ = mask;
  }
  ~LoopbackSteering() {
    if (!on_) return;
    std::ofstream out(kPath);
    out << before_ << "\n";
  }
  LoopbackSteering(const LoopbackSteering&) = delete;
  LoopbackSteering& operator=(const LoopbackSteering&) = delete;
  bool on() const { return on_; }
  const std::string& mask() const { return mask_; }

 private:
  static constexpr const char* kPath = "/sys/class/net/lo/queues/rx-0/rps_cpus";
  std::string before_, mask_;
  bool on_ = false;
};

struct RunResult {
  int clients = 0;
  int held = 0;
  double p99 = 0;
  double skipped = 0;  // share of the hosts' ticks skipped because their clients fell behind
  bool sound = false;
};

RunResult runOnce(const Args& a, const std::string& self, int wanted, const std::vector<int>& serverCores,
                  const std::vector<int>& clientCores, bool verbose) {
  const int rooms = std::max(1, wanted / kRoomSize);
  const int clients = rooms * kRoomSize;
  const int procs = std::min(rooms, a.procs > 0 ? a.procs : std::clamp(static_cast<int>(clientCores.size()), 1, 12));
  const int callMs = a.match ? 5000 : a.callMs;
  std::optional<LoopbackSteering> steering;
  if (a.rps) {
    steering.emplace(clientCores);
    if (!steering->on()) {
      std::fprintf(stderr, "bench: cannot set receive packet steering on lo (needs root)\n");
      return {};
    }
  }
  if (verbose) {
    if (steering)
      std::printf("loopback: receive packet steering to the clients' cores (rps_cpus %s), restored after the run\n",
                  steering->mask().c_str());
    else
      std::printf("loopback: plain (the server's core also runs its receivers' TCP receive path)\n");
    std::printf("quorlani_bench: %d clients in %d rooms of %d, %d client processes on cores %s; server on cores %s\n",
                clients, rooms, kRoomSize, procs, coreList(clientCores).c_str(), coreList(serverCores).c_str());
    if (a.match)
      std::printf("traffic: match (ready flags, money, tickets at the start; a number every 5 s; a claim every 15 s)\n");
    else
      std::printf("traffic: each host one call every %d ms, each client one property every %d ms\n", callMs,
                  callMs * std::max(kRoomSize, a.propertyMs / callMs));
  }
  // One node, or several sharing a Redis: Redis on the last of the server cores, the others
  // shared out among the nodes.
  const int nodeCount = std::max(1, a.nodes);
  std::vector<int> nodeCores = serverCores;
  std::vector<int> redisCores;
  Child redis;
  int redisPort = 0;
  if (nodeCount > 1) {
    if (nodeCores.size() < static_cast<std::size_t>(nodeCount) + 1) {
      std::fprintf(stderr, "bench: %d nodes need at least %d server cores (one for Redis)\n", nodeCount, nodeCount + 1);
      return {};
    }
    redisCores = {nodeCores.back()};
    nodeCores.pop_back();
    redisPort = freeLoopbackPort();
    const std::string dir = "/tmp/quorlani-bench-redis-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    redis = spawn({a.redisServer, "--port", std::to_string(redisPort), "--bind", "127.0.0.1", "--save", "",
                   "--appendonly", "no", "--dir", dir, "--daemonize", "no", "--loglevel", "warning"},
                  redisCores);
    for (auto until = Clock::now() + 10s; Clock::now() < until;)
      if (redisAsk(redisPort, "PING\r\n").rfind("+PONG", 0) == 0) break;
  }
  std::vector<Child> servers;
  std::vector<std::uint16_t> ports;
  std::vector<std::vector<int>> coresOf;
  for (int n = 0; n < nodeCount; ++n) {
    std::vector<int> mine;
    for (std::size_t i = static_cast<std::size_t>(n); i < nodeCores.size(); i += static_cast<std::size_t>(nodeCount))
      mine.push_back(nodeCores[i]);
    std::vector<std::string> serverArgs{a.server, "--port", "0", "--max-clients", std::to_string(clients + 100),
                                        "--max-rooms", std::to_string(rooms + 100), "--static", "/nonexistent",
                                        "--threads", std::to_string(mine.size())};
    if (const auto hold = heldFor(a))
      serverArgs.insert(serverArgs.end(), {"--player-ttl-ms", std::to_string(*hold), "--room-ttl-ms", std::to_string(*hold)});
    serverArgs.insert(serverArgs.end(), a.serverArgs.begin(), a.serverArgs.end());
    if (nodeCount > 1)
      serverArgs.insert(serverArgs.end(), {"--redis", "redis://127.0.0.1:" + std::to_string(redisPort), "--node-name",
                                           "b" + std::to_string(n + 1)});
    servers.push_back(spawn(serverArgs, mine));
    coresOf.push_back(mine);
    std::uint16_t port = 0;
    const auto bannerDeadline = Clock::now() + 10s;
    while (auto line = readLine(servers.back(), bannerDeadline)) {
      if (auto at = line->find("open http://127.0.0.1:"); at != std::string::npos) {
        port = static_cast<std::uint16_t>(std::stoi(line->substr(at + 22)));
        break;
      }
    }
    if (port == 0) {
      std::fprintf(stderr, "bench: the server did not start\n");
      for (auto& sv : servers) kill(sv.pid, SIGKILL);
      if (redis.pid > 0) kill(redis.pid, SIGKILL);
      return {};
    }
    ports.push_back(port);
  }
  if (nodeCount > 1) {
    // Every node sees the others before the players come.
    for (auto until = Clock::now() + 10s; Clock::now() < until;) {
      bool all = true;
      for (auto p : ports) all = all && metric(p, "quorlani_cluster_nodes") == nodeCount;
      if (all) break;
      std::this_thread::sleep_for(50ms);
    }
    if (verbose) {
      std::printf("nodes: %d, cores", nodeCount);
      for (auto& c : coresOf) std::printf(" %s", coreList(c).c_str());
      std::printf("; Redis on core %s\n", coreList(redisCores).c_str());
    }
  }
  Child& server = servers.front();
  const std::uint16_t port = ports.front();
  std::string portList;
  for (auto p : ports) portList += (portList.empty() ? "" : ",") + std::to_string(p);
  auto sampleAll = [&] {
    std::vector<ProcSample> out;
    for (auto& sv : servers) out.push_back(sample(sv.pid));
    return out;
  };
  auto sum = [](const std::vector<ProcSample>& v) {
    ProcSample t;
    for (const auto& x : v) t.cpuSeconds += x.cpuSeconds, t.userSeconds += x.userSeconds, t.rssKiB += x.rssKiB, t.anonKiB += x.anonKiB, t.fileKiB += x.fileKiB, t.preempted += x.preempted;
    return t;
  };
  const auto redisIdle = nodeCount > 1 ? redisUsedMemory(redisPort) : 0;
  const auto baseline = sum(sampleAll());
  const double heapIdle = metricSum(ports, "quorlani_heap_in_use_bytes");
  (void)server;
  (void)port;

  auto spawnWorkers = [&] {
    std::vector<Child> out;
    int roomStart = 0;
    for (int p = 0; p < procs; ++p) {
      const int count = rooms / procs + (p < rooms % procs ? 1 : 0);
      out.push_back(spawn({self, "--worker", portList, std::to_string(count), std::to_string(roomStart),
                           std::to_string(roomStart * kRoomSize), std::to_string(callMs),
                           std::to_string(std::max(kRoomSize, a.propertyMs / callMs)), a.match ? "match" : "synthetic"},
                          clientCores));
      roomStart += count;
    }
    return out;
  };
  std::vector<Child> workers = spawnWorkers();

  // Connect everyone (bounded), then traffic, then the measured window.
  const auto t0 = Clock::now();
  int held = 0;
  const auto connectDeadline = Clock::now() + std::chrono::seconds(30 + clients / 500);
  for (auto& w : workers) {
    auto line = readLine(w, connectDeadline);
    if (line && line->rfind("ready ", 0) == 0) held += std::stoi(line->substr(6));
  }
  const double connectSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (verbose) std::printf("connected and joined: %d of %d clients in %.1f s\n", held, clients, connectSeconds);
  const auto connected = sum(sampleAll());

  // The window, by the clock the clients share: they count the calls and properties inside it.
  const auto windowStart = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(a.warmup));
  const auto windowEnd = windowStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(a.duration));
  auto micros = [](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  };
  const std::string go = "go " + std::to_string(micros(windowStart)) + " " + std::to_string(micros(windowEnd));
  for (auto& w : workers) command(w, go.c_str());
  // The warm-up holds a match's start (flags, tickets, the first number of every room, spread
  // over the first 5 s): printed apart, unless --warmup 0 puts it in the measure.
  std::this_thread::sleep_until(windowStart);
  for (auto& w : workers) command(w, "measure");
  const double framesIn0 = metricSum(ports, "quorlani_frames_received_total");
  const double framesOut0 = metricSum(ports, "quorlani_frames_sent_total");
  const double events0 = metricSum(ports, "quorlani_messages_sent_total");
  const auto beforeEach = sampleAll();
  const auto before = sum(beforeEach);
  const auto redisBefore = nodeCount > 1 ? sample(redis.pid) : ProcSample{};
  // The server's figures over a window of their own, as long as the clients' (the samples above
  // may come late from a saturated server).
  const auto m0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(a.duration));
  const auto afterEach = sampleAll();
  const auto after = sum(afterEach);
  const auto redisAfter = nodeCount > 1 ? sample(redis.pid) : ProcSample{};
  const double redisUsed = nodeCount > 1 ? redisUsedMemory(redisPort) : 0;
  const double window = std::chrono::duration<double>(Clock::now() - m0).count();
  const double framesIn = metricSum(ports, "quorlani_frames_received_total") - framesIn0;
  const double framesOut = metricSum(ports, "quorlani_frames_sent_total") - framesOut0;
  const double events = metricSum(ports, "quorlani_messages_sent_total") - events0;
  for (auto& w : workers) command(w, "stop");

  WorkerStats total;
  int open = 0;
  const auto resultDeadline = Clock::now() + 20s;
  for (auto& w : workers) {
    while (auto line = readLine(w, resultDeadline)) {
      if (line->rfind("result ", 0) != 0) continue;
      std::istringstream in(line->substr(7));
      int o = 0;
      std::uint64_t v[7];
      in >> o >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> v[6];
      open += o;
      total.callsSent += v[0];
      total.callsReceived += v[1];
      total.propsSent += v[2];
      total.propsReceived += v[3];
      total.errors += v[4];
      total.closed += v[5];
      total.ticksSkipped += v[6];
      std::string bucket;
      while (in >> bucket) {
        if (bucket[0] == 'l') {
          const auto colon = bucket.find(':');
          total.slowByWindow[std::stoll(bucket.substr(1, colon - 1))] += std::stoull(bucket.substr(colon + 1));
          continue;
        }
        Histogram* into = &total.latency;
        if (bucket[0] == 's') into = &total.sameNode;
        if (bucket[0] == 'c') into = &total.crossNode;
        if (bucket[0] == 'w') into = &total.warmSame;
        if (bucket[0] == 'x') into = &total.warmCross;
        const std::size_t skip = into == &total.latency ? 0 : 1;
        auto colon = bucket.find(':');
        auto i = std::stoul(bucket.substr(skip, colon - skip));
        auto n = std::stoull(bucket.substr(colon + 1));
        into->counts[i] += n;
        into->total += n;
      }
      break;
    }
  }
  for (auto& w : workers) {
    int status = 0;
    waitpid(w.pid, &status, 0);
  }
  // Every client has gone. The service holds each departed player's place, and a room with
  // only such players, for their time-to-live (30 s each by default; --hold-ms) so that they
  // may rejoin: the memory is read once it holds nobody and has handed freed memory back
  // (it does so at most once a second).
  const int holdMs = heldFor(a).value_or(kServerHoldMs);
  auto settled = [&] {
    const auto until = Clock::now() + std::chrono::milliseconds(2 * holdMs + 15'000);
    auto held = [&] {
      return metricSum(ports, "quorlani_connections") + metricSum(ports, "quorlani_rooms") +
             metricSum(ports, "quorlani_inactive_players");
    };
    while (Clock::now() < until && held() != 0) std::this_thread::sleep_for(100ms);
    const double returns = metricSum(ports, "quorlani_memory_returns_total");
    // The return may have come before nobody was seen held: then none follows.
    for (const auto soon = std::min(until, Clock::now() + 1500ms);
         Clock::now() < soon && metricSum(ports, "quorlani_memory_returns_total") <= returns;)
      std::this_thread::sleep_for(100ms);
    return std::pair{sum(sampleAll()), metricSum(ports, "quorlani_heap_in_use_bytes")};
  };
  ProcSample left = sum(sampleAll());
  double heapLeft = 0;
  // Later crowds of the same size: memory that a pool keeps stays level; a leak grows.
  std::vector<std::pair<ProcSample, double>> laterWaves;
  if (verbose) {
    std::tie(left, heapLeft) = settled();
    for (int w = 1; w < a.waves; ++w) {
      auto crowd = spawnWorkers();
      const auto joinDeadline = Clock::now() + std::chrono::seconds(30 + clients / 500);
      for (auto& c : crowd) readLine(c, joinDeadline);
      for (auto& c : crowd) command(c, "go");
      std::this_thread::sleep_for(2s);
      for (auto& c : crowd) command(c, "stop");
      const auto doneDeadline = Clock::now() + 20s;
      for (auto& c : crowd)
        while (auto line = readLine(c, doneDeadline))
          if (line->rfind("result ", 0) == 0) break;
      for (auto& c : crowd) {
        int st = 0;
        waitpid(c.pid, &st, 0);
      }
      laterWaves.push_back(settled());
    }
  }
  int status = 0;
  for (auto& sv : servers) kill(sv.pid, SIGTERM);
  for (auto& sv : servers) waitpid(sv.pid, &status, 0);
  if (redis.pid > 0) {
    kill(redis.pid, SIGTERM);
    waitpid(redis.pid, &status, 0);
  }

  RunResult r;
  r.clients = clients;
  r.held = open;
  r.p99 = total.latency.percentileMillis(0.99);
  if (total.callsSent + total.ticksSkipped > 0)
    r.skipped = static_cast<double>(total.ticksSkipped) / static_cast<double>(total.callsSent + total.ticksSkipped);
  // A run is sound when everyone stayed and calls got through; speed is for people to read.
  r.sound = open == clients && total.callsReceived > 0 && total.latency.total > 0;
  if (!verbose) return r;

  const double cpu = after.cpuSeconds - before.cpuSeconds;
  const double perThousand = cpu / window / (std::max(open, 1) / 1000.0);
  std::printf("\n--- figures (measured over %.1f s after %.1f s of warm-up) ---\n", window, a.warmup);
  std::printf("clients held:                %d of %d (%llu disconnects, %llu errors)\n", open, clients,
              static_cast<unsigned long long>(total.closed), static_cast<unsigned long long>(total.errors));
  std::printf("rooms:                       %d\n", rooms);
  std::printf("calls/s sent by hosts:       %.0f\n", static_cast<double>(total.callsSent) / a.duration);
  if (total.ticksSkipped > 0)
    std::printf("ticks skipped by late hosts: %llu (%.1f %%): the clients' cores fell behind, the load was lighter\n",
                static_cast<unsigned long long>(total.ticksSkipped), 100 * r.skipped);
  std::printf("call events/s delivered:     %.0f (of %.0f expected)\n",
              static_cast<double>(total.callsReceived) / a.duration,
              static_cast<double>(total.callsSent) * kRoomSize / a.duration);
  std::printf("property updates/s:          %.0f sent, %.0f delivered\n",
              static_cast<double>(total.propsSent) / a.duration, static_cast<double>(total.propsReceived) / a.duration);
  auto ms = [&](double p) {
    const double v = total.latency.percentileMillis(p);
    char buf[32];
    if (v >= static_cast<double>(kBuckets) * kBucketMicros / 1000.0) std::snprintf(buf, sizeof buf, "> %d ms", kBuckets * kBucketMicros / 1000);
    else std::snprintf(buf, sizeof buf, "%.2f ms", v);
    return std::string(buf);
  };
  std::printf("fan-out latency:             p50 %s, p99 %s, p99.9 %s (%llu samples)\n", ms(0.50).c_str(),
              ms(0.99).c_str(), ms(0.999).c_str(), static_cast<unsigned long long>(total.latency.total));
  if (!total.slowByWindow.empty()) {
    std::uint64_t slow = 0;
    std::vector<std::pair<std::uint64_t, std::int64_t>> worst;
    for (const auto& [window, n] : total.slowByWindow) {
      slow += n;
      worst.emplace_back(n, window);
    }
    std::sort(worst.rbegin(), worst.rend());
    const auto first = micros(windowStart) / 100'000;
    std::printf("over 20 ms:                  %llu deliveries, in %zu of the %d windows of 100 ms; most at", static_cast<unsigned long long>(slow),
                worst.size(), static_cast<int>(a.duration * 10));
    for (std::size_t i = 0; i < std::min<std::size_t>(worst.size(), 5); ++i)
      std::printf(" +%.1f s (%llu)", static_cast<double>(worst[i].second - first) / 10, static_cast<unsigned long long>(worst[i].first));
    std::printf("\n");
  }
  if (nodeCount > 1) {
    auto of = [&](const Histogram& h, double p) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f ms", h.percentileMillis(p));
      return std::string(buf);
    };
    std::printf("  same-node deliveries:      p50 %s, p99 %s (%llu samples)\n", of(total.sameNode, 0.5).c_str(),
                of(total.sameNode, 0.99).c_str(), static_cast<unsigned long long>(total.sameNode.total));
    std::printf("  cross-node deliveries:     p50 %s, p99 %s (%llu samples)\n", of(total.crossNode, 0.5).c_str(),
                of(total.crossNode, 0.99).c_str(), static_cast<unsigned long long>(total.crossNode.total));
    if (total.warmSame.total + total.warmCross.total > 0)
      std::printf("  in the warm-up (not above): same-node p50 %s, p99 %s; cross-node p50 %s, p99 %s\n",
                  of(total.warmSame, 0.5).c_str(), of(total.warmSame, 0.99).c_str(), of(total.warmCross, 0.5).c_str(),
                  of(total.warmCross, 0.99).c_str());
    for (std::size_t n = 0; n < servers.size(); ++n)
      std::printf("  node b%zu on cores %-9s %.0f%% of one core, %.1f MiB\n", n + 1, coreList(coresOf[n]).c_str(),
                  100 * (afterEach[n].cpuSeconds - beforeEach[n].cpuSeconds) / window, afterEach[n].rssKiB / 1024);
    std::printf("  Redis on core %-12s %.0f%% of one core, %.1f MiB resident, used_memory %.1f MiB "
                "(%.0f bytes per client, %.0f per room over idle)\n",
                coreList(redisCores).c_str(), 100 * (redisAfter.cpuSeconds - redisBefore.cpuSeconds) / window,
                redisAfter.rssKiB / 1024, redisUsed / 1048576, (redisUsed - redisIdle) / std::max(open, 1),
                (redisUsed - redisIdle) / std::max(rooms, 1));
  }
  std::printf("server CPU:                  %.2f s in %.1f s = %.0f%% of one core (%zu cores given)\n", cpu, window,
              100 * cpu / window, serverCores.size());
  std::printf("server CPU per 1,000 clients: %.3f CPU-seconds per second\n", perThousand);
  std::printf("frames:                      %.0f/s written (%.0f events/s), %.0f/s read\n", framesOut / window,
              events / window, framesIn / window);
  if (framesOut + framesIn > 0)
    std::printf("server CPU per frame:        %.2f us (frames written and read), %.2f us per written frame\n",
                cpu / (framesOut + framesIn) * 1e6, framesOut > 0 ? cpu / framesOut * 1e6 : 0.0);
  if (framesOut + framesIn > 0) {
    const double user = after.userSeconds - before.userSeconds;
    std::printf("  of which:                  %.2f us in the server's own code, %.2f us in the kernel\n",
                user / (framesOut + framesIn) * 1e6, (cpu - user) / (framesOut + framesIn) * 1e6);
  }
  if (a.floor) {
    const double floor = measureFloor(std::max(open, 1), {serverCores.front()}, clientCores, 3.0);
    std::printf("floor (bare write() loop):   %.2f us per frame over %d connections, on core %d\n", floor * 1e6,
                std::max(open, 1), serverCores.front());
    if (floor > 0 && framesOut + framesIn > 0)
      std::printf("server / floor:              %.2f x (per frame written and read)\n",
                  cpu / (framesOut + framesIn) / floor);
  }
  std::printf("server preempted:            %.0f times (other work on its cores)\n",
              after.preempted - before.preempted);
  std::printf("server resident memory:      %.1f MiB idle, %.1f MiB with clients, %.1f MiB at the end, "
              "%.1f MiB after they left\n",
              baseline.rssKiB / 1024, connected.rssKiB / 1024, after.rssKiB / 1024, left.rssKiB / 1024);
  std::printf("resident memory per client:  %.2f KiB (growth over idle), %.2f KiB (whole process); "
              "%.2f KiB connected before the traffic\n",
              (after.rssKiB - baseline.rssKiB) / std::max(open, 1), after.rssKiB / std::max(open, 1),
              (connected.rssKiB - baseline.rssKiB) / std::max(held, 1));
  auto pct = [](double now, double idle) { return idle > 0 ? 100 * (now - idle) / idle : 0.0; };
  std::printf("memory after they left:      %+.0f %% of idle (resident, all of it)\n", pct(left.rssKiB, baseline.rssKiB));
  // Resident memory in its two parts: what the process allocated (anonymous) and the pages of
  // its files, its code above all, which traffic first runs and other processes share.
  std::printf("  resident (MiB)              total    anon    file   total vs idle\n");
  auto row = [&](const std::string& when, const ProcSample& x) {
    std::printf("  %-26s %6.2f  %6.2f  %6.2f   %+5.0f %%\n", when.c_str(), x.rssKiB / 1024, x.anonKiB / 1024,
                x.fileKiB / 1024, pct(x.rssKiB, baseline.rssKiB));
  };
  row("idle", baseline);
  row("with clients", connected);
  row("at the end", after);
  row("after they left", left);
  for (std::size_t w = 0; w < laterWaves.size(); ++w)
    row("after wave " + std::to_string(w + 2), laterWaves[w].first);
  std::printf("  heap in use (allocator):   %.2f MiB idle, %.2f after they left (%.0f bytes per departed client)",
              heapIdle / 1048576, heapLeft / 1048576, (heapLeft - heapIdle) / std::max(held, 1));
  for (std::size_t w = 0; w < laterWaves.size(); ++w) std::printf(", %.2f after wave %zu", laterWaves[w].second / 1048576, w + 2);
  std::printf("\n");
  if (!r.sound) std::printf("bench: not every client was held, or no call got through\n");
  return r;
}

// The largest client count at p99 < 20 ms and < 50 ms, per number of server cores.
int searchCapacity(const Args& a, const std::string& self, const std::vector<int>& cores) {
  std::printf("capacity search (%s workload, %.0f s measured per step, %s)\n", a.match ? "match" : "synthetic",
              a.duration, a.rps ? "receive packet steering on lo to the clients' cores" : "plain loopback");
  for (int count : a.searchCores) {
    const auto n = static_cast<std::size_t>(count);
    if (n + 1 > cores.size()) break;
    const auto serverCores = quietest(cores, n);
    std::vector<int> clientCores;
    for (int c : cores)
      if (std::find(serverCores.begin(), serverCores.end(), c) == serverCores.end()) clientCores.push_back(c);
    int best20 = 0, best50 = 0;
    int hi20 = 0, hi50 = 0;  // the fewest clients seen over each bound (0: none yet)
    // A step of several runs reads the median run: on a machine shared with other work one run
    // near the edge can land a second either side of it.
    auto step = [&](int clients) {
      std::vector<RunResult> runs;
      for (int i = 0; i < a.searchRuns; ++i) runs.push_back(runOnce(a, self, clients, serverCores, clientCores, false));
      std::sort(runs.begin(), runs.end(), [](const RunResult& x, const RunResult& y) {
        return !x.sound != !y.sound ? x.sound : x.p99 < y.p99;  // unsound runs count as the worst
      });
      const RunResult r = runs[runs.size() / 2];
      std::printf("  %zu core(s) %s: %6d clients held %6d, p99 %.2f ms", n, coreList(serverCores).c_str(), r.clients,
                  r.held, r.p99);
      if (runs.size() > 1) {
        std::printf(" (median of");
        for (const auto& x : runs) std::printf(" %.2f%s", x.p99, x.sound ? "" : "!");
        std::printf(")");
      }
      if (r.skipped > 0.001) std::printf(" (clients behind: %.1f %% of ticks skipped)", 100 * r.skipped);
      std::printf("\n");
      std::fflush(stdout);
      auto mark = [&](double bound, int& best, int& hi) {
        if (r.sound && r.p99 < bound) best = std::max(best, r.clients);
        else if (hi == 0 || r.clients < hi) hi = r.clients;
      };
      mark(20, best20, hi20);
      mark(50, best50, hi50);
      return r;
    };
    // Steps up until a step fails both; then a finer look between the last good and the first
    // bad, for each bound.
    for (int clients = 1500; clients <= a.clients; clients = std::min(a.clients, clients * 3 / 2)) {
      const auto r = step(clients);
      if (!r.sound || r.p99 >= 50 || clients == a.clients) break;
    }
    // Halves each gap until it is within 3 % (a ratio between core counts reads to about 0.05).
    for (auto [best, hi] : {std::pair{&best50, &hi50}, std::pair{&best20, &hi20}})
      for (int tries = 0; tries < 4 && *hi > *best && *hi - *best > std::max(150, *best * 3 / 100); ++tries)
        step((*best + *hi) / 2);
    std::printf("capacity on %zu server core(s): %d clients at p99 < 20 ms, %d at p99 < 50 ms\n", n, best20, best50);
    std::fflush(stdout);
  }
  return 0;
}

int drive(const Args& a, const std::string& self) {
  raiseFileLimit();
  const auto cores = allowedCores();
  if (cores.size() < 2) {
    std::fprintf(stderr, "bench: needs at least two cores (one for the server, one for clients)\n");
    return 2;
  }
  if (a.rps && !LoopbackSteering(cores).on()) {
    std::fprintf(stderr, "bench: --rps: cannot set receive packet steering on lo (needs root)\n");
    return 2;
  }
  if (a.search) return searchCapacity(a, self, cores);
  std::vector<int> serverCores = a.serverCores.empty() ? quietest(cores, 1) : a.serverCores;
  std::vector<int> clientCores;
  for (int c : cores)
    if (std::find(serverCores.begin(), serverCores.end(), c) == serverCores.end()) clientCores.push_back(c);
  if (clientCores.empty()) {
    std::fprintf(stderr, "bench: --server-cores leaves no core for the clients\n");
    return 2;
  }
  return runOnce(a, self, a.clients, serverCores, clientCores, true).sound ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--worker") {
    if (args.size() < 7) return 2;
    raiseFileLimit();
    WorkerConfig c;
    std::istringstream ports(args[1]);
    for (std::string p; std::getline(ports, p, ',');) c.ports.push_back(static_cast<std::uint16_t>(std::stoi(p)));
    c.rooms = std::stoi(args[2]);
    c.firstRoom = std::stoi(args[3]);
    c.sourceBase = std::stoi(args[4]);
    c.callInterval = std::chrono::milliseconds(std::stoi(args[5]));
    c.propertyEvery = std::stoi(args[6]);
    c.match = args.size() > 7 && args[7] == "match";
    if (!stampReaderMatchesEncoder()) {
      std::fprintf(stderr, "bench: the stamp reader does not read the encoder's call events\n");
      return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    Worker(c).run();
    return 0;
  }
  Args a;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto value = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
    if (args[i] == "--server") a.server = value();
    else if (args[i] == "--clients") a.clients = std::stoi(value());
    else if (args[i] == "--procs") a.procs = std::stoi(value());
    else if (args[i] == "--warmup") a.warmup = std::stod(value());
    else if (args[i] == "--duration") a.duration = std::stod(value());
    else if (args[i] == "--server-core" || args[i] == "--server-cores") a.serverCores = parseCores(value());
    else if (args[i] == "--workload") {
      const auto w = value();
      if (w != "match" && w != "synthetic") {
        std::fprintf(stderr, "bench: --workload is synthetic or match\n");
        return 2;
      }
      a.match = w == "match";
    }
    else if (args[i] == "--search") a.search = true;
    else if (args[i] == "--no-floor") a.floor = false;
    else if (args[i] == "--call-ms") a.callMs = std::max(1, std::stoi(value()));
    else if (args[i] == "--property-ms") a.propertyMs = std::stoi(value());
    else if (args[i] == "--smoke") a.smoke = true;
    else if (args[i] == "--rps") a.rps = true;
    else if (args[i] == "--nodes") a.nodes = std::max(1, std::stoi(value()));
    else if (args[i] == "--redis-server") a.redisServer = value();
    else if (args[i] == "--waves") a.waves = std::max(1, std::stoi(value()));
    else if (args[i] == "--hold-ms") a.holdMs = std::max(0, std::stoi(value()));
    else if (args[i] == "--server-arg") a.serverArgs.push_back(value());
    else if (args[i] == "--search-cores") a.searchCores = parseCores(value());
    else if (args[i] == "--search-runs") a.searchRuns = std::max(1, std::stoi(value()));
    else {
      std::printf(
          "Usage: quorlani_bench --server PATH [--clients N] [--procs P] [--warmup S] [--duration S]\n"
          "                      [--server-cores LIST] [--workload synthetic|match] [--call-ms MS]\n"
          "                      [--property-ms MS] [--search] [--no-floor] [--smoke] [--rps]\n"
          "                      [--nodes N [--redis-server PATH]] [--waves N] [--hold-ms MS]\n"
          "                      [--server-arg ARG]... [--search-cores LIST] [--search-runs N]\n"
          "Keeps to the cores it was given (taskset). Starts the server on LIST (e.g. 2-5; default: the\n"
          "quietest core), one transport thread per core, and N clients (default 19000) in rooms of 6 on\n"
          "the other cores, runs the traffic for S seconds (default 20) and prints the figures, with the\n"
          "floor: the CPU per frame of a bare loop of write() calls to as many loopback connections.\n"
          "synthetic: each host one call every 100 ms, each client one property change per second\n"
          "(--call-ms, --property-ms change that). match: flags, money and tickets at the start, a\n"
          "number every 5 s, a claim every 15 s. The warm-up (--warmup, default 5 s) holds a match's start\n"
          "(every room's flags, tickets and first number); its latencies are printed apart.\n"
          "--search: the largest client count (up to N) at p99 < 20 ms and < 50 ms on 1, 2 and 4 cores\n"
          "(--search-cores 1,2: on those counts only; --search-runs 3: each step's median of 3 runs).\n"
          "--smoke: 60 clients, 2 processes, 1 s warm-up, 3 s measured, no floor.\n"
          "--rps: for each run, receive packet steering on lo to the clients' cores (root; the setting\n"
          "is put back after): the receiving side of loopback, which a real network's receivers pay\n"
          "themselves, leaves the server's cores. Plain loopback without it.\n"
          "--nodes N: N nodes sharing a Redis started here (on the last server core; the other server\n"
          "cores shared out among the nodes); each room's host and two guests on one node, three guests\n"
          "on others; same-node and cross-node latencies apart, each node's CPU and Redis's.\n"
          "After the clients leave, the server's memory is read once it holds nobody (a departed player's\n"
          "place is held for rejoining: --hold-ms, passed as the server's player and room time-to-live,\n"
          "default the server's 30 s each); --waves N (default 2): N crowds come and go, memory after each.\n"
          "--server-arg ARG: one more argument for the server, e.g. --server-arg --io-uring --server-arg off.\n");
      return args[i] == "--help" ? 0 : 2;
    }
  }
  if (a.smoke) {
    a.clients = 60;
    a.procs = 2;
    a.warmup = 1;
    a.duration = 3;
    a.floor = false;
  }
  if (a.server.empty()) {
    std::fprintf(stderr, "bench: --server PATH of the quorlani binary is needed\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  char self[4096];
  const auto n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  return drive(a, self);
}
