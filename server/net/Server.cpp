#include "net/Server.hpp"

#include <utility>  // before Asio: its C++20 coroutine header needs std::exchange
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <malloc.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cctype>

#include <filesystem>

#include <algorithm>
#include <atomic>
#include <thread>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "cluster/Cluster.hpp"
#include "engine/Engine.hpp"
#include "engine/TokenBucket.hpp"
#include "net/BotCompanion.hpp"
#include "net/Handoff.hpp"
#include "net/Metrics.hpp"
#include "net/RenewableLoop.hpp"
#include "net/StaticFiles.hpp"
#include "net/UringSender.hpp"

namespace quorlani::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using server::ClientId;
using server::Millis;

namespace {

constexpr auto kTickInterval = std::chrono::milliseconds(100);
constexpr auto kShutdownGrace = std::chrono::seconds(2);
constexpr std::size_t kMaxBatchBytes = 64 * 1024;
// The thread that runs the engine carries connections too, fewer than the others: it skips one
// round in `engineSkipEvery` of the accepting round-robin (see Server::Impl). Beside one other
// thread it takes two shares in three (at half a share, 69 % of its core against the other's
// 88 %; at two in three, 74 % against 76 %); among more, whose connections the engine serves
// as well, half a share.
constexpr std::size_t engineSkipEvery(std::size_t threads) { return threads == 2 ? 3 : threads > 2 ? 2 : 0; }

// A table that grew for a crowd keeps its buckets after the crowd has gone: give them back
// once it is mostly empty.
template <class Map>
void shrinkIfSparse(Map& map) {
  if (map.bucket_count() > 1024 && map.size() * 8 < map.bucket_count()) map.rehash(0);
}

// A socket accepted and not yet on its thread's loop: its descriptor alone, closed unless
// opened.
class AcceptedSocket {
 public:
  AcceptedSocket(int fd, tcp protocol) : fd_(fd), protocol_(protocol) {}
  AcceptedSocket(AcceptedSocket&& o) noexcept : fd_(std::exchange(o.fd_, -1)), protocol_(o.protocol_) {}
  AcceptedSocket& operator=(AcceptedSocket&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
      protocol_ = o.protocol_;
    }
    return *this;
  }
  ~AcceptedSocket() { reset(); }

  tcp::socket open(asio::io_context& loop, beast::error_code& ec) && {
    tcp::socket socket(loop);
    socket.assign(protocol_, fd_, ec);
    if (!ec) fd_ = -1;
    return socket;
  }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
  tcp protocol_;
};

// Held by a connection's layers while its socket lives: its thread's loop is renewed only once
// none is held. The count is shared: at the end, layers held by the loops' last handlers go
// after the threads' records.
using TenantCount = std::shared_ptr<std::atomic<std::size_t>>;
class Tenancy {
 public:
  explicit Tenancy(TenantCount count) : count_(std::move(count)) {
    if (count_) count_->fetch_add(1, std::memory_order_relaxed);
  }
  ~Tenancy() {
    if (count_) count_->fetch_sub(1, std::memory_order_release);
  }
  Tenancy(const Tenancy&) = delete;
  Tenancy& operator=(const Tenancy&) = delete;

 private:
  TenantCount count_;
};

// ---------------------------------------------------------------------------------------
// One stream type for plain and TLS connections. Beast's HTTP and WebSocket code is compiled
// once, over this type: compiling it over a TLS stream as well tripled this file's build time
// and memory. Each read or write is handed on with its buffers and handler erased, so OpenSSL's
// operations are compiled once too.

class NetStream {
 public:
  using executor_type = beast::tcp_stream::executor_type;
  using Done = std::function<void(beast::error_code, std::size_t)>;
  using Ended = std::function<void(beast::error_code)>;

  NetStream(tcp::socket socket, ssl::context* tls, TenantCount tenants = nullptr)
      : s_(std::make_unique<Layers>(std::move(socket), std::move(tenants))) {
    if (tls) s_->tls = std::make_unique<ssl::stream<beast::tcp_stream&>>(*s_->plain, *tls);
  }

  executor_type get_executor() noexcept { return s_->bare ? s_->bare->get_executor() : s_->plain->get_executor(); }
  // The TCP layer of the HTTP phase: its timeouts also bound the TLS layer's reads and writes.
  beast::tcp_stream& transport() { return *s_->plain; }
  bool secure() const { return s_->tls != nullptr; }

  // A plain WebSocket keeps its own timeouts: the TCP layer's timers and the wrapping of each
  // read and write are let go (some hundreds of bytes a connection).
  // The socket is put in non-blocking mode, so that the session can write its own frames to it
  // at once (see `Gate`).
  void bare() {
    if (s_->tls || s_->bare) return;
    s_->bare.emplace(s_->plain->release_socket());
    s_->plain.reset();
    beast::error_code ignored;
    s_->bare->non_blocking(true, ignored);
    gate_ = std::make_shared<Gate>();
  }

  // A plain WebSocket's socket, which the session writes its data frames to itself: no
  // operation, allocation or handler per write. None over TLS or before the upgrade.
  tcp::socket* direct() { return gate_ ? &*s_->bare : nullptr; }

  // Frames the session writes itself and Beast's own (pongs, pings, the close) share the
  // socket: neither may start inside the other's frame. Beast's writes come through
  // async_write_some below; the session marks its own with `raw`.
  struct Gate {
    bool raw = false;  // one of the session's frames is partly written
    int beast = 0;     // Beast's writes in flight
    std::vector<std::function<void()>> held;  // Beast's writes waiting for `raw` to end
    std::function<void()> idle;               // the session waits for Beast's writes to end
    UringSender* ring = nullptr;              // its thread's, when the session's frames go through one
    void endRaw() {
      raw = false;
      auto waiting = std::move(held);
      held.clear();
      for (auto& w : waiting) w();
    }
  };
  Gate* gate() { return gate_.get(); }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    if (gate_) return s_->bare->async_read_some(buffers, std::forward<Handler>(handler));
    std::vector<asio::mutable_buffer> b(asio::buffer_sequence_begin(buffers), asio::buffer_sequence_end(buffers));
    readSome(std::move(b), erase<Done>(std::forward<Handler>(handler)));
  }

  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    if (gate_) return gatedWrite(buffers, std::forward<Handler>(handler));
    std::vector<asio::const_buffer> b(asio::buffer_sequence_begin(buffers), asio::buffer_sequence_end(buffers));
    writeSome(std::move(b), erase<Done>(std::forward<Handler>(handler)));
  }

  void handshake(Ended done) { s_->tls->async_handshake(ssl::stream_base::server, std::move(done)); }

  // The orderly end of a connection: TLS says goodbye; plain TCP stops sending.
  void finish(Ended done) {
    if (s_->tls) return s_->tls->async_shutdown(std::move(done));
    beast::error_code ec;
    socket().shutdown(tcp::socket::shutdown_send, ec);
    done(ec);
  }

  // The end of a WebSocket, after its close frames. Over plain TCP the server stops sending and
  // then reads whatever the peer still sends until it closes too: closing with unread data resets
  // the connection, and the reset can destroy our close frame before the peer reads it. (Beast's
  // own TCP teardown stops after a single read.)
  void teardown(beast::role_type role, Ended done) {
    if (s_->tls) return s_->tls->async_shutdown(std::move(done));
    if (role != beast::role_type::server) return websocket::async_teardown(role, socket(), std::move(done));
    beast::error_code ignored;
    socket().shutdown(tcp::socket::shutdown_send, ignored);
    std::shared_ptr<asio::steady_timer> bound;
    if (s_->bare) {
      bound = std::make_shared<asio::steady_timer>(s_->bare->get_executor(), std::chrono::seconds(2));
      bound->async_wait([layers = s_.get(), bound = std::weak_ptr<asio::steady_timer>(bound)](beast::error_code ec) {
        if (!ec && !bound.expired()) layers->bare->cancel(ec);
      });
    } else {
      s_->plain->expires_after(std::chrono::seconds(2));
    }
    drain(s_.get(), std::make_shared<std::array<char, 2048>>(), std::move(bound), std::move(done));
  }

  // Cuts the connection at once.
  void drop() {
    // A send queued in the ring names the socket by its number, which the next accepted
    // connection may be given once it is closed: the kernel takes the send first.
    if (gate_ && gate_->ring) gate_->ring->submitQueued();
    beast::error_code ignored;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
  }

  // Beast's handlers are move-only; std::function wants copies: hold the handler once.
  template <class Fn, class Handler>
  static Fn erase(Handler&& handler) {
    auto held = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
    return [held](auto... args) { std::move (*held)(args...); };
  }

 private:
  struct Layers {
    Layers(tcp::socket socket, TenantCount tenants)
        : tenancy(std::move(tenants)), plain(std::in_place, std::move(socket)) {}
    Tenancy tenancy;  // first: let go after the socket
    std::optional<beast::tcp_stream> plain;  // until bare()
    std::optional<tcp::socket> bare;
    tcp::socket& socket() { return bare ? *bare : plain->socket(); }
    // Refers to `plain`: the layers never move. Made only for TLS: a plain connection does not
    // carry the TLS layer's few hundred bytes.
    std::unique_ptr<ssl::stream<beast::tcp_stream&>> tls;
  };

  // Reads until the peer closes or the bound (a timer of a bare socket, the TCP layer's
  // expiry otherwise) passes.
  static void drain(Layers* layers, std::shared_ptr<std::array<char, 2048>> buf,
                    std::shared_ptr<asio::steady_timer> bound, Ended done) {
    auto next = [layers, buf, bound, done = std::move(done)](beast::error_code ec, std::size_t) mutable {
      if (!ec) return drain(layers, std::move(buf), std::move(bound), std::move(done));
      beast::error_code ignored;
      if (bound) bound->cancel();
      layers->socket().close(ignored);
      done(ec == asio::error::eof ? beast::error_code{} : ec);
    };
    if (layers->bare) layers->bare->async_read_some(asio::buffer(*buf), std::move(next));
    else layers->plain->async_read_some(asio::buffer(*buf), std::move(next));
  }

  tcp::socket& socket() { return s_->socket(); }

  // Before the upgrade, or over TLS: a bare socket's reads and writes go straight to it (above).
  void readSome(std::vector<asio::mutable_buffer> b, Done done) {
    if (s_->tls) s_->tls->async_read_some(std::move(b), std::move(done));
    else s_->plain->async_read_some(std::move(b), std::move(done));
  }
  void writeSome(std::vector<asio::const_buffer> b, Done done) {
    if (s_->tls) s_->tls->async_write_some(std::move(b), std::move(done));
    else s_->plain->async_write_some(std::move(b), std::move(done));
  }

  template <class Buffers, class Handler>
  void gatedWrite(const Buffers& buffers, Handler&& handler) {
    if (gate_->raw) {  // a session's frame is partly out: after it (rare: a full socket buffer)
      auto h = erase<Done>(std::forward<Handler>(handler));
      gate_->held.push_back([this, buffers, h = std::move(h)]() mutable { gatedWrite(buffers, std::move(h)); });
      return;
    }
    ++gate_->beast;
    s_->bare->async_write_some(
        buffers, [gate = gate_, h = std::forward<Handler>(handler)](beast::error_code ec, std::size_t n) mutable {
          --gate->beast;
          std::move(h)(ec, n);
          if (gate->beast == 0 && gate->idle) std::exchange(gate->idle, nullptr)();
        });
  }

  std::unique_ptr<Layers> s_;
  std::shared_ptr<Gate> gate_;  // a plain WebSocket's: shared with the writes in flight
};

// What Beast's WebSocket finds by argument-dependent lookup.
template <class Handler>
void async_teardown(beast::role_type role, NetStream& stream, Handler&& handler) {
  stream.teardown(role, NetStream::erase<NetStream::Ended>(std::forward<Handler>(handler)));
}
void beast_close_socket(NetStream& stream) { stream.drop(); }

// The server's certificate and key, read once from the files named on the command line.
ssl::context makeTlsContext(const Options& options) {
  ssl::context ctx(ssl::context::tls_server);
  ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                  ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
  for (const auto& file : {options.certFile, options.keyFile})
    if (!std::ifstream(file)) throw std::runtime_error("cannot read " + file);
  beast::error_code ec;
  ctx.use_certificate_chain_file(options.certFile, ec);
  if (ec) throw std::runtime_error("cannot use the certificate " + options.certFile + ": " + ec.message());
  // The message names the file and OpenSSL's reason, never the key's contents.
  ctx.use_private_key_file(options.keyFile, ssl::context::pem, ec);
  if (ec) throw std::runtime_error("cannot use the private key " + options.keyFile + ": " + ec.message());
  return ctx;
}

class WebSocketSession;
struct SharedState;

// One transport thread: its event loop and the WebSocket sessions it owns. Only its own
// thread touches `sessions`.
struct Worker {
  Worker(RenewableLoop& loop, SharedState& s)
      : home(loop), postTo(&loop.loop()), state(s), inbox(kInboxSlots), acceptInto(&loop.loop()) {}
  RenewableLoop& home;      // this thread's loop: `home.loop()`, on this thread
  asio::io_context* postTo;  // the same loop as the engine's thread posts to it (engine thread)
  SharedState& state;
  std::weak_ptr<SharedState> shared;
  bool engineHere = false;  // the engine shares this loop
  std::size_t index = 0;    // in SharedState::workers
  asio::io_context& engineIoc();
  std::unordered_map<ClientId, WebSocketSession*> sessions;
  std::unordered_set<ClientId> inMatch;  // of `sessions`, the players in a running match

  // Sockets accepted for this thread. The accepting thread makes each on this thread's loop and
  // hands it over without allocating: what it allocates is the loop's record of the socket,
  // which the loop keeps for reuse after the socket closes. Made there, the records lie dense,
  // apart from the connections' memory: made here, each would pin a page of that memory once
  // the crowd has gone (11 MiB after 5,000 where the records are 0.8).
  static constexpr std::size_t kInboxSlots = 128;
  net::Inbox<tcp::socket> inbox;  // (the name alone, below, is what this thread tells the engine)
  std::mutex acceptLock;            // `acceptInto` against a renewal
  asio::io_context* acceptInto;     // this thread's loop, as the accepting thread makes sockets on it
  bool handOver(AcceptedSocket& s);  // accepting thread; false: full, try again later
  void admit(tcp::socket socket);    // this thread

  // The loop keeps a record of every socket it has held at once until the loop goes. Once no
  // WebSocket has been open here for `kRenewQuiet` and no connection at all is open, the thread
  // renews its loop, if it held `kRenewAtPeak` at once since it was made. The engine's loop is
  // renewed once the engine holds nobody, in a single node, while the bots' program is not
  // running.
  static constexpr std::size_t kRenewAtPeak = 64;
  static constexpr Millis kRenewQuiet{1000};
  static constexpr Millis kRenewQuietAtMost{64'000};
  static constexpr Millis kRequestsEndWithin{200};
  Millis quietNeeded = kRenewQuiet;
  bool waitingForRequests = false;  // the inbox held for the HTTP requests here to end
  Millis waitingSince{0};
  TenantCount tenants = std::make_shared<std::atomic<std::size_t>>(0);  // connections here, in any phase
  std::size_t peakTenants = 0;          // since the loop was made
  Millis quietSince{0};
  bool renewable = false;
  bool renewing = false;
  std::unique_ptr<asio::io_context> nextLoop;               // made, waiting for the engine (or the others) to turn to it
  std::size_t turnsAwaited = 0;  // engine thread: threads yet to turn to its new loop
  std::function<void(asio::io_context&)> moveEngine;  // the engine's own residents (see Server::Impl)
  void maybeRenew(Millis now);
  void moveTo(asio::io_context& fresh);

  // What the engine addressed to this thread's sessions, in the engine's order.
  struct Batch {
    std::vector<server::Delivery> deliveries;
    std::vector<server::Closing> closings;
  };
  void deliver(Batch& batch);
  // Sessions with frames to write: written once the handlers already waiting on this loop
  // (more of the engine's batches among them) have run, so that what several batches hold for
  // one connection goes out in one frame and one write. Under load a loop turn is longer and
  // gathers more; idle, nothing waits.
  std::vector<std::shared_ptr<WebSocketSession>> toFlush;
  bool flushPosted = false;
  void flushSoon(WebSocketSession& s);
  void flushAll();
  // The match's watch of the players here, after the changes since the last one: who is in
  // a running match now (true) or no longer (false).
  void watch(const std::vector<std::pair<ClientId, bool>>& changes);
  // Over the cap on bytes queued across all connections: the slowest readers go first.
  void dropSlowest();

  // This thread's counts, written by it alone on a cache line of their own: one count shared
  // by every thread, changed by each frame, moved its line between the cores at every change.
  struct alignas(64) Tally {
    std::atomic<std::size_t> queuedBytes{0};  // of its connections, the lobby's shared list aside
    std::atomic<std::uint64_t> framesSent{0};
    std::atomic<std::uint64_t> ringSends{0};
    std::atomic<bool> ringUp{false};  // `ring` is owned by the thread, which a renewal may change
  };
  Tally tally;

  // What this thread's sessions tell the engine, in their order: gathered over a loop turn and
  // handed over in one post, the frames' bytes in one string (a post and a copy per frame
  // before). On the engine's own thread each goes in at once.
  enum class Inbound : std::uint8_t { Open, Frame, Gone };
  struct Inbox {
    struct Item {
      ClientId id;
      Inbound kind;
      std::size_t size;  // of the frame, in `bytes`
    };
    std::vector<Item> items;
    std::string bytes;
  };
  Inbox toEngine;
  bool toEnginePosted = false;
  void tell(ClientId id, Inbound kind, std::string_view frame = {});
  void handToEngine();

  // Silent connections: one timer a thread looks at every session's last activity a few times
  // per idle timeout, instead of a timer of each connection re-armed by every frame it reads.
  std::optional<asio::steady_timer> idleSweep;
  void sweepIdle();

  // Read buffers lent to a session for one incoming message and given back once it is handled:
  // an idle connection holds none, and a message costs no allocation.
  std::vector<beast::flat_buffer> spareBuffers;
  beast::flat_buffer lendBuffer() {
    if (spareBuffers.empty()) return beast::flat_buffer();
    beast::flat_buffer b = std::move(spareBuffers.back());
    spareBuffers.pop_back();
    return b;
  }
  void takeBack(beast::flat_buffer& b) {
    b.clear();
    if (b.capacity() <= kSpareBufferBytes && spareBuffers.size() < kSpareBuffers) spareBuffers.push_back(std::move(b));
    b = beast::flat_buffer();
  }
  // As many as are lent at once (a message read in parts), so few: what stays after a crowd is small.
  static constexpr std::size_t kSpareBufferBytes = 4096, kSpareBuffers = 16;

  // Where a session puts a small frame together before writing it (see sendGathered).
  static constexpr std::size_t kScratchBytes = 4096;
  std::array<char, kScratchBytes> scratch;
  // The sessions' small frames go through it, submitted together at the end of each flushAll.
  std::unique_ptr<UringSender> ring;
};

struct NetAtomics {
  std::atomic<std::size_t> webSockets{0};
  std::atomic<std::uint64_t> httpRequests{0};
  std::atomic<std::uint64_t> droppedSlowClients{0};
  std::atomic<std::uint64_t> pingFloods{0};
  std::atomic<std::uint64_t> silentInMatchDropped{0};
  std::atomic<bool> trimWanted{false};      // a connection went: give its memory back
  std::atomic<std::uint64_t> memoryReturns{0};
  std::atomic<std::uint64_t> loopRenewals{0};
  std::atomic<bool> degraded{false};        // one of several nodes, cut off from the others
};

// Everything the sessions share. The engine and what is marked "engine thread" are touched
// only on the engine's event loop; the rest is constant or atomic.
struct SharedState {
  SharedState(Options opts, asio::io_context& engineLoop)
      : options(std::move(opts)), engineIoc(&engineLoop), files(options.staticDir), engine(options.engine) {
    if (!options.certFile.empty()) tls.emplace(makeTlsContext(options));
  }

  Options options;
  // The loop other threads hand the engine's work to. A renewal of the engine's loop turns it
  // to the new one before the old has finished (see Worker::maybeRenew).
  std::atomic<asio::io_context*> engineIoc;
  StaticFiles files;
  std::optional<ssl::context> tls;  // none: plain HTTP and WebSocket
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<Worker>> workers;
  std::atomic<ClientId> nextId{1};
  // A connection's id carries its thread (1 + its index in `workers`) in its low bits, so that
  // the engine's output finds the thread without a table; other ids (bots, players of other
  // nodes) carry none.
  static constexpr unsigned kThreadBits = 16;
  ClientId newId(std::size_t thread = 0) {
    return (nextId.fetch_add(1, std::memory_order_relaxed) << kThreadBits) | thread;
  }
  ClientId newConnectionId(const Worker& w) { return newId(w.index + 1); }
  // The thread of a connection's id, open or gone; none for other ids.
  Worker* threadOf(ClientId id) const {
    const std::size_t thread = id & ((ClientId(1) << kThreadBits) - 1);
    return thread != 0 && thread <= workers.size() ? workers[thread - 1].get() : nullptr;
  }
  std::atomic<std::size_t> nextWorker{0};
  std::atomic<bool> stopping{false};
  NetAtomics net;
  // Across every connection, the lobby's shared list aside.
  std::size_t queuedBytes() const {
    std::size_t total = 0;
    for (const auto& w : workers) total += w->tally.queuedBytes.load(std::memory_order_relaxed);
    return total;
  }

  // Engine thread.
  server::Engine engine;
  bool pumpPending = false;
  std::array<std::uint64_t, 11> callSamples{};  // calls total at each of the last 11 seconds
  std::size_t sampleIndex = 0;
  int ticksSinceSample = 0;
  double callsPerSecond = 0;
  std::size_t heldAtLastTrim = 0;
  std::unique_ptr<BotCompanion> bots;  // none: no bots

  Millis now() const {
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
  }

  // Several nodes: the rooms of the others, reached through Redis (engine thread).
  std::unique_ptr<cluster::Cluster> cluster;
  std::unique_ptr<cluster::Host> clusterHost;

  std::size_t engineSkipEvery = 0;  // 0: the engine's thread takes its full share
  Worker& pickWorker() {
    for (;;) {
      const std::size_t k = nextWorker.fetch_add(1, std::memory_order_relaxed);
      Worker& w = *workers[k % workers.size()];
      if (w.engineHere && engineSkipEvery > 0 && (k / workers.size()) % engineSkipEvery == engineSkipEvery - 1)
        continue;
      return w;
    }
  }

  // Runs `fn` on the engine thread. Posts from one thread run in the order posted. On the
  // thread whose loop the engine shares, `fn` runs at once, without a copy or a post.
  template <class Fn>
  void toEngine(Fn&& fn) {
    auto* to = engineIoc.load(std::memory_order_acquire);
    if (to->get_executor().running_in_this_thread()) return fn();
    asio::post(*to, std::forward<Fn>(fn));
  }

  // Engine thread: hands the engine's output on once the inputs already waiting are in, so
  // that a loop turn's events reach each connection together.
  void schedulePump() {
    if (pumpPending) return;
    pumpPending = true;
    asio::post(*engineIoc.load(std::memory_order_acquire), [this] {
      pumpPending = false;
      pump();
    });
  }
  void pump();
  // Engine thread: what a session said (a frame), or that it opened or went.
  void hear(ClientId id, Worker::Inbound kind, std::string_view frame) {
    switch (kind) {
      case Worker::Inbound::Open:
        engine.open(id, now());
        break;
      case Worker::Inbound::Frame:
        if (cluster) cluster->frame(id, frame);
        else engine.handleFrame(id, frame, now());
        break;
      case Worker::Inbound::Gone:
        if (cluster) cluster->gone(id);
        engine.disconnect(id, now());
        break;
    }
  }
  // Engine thread: hands events and closings to the transport threads of their connections.
  void route(std::vector<server::Delivery> deliveries, std::vector<server::Closing> closings);
  // Engine thread: tells each transport thread which of its sessions are players in a match.
  void watchMatches();

  std::string metricsText() {
    NetCounters n;
    n.webSockets = net.webSockets.load();
    n.httpRequests = net.httpRequests.load();
    n.droppedSlowClients = net.droppedSlowClients.load();
    n.pingFloods = net.pingFloods.load();
    n.silentInMatchDropped = net.silentInMatchDropped.load();
    for (const auto& w : workers) {
      n.framesSent += w->tally.framesSent.load(std::memory_order_relaxed);
      n.framesSentIoUring += w->tally.ringSends.load(std::memory_order_relaxed);
      n.ioUringThreads += w->tally.ringUp.load(std::memory_order_relaxed) ? 1 : 0;
    }
    n.memoryReturns = net.memoryReturns.load();
    n.loopRenewals = net.loopRenewals.load();
    n.callsPerSecond = callsPerSecond;
    return formatMetrics(engine.stats(), n) + (cluster ? cluster->metrics() : std::string());
  }
};

// ---------------------------------------------------------------------------------------
// A WebSocket connection: reads frames into the engine, writes the engine's events. Lives on
// one worker thread.

class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(NetStream stream, std::shared_ptr<SharedState> state, Worker& worker)
      : ws_(std::move(stream)),
        statePtr_(std::move(state)),
        state_(*statePtr_),
        worker_(worker),
        gate_(ws_.next_layer().gate()),
        direct_(ws_.next_layer().direct()) {
    if (gate_) gate_->ring = worker.ring.get();
  }

  ~WebSocketSession() {
    if (registered_) {
      worker_.sessions.erase(id_);
      state_.net.webSockets.fetch_sub(1);
    }
    releaseQueue();
  }

  template <class Body, class Allocator>
  void run(http::request<Body, http::basic_fields<Allocator>> req) {
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::seconds(10);
    // Idle connections are found by their thread's sweep (Worker::sweepIdle): Beast's idle timer
    // is re-armed by every read, a timer queue operation per incoming frame.
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws_.set_option(t);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "quorlani"); }));
    // Frames a little over the limit get an error from the engine; far over it, the
    // connection is closed (1009) before the frame is buffered.
    ws_.read_message_max(state_.options.engine.maxFrameBytes * 4);
    ws_.auto_fragment(false);
    // Pings spend the same allowance as messages: each one costs a pong. A pong is the client
    // answering the match's watch.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      heard();
      if (kind == websocket::frame_type::ping) onPing();
      if (kind == websocket::frame_type::pong) heardAt_ = state_.now();
    });
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) { self->onAccept(ec); });
  }

  std::size_t queuedBytes() const { return queuedBytes_ + cachedBytes_; }
  ClientId id() const { return id_; }

  void enqueue(std::shared_ptr<const server::Outgoing>&& message) {
    if (ended_ || dropped_ || closing_) return;  // nothing may follow the close frame
    const std::size_t size = message->text().size();
    // The lobby's list is one copy shared by every reader: it has an allowance of its own,
    // large enough for the whole list, so that a reader of a long list is not taken for a
    // slow one.
    if (message->cached()) {
      cachedBytes_ += size;
    } else {
      queuedBytes_ += size;
      worker_.tally.queuedBytes.fetch_add(size, std::memory_order_relaxed);
    }
    queue_.push_back(std::move(message));
    if (queuedBytes_ > state_.options.maxQueuedBytes || cachedBytes_ > cachedAllowance()) return drop();
    needsFlush_ = true;
  }

  // A client that does not read would hold memory without bound: let it go.
  void drop() {
    if (dropped_) return;
    dropped_ = true;
    state_.net.droppedSlowClients.fetch_add(1, std::memory_order_relaxed);
    ws_.next_layer().drop();
    releaseQueue();
  }

  // Set while the session waits in its worker's `toFlush`.
  bool flushQueued = false;

  void flushIfNeeded() {
    if (needsFlush_) {
      needsFlush_ = false;
      flush();
    }
  }

  void closeWhenFlushed(websocket::close_code code, const std::string& reason) {
    if (closeRequested_) return;
    closeRequested_ = true;
    closeCode_ = code;
    closeText_ = reason;
    closedByEngine_ = true;
    needsFlush_ = true;
  }

  void shutdown() { closeWhenFlushed(websocket::close_code::going_away, "shutting down"); }

  // From its thread's sweep: a connection silent for half the idle timeout is pinged (a client
  // that reads answers with a pong); silent for the whole of it, it is cut.
  void idleCheck(Millis now) {
    if (!registered_ || ended_ || dropped_ || closing_) return;
    const Millis silent = now - activeAt_;
    const Millis idle = state_.options.idleTimeout;
    if (silent >= idle) return ws_.next_layer().drop();  // the pending read fails and ends the session
    if (silent >= idle / 2 && !idlePinged_ && !pinging_) {
      idlePinged_ = pinging_ = true;
      ws_.async_ping({}, [self = shared_from_this()](beast::error_code) { self->pinging_ = false; });
    }
  }

  // A player whose match has begun: the watch counts its silence from now.
  void startWatch(Millis now) {
    heardAt_ = now;
    pingedAt_ = now;
  }

  // From the engine's ticker, on this session's thread, for a player in a running match: it is
  // pinged every interval; a line silent for `missed` intervals is dropped as the phone's own
  // network would have dropped it.
  void watch(Millis now) {
    if (!registered_ || ended_ || dropped_ || closing_) return;
    const Millis interval = state_.options.matchPingInterval;
    if (now - heardAt_ >= interval * state_.options.matchMissedPings) {
      dropped_ = true;
      state_.net.silentInMatchDropped.fetch_add(1, std::memory_order_relaxed);
      ws_.next_layer().drop();
      return end();
    }
    if (!pinging_ && now - pingedAt_ >= interval) {
      pinging_ = true;
      pingedAt_ = now;
      ws_.async_ping({}, [self = shared_from_this()](beast::error_code) { self->pinging_ = false; });
    }
  }

 private:
  std::size_t cachedAllowance() const { return std::max<std::size_t>(4 * state_.options.maxQueuedBytes, 8 << 20); }

  void onAccept(beast::error_code ec) {
    if (ec || state_.stopping) return;
    id_ = state_.newConnectionId(worker_);
    worker_.sessions.emplace(id_, this);
    registered_ = true;
    heard();
    state_.net.webSockets.fetch_add(1);
    worker_.tell(id_, Worker::Inbound::Open);
    read();
  }

  void onPing() {
    const auto now = state_.now();
    if (pings_.take(now, state_.options.engine.opsPerSecond, state_.options.engine.opsBurst, 1000)) return;
    if (!pingFlood_) {
      pingFlood_ = true;
      state_.net.pingFloods.fetch_add(1, std::memory_order_relaxed);
      closeWhenFlushed(websocket::close_code::policy_error, std::string(wire::toString(wire::ErrorCode::RateLimited)));
      flushIfNeeded();
    }
  }

  // Waits for the next message with a buffer of one byte, so that an idle connection holds
  // none of its own; the rest is then read into a buffer of the message's size, let go once
  // handled. (Beast cannot wait with an empty buffer: it checks the text of an empty piece.)
  void read() {
    ws_.async_read_some(asio::buffer(&first_, 1), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->end();
      // The close handshake, once begun, reads (and drops) the rest itself: a read of the rest
      // would find the message taken. Wait for the handshake's end instead.
      if (self->closing_) {
        self->worker_.takeBack(self->buffer_);
        return self->read();
      }
      self->heard();
      self->buffer_ = self->worker_.lendBuffer();
      if (n == 1) {
        *static_cast<char*>(self->buffer_.prepare(1).data()) = self->first_;
        self->buffer_.commit(1);
      }
      if (self->ws_.is_message_done()) return self->onRead({});
      self->ws_.async_read(self->buffer_, [self](beast::error_code ec, std::size_t) { self->onRead(ec); });
    });
  }

  void onRead(beast::error_code ec) {
    if (ec) {
      worker_.takeBack(buffer_);
      return end();
    }
    heardAt_ = state_.now();
    if (!closedByEngine_) {
      auto data = buffer_.cdata();
      const std::string_view text(static_cast<const char*>(data.data()), data.size());
      worker_.tell(id_, Worker::Inbound::Frame, text);
    }
    worker_.takeBack(buffer_);
    read();
  }

  void flush() {
    for (;;) {
      if (writing_ || ended_ || dropped_) return;
      if (queue_.empty()) {
        if (closeRequested_ && !closing_) {
          closing_ = true;
          ws_.async_close(websocket::close_reason(closeCode_, closeText_),
                          [self = shared_from_this()](beast::error_code) {});
        }
        return;
      }
      auto* gate = gate_;
      if (gate && gate->beast > 0) {  // a pong or ping of Beast's is going out: after it
        gate->idle = [weak = weak_from_this()] {
          if (auto self = weak.lock()) self->flush();
        };
        return;
      }
      // Everything queued goes out as one frame: one event as itself, several as an array,
      // gathered from the shared encodings without copying them.
      std::size_t count = 0, bytes = 0;
      while (count < queue_.size() && (count == 0 || bytes + queue_[count]->text().size() <= kMaxBatchBytes))
        bytes += queue_[count++]->text().size();
      gather_.clear();
      if (gate) gather_.emplace_back();  // the frame's header, below
      static constexpr char open = '[', comma = ',', close = ']';
      if (count > 1) gather_.emplace_back(&open, 1);
      for (std::size_t i = 0; i < count; ++i) {
        if (i) gather_.emplace_back(&comma, 1);
        gather_.emplace_back(queue_[i]->text().data(), queue_[i]->text().size());
      }
      if (count > 1) gather_.emplace_back(&close, 1);
      inFlight_ = count;
      writing_ = true;
      if (!gate) {
        ws_.text(true);
        ws_.async_write(gather_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onWrite(ec); });
        return;
      }
      // A plain socket: the frame is written here, at once, without Beast (a server's frames
      // are not masked): one sendmsg, no operation or handler. Only a full socket buffer waits.
      gather_.front() = asio::const_buffer(header_.data(), frameHeader(bytes + (count > 1 ? count + 1 : 0)));
      gathered_ = 0;
      gate->raw = true;
      if (gate->ring && sendThroughRing()) return;
      if (!sendGathered()) return;
      if (!onWrite({}, false)) return;
    }
  }

  // A server's unmasked text frame of `size` bytes, in `header_`; returns its length.
  std::size_t frameHeader(std::size_t size) {
    header_[0] = static_cast<char>(0x81);
    if (size < 126) {
      header_[1] = static_cast<char>(size);
      return 2;
    }
    const int bytes = size < 65536 ? 2 : 8;
    header_[1] = static_cast<char>(bytes == 2 ? 126 : 127);
    for (int i = 0; i < bytes; ++i) header_[2 + i] = static_cast<char>(size >> (8 * (bytes - 1 - i)));
    return 2 + static_cast<std::size_t>(bytes);
  }

  // Queues `gather_` in the thread's ring; the frame is out or goes on at onRingSent. False:
  // the frame is written here instead.
  bool sendThroughRing() {
    std::size_t whole = 0;
    for (const auto& b : gather_) whole += b.size();
    if (whole > UringSender::kMaxFrameBytes) return false;
    if (!gate_->ring->send(direct_->native_handle(), gather_, whole, shared_from_this(),
                           [](void* self, int result) { static_cast<WebSocketSession*>(self)->onRingSent(result); }))
      return false;
    worker_.tally.ringSends.fetch_add(1, std::memory_order_relaxed);
    return true;
  }

  // What the ring sent of `gather_`: the rest of a short send, or of one refused by a full
  // socket, goes on as a write of the session's own from where the ring stopped.
  void onRingSent(int result) {
    if (ended_ || dropped_) return onRawWrite(asio::error::operation_aborted);
    if (result < 0 && result != -EAGAIN) return onRawWrite(beast::error_code(-result, beast::system_category()));
    auto n = static_cast<std::size_t>(std::max(result, 0));
    while (gathered_ < gather_.size() && n >= gather_[gathered_].size()) n -= gather_[gathered_++].size();
    if (n > 0) gather_[gathered_] += n;
    if (gathered_ == gather_.size() || sendGathered()) onRawWrite({});
  }

  // Writes what is left of `gather_` while the socket takes it. False: waiting for room in the
  // socket's buffer, or failed (the read then fails too and ends the session).
  bool sendGathered() {
    auto& socket = *direct_;
    while (gathered_ < gather_.size()) {
      beast::error_code ec;
      std::size_t n = 0;
      // A small frame is copied whole into the thread's scratch and sent as one buffer: the
      // kernel's path for a vector of pieces (the header, the events, the commas) costs more than
      // the copy.
      std::size_t whole = 0;
      if (gathered_ == 0)
        for (const auto& b : gather_) whole += b.size();
      if (gathered_ == 0 && whole <= Worker::kScratchBytes) {
        char* at = worker_.scratch.data();
        for (const auto& b : gather_) at = static_cast<char*>(std::memcpy(at, b.data(), b.size())) + b.size();
        n = socket.write_some(asio::buffer(worker_.scratch.data(), whole), ec);
      } else {
        n = socket.write_some(std::span<const asio::const_buffer>(gather_.data() + gathered_, gather_.size() - gathered_),
                              ec);
      }
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        socket.async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code ec) {
          if (ec) return self->onRawWrite(ec);
          if (self->ended_ || self->dropped_) return self->onRawWrite(asio::error::operation_aborted);
          if (self->sendGathered()) self->onRawWrite({});
        });
        return false;
      }
      if (ec) {
        asio::post(socket.get_executor(), [self = shared_from_this(), ec] { self->onRawWrite(ec); });
        return false;
      }
      while (gathered_ < gather_.size() && n >= gather_[gathered_].size()) n -= gather_[gathered_++].size();
      if (n > 0) gather_[gathered_] += n;
    }
    return true;
  }

  void onRawWrite(beast::error_code ec) {
    if (onWrite(ec, false)) flush();
  }

  // A frame went out (or failed). With `more`, goes on with what has been queued since;
  // without, returns whether the caller may.
  bool onWrite(beast::error_code ec, bool more = true) {
    writing_ = false;
    if (gate_ && gate_->raw) gate_->endRaw();
    worker_.tally.framesSent.fetch_add(1, std::memory_order_relaxed);
    if (ended_ || dropped_) {
      releaseQueue();
      return false;
    }
    std::size_t released = 0;
    for (std::size_t i = 0; i < inFlight_; ++i) {
      const auto size = queue_[i]->text().size();
      if (queue_[i]->cached()) {
        cachedBytes_ -= size;
      } else {
        queuedBytes_ -= size;
        released += size;
      }
    }
    worker_.tally.queuedBytes.fetch_sub(released, std::memory_order_relaxed);
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(inFlight_));
    inFlight_ = 0;
    if (queue_.empty() && queue_.capacity() > 64) std::vector<std::shared_ptr<const server::Outgoing>>().swap(queue_);
    if (ec) {
      end();
      return false;
    }
    if (!more) return true;
    flush();
    return false;
  }

  void releaseQueue() {
    if (writing_) return;  // onWrite lets go of what is in flight
    worker_.tally.queuedBytes.fetch_sub(queuedBytes_, std::memory_order_relaxed);
    queuedBytes_ = cachedBytes_ = 0;
    std::vector<std::shared_ptr<const server::Outgoing>>().swap(queue_);
    std::vector<asio::const_buffer>().swap(gather_);
  }

  void end() {
    if (ended_) return;
    ended_ = true;
    if (registered_) {
      worker_.sessions.erase(id_);
      registered_ = false;
      state_.net.webSockets.fetch_sub(1);
      worker_.tell(id_, Worker::Inbound::Gone);
    }
    releaseQueue();
    state_.net.trimWanted.store(true, std::memory_order_relaxed);
  }

  websocket::stream<NetStream, false> ws_;
  std::shared_ptr<SharedState> statePtr_;  // sessions may outlive the server object during teardown
  SharedState& state_;
  Worker& worker_;
  // The stream's gate and socket, fixed once upgraded: held here, a write does not reach them
  // through the stream's layers (each a cache miss under load).
  NetStream::Gate* const gate_;
  tcp::socket* const direct_;
  beast::flat_buffer buffer_;  // empty between messages
  char first_ = 0;             // a message's first byte
  ClientId id_ = 0;
  bool registered_ = false;
  std::vector<std::shared_ptr<const server::Outgoing>> queue_;
  std::vector<asio::const_buffer> gather_;
  std::size_t gathered_ = 0;           // of `gather_`, the buffers written whole
  std::array<char, 10> header_{};      // of the frame being written directly
  std::size_t queuedBytes_ = 0;
  std::size_t cachedBytes_ = 0;
  std::size_t inFlight_ = 0;
  server::TokenBucket pings_;  // counted in parts of a thousand, like the engine's
  bool pingFlood_ = false;
  bool writing_ = false;
  bool needsFlush_ = false;
  bool ended_ = false;
  bool dropped_ = false;
  bool closeRequested_ = false;
  bool closedByEngine_ = false;
  bool closing_ = false;
  // The close frame to send (Beast's close_reason holds 123 bytes inline on every connection).
  websocket::close_code closeCode_ = websocket::close_code::normal;
  std::string closeText_;
  Millis heardAt_{0};   // the last frame or pong from the client
  Millis pingedAt_{0};
  bool pinging_ = false;
  // Anything read from the client, for the idle sweep; a ping of the sweep's is out since.
  void heard() {
    activeAt_ = state_.now();
    idlePinged_ = false;
  }
  Millis activeAt_{0};
  bool idlePinged_ = false;
};

void Worker::deliver(Batch& batch) {
  for (auto& d : batch.deliveries) {
    auto it = sessions.find(d.to);
    if (it == sessions.end()) continue;
    it->second->enqueue(std::move(d.message));
    flushSoon(*it->second);
  }
  for (const auto& c : batch.closings) {
    auto it = sessions.find(c.client);
    if (it == sessions.end()) continue;
    const auto code = c.code == wire::ErrorCode::Replaced || c.code == wire::ErrorCode::HelloTimeout
                          ? websocket::close_code::normal
                          : c.code == wire::ErrorCode::ServerFull ? websocket::close_code::try_again_later
                                                                  : websocket::close_code::policy_error;
    it->second->closeWhenFlushed(code, c.reason);
    flushSoon(*it->second);
  }
  if (state.queuedBytes() > state.options.maxQueuedTotalBytes) dropSlowest();
}

void Worker::flushSoon(WebSocketSession& s) {
  if (s.flushQueued) return;
  s.flushQueued = true;
  toFlush.push_back(s.shared_from_this());
  if (flushPosted) return;
  flushPosted = true;
  asio::post(home.loop(), [this] { flushAll(); });
}

void Worker::flushAll() {
  flushPosted = false;
  UringSender::Batch together(ring.get());
  auto sessionsNow = std::move(toFlush);
  toFlush.clear();
  for (auto& s : sessionsNow) {
    s->flushQueued = false;
    s->flushIfNeeded();
  }
  // Kept for the next turn, unless a crowd made it large.
  if (sessionsNow.capacity() <= 4096) {
    sessionsNow.clear();
    if (toFlush.empty()) toFlush.swap(sessionsNow);
  }
}

void Worker::watch(const std::vector<std::pair<ClientId, bool>>& changes) {
  const Millis now = state.now();
  for (const auto& [id, playing] : changes) {
    if (!playing) {
      inMatch.erase(id);
      continue;
    }
    auto it = sessions.find(id);
    if (it != sessions.end() && inMatch.insert(id).second) it->second->startWatch(now);
  }
  // A dropped session leaves `sessions`: hold them all first.
  std::vector<std::shared_ptr<WebSocketSession>> open;
  open.reserve(inMatch.size());
  for (auto it = inMatch.begin(); it != inMatch.end();) {
    auto s = sessions.find(*it);
    if (s == sessions.end()) {
      it = inMatch.erase(it);
      continue;
    }
    open.push_back(s->second->shared_from_this());
    ++it;
  }
  for (auto& s : open) s->watch(now);
  if (sessions.empty()) decltype(sessions)().swap(sessions);
  if (inMatch.empty()) decltype(inMatch)().swap(inMatch);
  maybeRenew(now);
}

void Worker::maybeRenew(Millis now) {
  if (!renewable || renewing || state.stopping) return;
  auto release = [&] {
    if (!waitingForRequests) return;
    waitingForRequests = false;
    inbox.resume(home.loop());
  };
  if (!sessions.empty()) {
    release();
    quietSince = now;
    quietNeeded = kRenewQuiet;
    return;
  }
  if (peakTenants < kRenewAtPeak || now - quietSince < quietNeeded) return;
  if (engineHere && state.bots && !state.bots->idle()) return;  // the bots' program holds its pipes here
  // The engine's thread waits until the engine has let the crowd go too (the places held for
  // rejoins, the rooms): the blocks it frees then would stay in this thread's cache of freed
  // blocks, each pinning its page, while the thread lives.
  if (engineHere) {
    const auto held = state.engine.stats();
    if (held.connections + held.rooms + held.inactivePlayers > 0) return;
  }
  // While held, the ring fills with what waits for the new loop: only the open connections count.
  if (tenants->load(std::memory_order_acquire) > 0 || (!waitingForRequests && !inbox.empty())) {
    // HTTP requests passing (looks at /metrics, one after another): new connections wait a
    // moment in the ring so that those can end. A connection kept open (a keep-alive scraper)
    // does not end: then the thread takes them again and tries later, less often each time.
    if (!waitingForRequests) {
      waitingForRequests = true;
      waitingSince = now;
      inbox.hold();
    } else if (now - waitingSince >= kRequestsEndWithin) {
      release();
      quietSince = now;
      quietNeeded = std::min(quietNeeded * 2, kRenewQuietAtMost);
    }
    return;
  }
  waitingForRequests = false;
  quietNeeded = kRenewQuiet;
  renewing = true;
  inbox.hold();  // sockets handed in from now wait in the ring for the new loop
  auto next = std::make_unique<asio::io_context>(1);
  if (engineHere && state.workers.size() == 1) {
    home.renew(std::move(next), [this](asio::io_context& fresh) { moveTo(fresh); });
    return;
  }
  if (engineHere) {
    // Every other thread hands the engine its work: from now on to the new loop, which runs once
    // the old has ended. What a thread handed to the old loop runs there first, in its order:
    // each thread, once it has turned, sends the old loop a last word after whatever it sent
    // there before, and the old loop goes once it has heard from them all.
    asio::io_context* old = &home.loop();
    nextLoop = std::move(next);
    state.engineIoc.store(nextLoop.get(), std::memory_order_release);
    turnsAwaited = state.workers.size() - 1;
    for (auto& w : state.workers) {
      if (w.get() == this) continue;
      asio::post(*w->postTo, [this, old] {
        asio::post(*old, [this] {
          if (--turnsAwaited == 0) home.renew(std::move(nextLoop), [this](asio::io_context& f) { moveTo(f); });
        });
      });
    }
    return;
  }
  // The engine posts to this thread: it turns to the new loop first, then tells the old one to
  // go, after everything it posted there.
  asio::io_context* fresh = next.get();
  nextLoop = std::move(next);
  state.toEngine([this, fresh] {
    asio::io_context* old = std::exchange(postTo, fresh);
    asio::post(*old, [this] { home.renew(std::move(nextLoop), [this](asio::io_context& f) { moveTo(f); }); });
  });
}

void Worker::moveTo(asio::io_context& fresh) {
  {
    std::lock_guard<std::mutex> hold(acceptLock);
    acceptInto = &fresh;
  }
  // Sockets made on the old loop while the renewal waited: on the new one, before any later.
  std::vector<tcp::socket> waiting;
  while (auto socket = inbox.take()) {
    beast::error_code ec;
    const auto protocol = socket->local_endpoint(ec).protocol();
    AcceptedSocket accepted(socket->release(ec), protocol);
    if (ec) continue;
    auto reopened = std::move(accepted).open(fresh, ec);
    if (!ec) waiting.push_back(std::move(reopened));
  }
  if (!waiting.empty())
    asio::post(fresh, [this, waiting = std::make_shared<std::vector<tcp::socket>>(std::move(waiting))] {
      for (auto& socket : *waiting) admit(std::move(socket));
    });
  inbox.moveTo(fresh);
  // The ring waits on its loop's descriptor and posts to it: a new one for the new loop. With no
  // connection left it holds no send; the old one goes after what is still ready on the old loop.
  if (ring) {
    std::string why;
    auto next = UringSender::create(fresh, why);
    asio::post(home.loop(), [old = std::shared_ptr<UringSender>(std::move(ring))] {});
    ring = std::move(next);
    tally.ringUp.store(ring != nullptr, std::memory_order_relaxed);
    if (!ring) std::fprintf(stderr, "quorlani: a renewed thread sends with write(): %s\n", why.c_str());
  }
  // The sweep's timer goes with the old loop (its wait ends cancelled there); a new one here.
  idleSweep.emplace(fresh);
  asio::post(fresh, [this] { sweepIdle(); });
  // What the crowd left in this thread's pools: kept, each block would pin a page of the heap.
  spareBuffers.clear();
  spareBuffers.shrink_to_fit();
  if (toEngine.items.empty() && !toEnginePosted) toEngine = Inbox();
  if (toFlush.empty()) std::vector<std::shared_ptr<WebSocketSession>>().swap(toFlush);
  shrinkIfSparse(sessions);
  shrinkIfSparse(inMatch);
  peakTenants = 0;
  renewing = false;
  if (engineHere) {
    postTo = &fresh;
    moveEngine(fresh);
  }
  state.net.loopRenewals.fetch_add(1, std::memory_order_relaxed);
  state.net.trimWanted.store(true, std::memory_order_relaxed);  // the old loop's memory, once it goes
}

void Worker::dropSlowest() {
  std::vector<std::pair<std::size_t, WebSocketSession*>> bySize;
  bySize.reserve(sessions.size());
  for (auto& [id, s] : sessions)
    if (s->queuedBytes() > 0) bySize.emplace_back(s->queuedBytes(), s);
  std::sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& [size, s] : bySize) {
    if (state.queuedBytes() <= state.options.maxQueuedTotalBytes) break;
    s->drop();
  }
}

asio::io_context& Worker::engineIoc() { return *state.engineIoc.load(std::memory_order_acquire); }

void Worker::tell(ClientId id, Inbound kind, std::string_view frame) {
  if (engineHere) {
    state.hear(id, kind, frame);
    return state.schedulePump();
  }
  toEngine.items.push_back({id, kind, frame.size()});
  toEngine.bytes.append(frame);
  if (toEnginePosted) return;
  toEnginePosted = true;
  asio::post(home.loop(), [this] { handToEngine(); });
}

void Worker::handToEngine() {
  toEnginePosted = false;
  auto st = shared.lock();
  if (!st) return;
  auto batch = std::make_shared<Inbox>(std::move(toEngine));
  toEngine = Inbox();
  // Kept for the next turn unless a crowd made them large: the engine's thread frees the batch.
  toEngine.items.reserve(std::min<std::size_t>(batch->items.capacity(), 256));
  toEngine.bytes.reserve(std::min<std::size_t>(batch->bytes.capacity(), 16384));
  asio::post(engineIoc(), [st = std::move(st), batch = std::move(batch)] {
    std::string_view bytes = batch->bytes;
    for (const auto& item : batch->items) {
      st->hear(item.id, item.kind, bytes.substr(0, item.size));
      bytes.remove_prefix(item.size);
    }
    st->schedulePump();
  });
}

void Worker::sweepIdle() {
  const Millis idle = state.options.idleTimeout;
  const auto every = std::clamp<Millis>(idle / 8, Millis(5), Millis(1000));
  idleSweep->expires_after(every);
  idleSweep->async_wait([this](beast::error_code ec) {
    if (ec) return;
    const Millis now = state.now();
    // A cut session leaves `sessions` only once its read has failed, later: no change here.
    for (auto& [id, s] : sessions) s->idleCheck(now);
    sweepIdle();
  });
}

void SharedState::watchMatches() {
  // Only the connections whose match state may have changed are looked at; each thread keeps
  // the set of its own players in a match.
  auto changed = engine.takeMatchChanges();
  if (cluster) {
    auto relayed = cluster->takeMatchChanges();
    changed.insert(changed.end(), relayed.begin(), relayed.end());
  }
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  std::unordered_map<Worker*, std::vector<std::pair<ClientId, bool>>> changes;
  for (auto& w : workers) changes[w.get()];
  for (ClientId id : changed) {
    if (Worker* w = threadOf(id)) changes[w].emplace_back(id, engine.inMatch(id) || (cluster && cluster->inMatch(id)));
  }
  for (auto& [worker, list] : changes)
    asio::post(*worker->postTo, [worker, list = std::move(list)] { worker->watch(list); });
}

void SharedState::pump() {
  auto out = engine.take();
  if (cluster) cluster->divert(out);
  if (out.empty()) return;
  if (bots)
    for (const auto& r : out.bots) bots->want(r);
  route(std::move(out.deliveries), std::move(out.closings));
}

void SharedState::route(std::vector<server::Delivery> deliveries, std::vector<server::Closing> closings) {
  std::vector<Worker::Batch> batches(workers.size());
  for (auto& d : deliveries) {
    if (Worker* w = threadOf(d.to)) batches[w->index].deliveries.push_back(std::move(d));
    else if (bots) bots->deliver(d);
  }
  for (auto& c : closings) {
    if (Worker* w = threadOf(c.client)) batches[w->index].closings.push_back(std::move(c));
    else if (bots) bots->closing(c);
  }
  // One loop for all: the batch is delivered at once, without a handoff.
  for (std::size_t i = 0; i < batches.size(); ++i) {
    auto& batch = batches[i];
    if (batch.deliveries.empty() && batch.closings.empty()) continue;
    Worker* worker = workers[i].get();
    if (worker->engineHere) worker->deliver(batch);
    else asio::post(*worker->postTo, [worker, b = std::make_shared<Worker::Batch>(std::move(batch))] { worker->deliver(*b); });
  }
}

// ---------------------------------------------------------------------------------------
// An HTTP connection, plain or over TLS; becomes a WebSocketSession on an upgrade of /ws.

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<SharedState> state, Worker& worker)
      : stream_(std::move(socket), state->tls ? &*state->tls : nullptr, worker.tenants),
        statePtr_(std::move(state)),
        state_(*statePtr_),
        worker_(worker) {}

  void run() {
    if (!stream_.secure()) return read();
    stream_.transport().expires_after(std::chrono::seconds(10));
    stream_.handshake([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->read();  // otherwise not TLS, or a certificate the browser refused
    });
  }

 private:
  void finish() {
    stream_.transport().expires_after(std::chrono::seconds(5));
    stream_.finish([self = shared_from_this()](beast::error_code) {});
  }

  void read() {
    parser_.emplace();
    parser_->header_limit(8 * 1024);
    parser_->body_limit(8 * 1024);
    stream_.transport().expires_after(std::chrono::seconds(30));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec == http::error::end_of_stream) return finish();
    if (ec) return;
    if (state_.stopping) return;
    auto& req = parser_->get();
    const auto target = std::string_view(req.target().data(), req.target().size());
    const auto path = target.substr(0, target.find('?'));
    if (websocket::is_upgrade(req)) {
      if (path != wire::kWebSocketPath) return send(text(req, http::status::not_found, "no WebSocket here\n"));
      stream_.transport().expires_never();  // the WebSocket keeps its own timeouts
      stream_.bare();
      std::make_shared<WebSocketSession>(std::move(stream_), statePtr_, worker_)->run(parser_->release());
      return;
    }
    state_.net.httpRequests.fetch_add(1, std::memory_order_relaxed);
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      auto res = text(req, http::status::method_not_allowed, "only GET and HEAD\n");
      res.set(http::field::allow, "GET, HEAD");
      return send(std::move(res));
    }
    if (path == "/healthz")
      return send(text(req, http::status::ok, state_.net.degraded.load() ? "degraded\n" : "ok\n"));
    if (path == "/metrics") {
      // The figures are the engine's: made on its thread, sent from this one.
      state_.toEngine([self = shared_from_this()] {
        asio::post(self->stream_.get_executor(), [self, body = self->state_.metricsText()]() mutable {
          auto res = self->text(self->parser_->get(), http::status::ok, std::move(body));
          res.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
          self->send(std::move(res));
        });
      });
      return;
    }
    serveFile(req, target);
  }

  template <class Request>
  http::response<http::string_body> text(const Request& req, http::status status, std::string body) {
    http::response<http::string_body> res{status, req.version()};
    res.set(http::field::server, "quorlani");
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.keep_alive(req.keep_alive());
    if (req.method() == http::verb::head) {
      res.content_length(body.size());
    } else {
      res.body() = std::move(body);
      res.prepare_payload();
    }
    return res;
  }

  template <class Request>
  void serveFile(const Request& req, std::string_view target) {
    if (!state_.files.available()) {
      const auto path = target.substr(0, target.find('?'));
      if (path != "/" && path != "/index.html") return send(text(req, http::status::not_found, "not found\n"));
      auto res = text(req, http::status::ok, placeholderPage());
      res.set(http::field::content_type, "text/html; charset=utf-8");
      return send(std::move(res));
    }
    auto resolved = state_.files.resolve(target);
    if (resolved.status == Resolved::Status::BadRequest)
      return send(text(req, http::status::bad_request, "bad path\n"));
    if (resolved.status == Resolved::Status::NotFound) return send(text(req, http::status::not_found, "not found\n"));

    FileRequest fr;
    fr.head = req.method() == http::verb::head;
    auto header = [&req](http::field f) { return std::string_view(req[f].data(), req[f].size()); };
    fr.acceptEncoding = header(http::field::accept_encoding);
    fr.ifNoneMatch = header(http::field::if_none_match);
    fr.range = header(http::field::range);
    fr.ifRange = header(http::field::if_range);
    auto reply = state_.files.reply(resolved, fr);
    if (reply.status == 404) return send(text(req, http::status::not_found, "not found\n"));
    auto withHeaders = [&](auto& res) {
      res.set(http::field::server, "quorlani");
      for (const auto& [name, value] : reply.headers) res.set(name, value);
      res.keep_alive(req.keep_alive());
    };
    const auto status = static_cast<http::status>(reply.status);
    if (!reply.hasBody() || fr.head) {
      http::response<http::empty_body> res{status, req.version()};
      withHeaders(res);
      if (reply.hasBody()) res.content_length(reply.length);
      else if (reply.status == 416) res.content_length(0);
      return send(std::move(res));
    }
    beast::error_code ec;
    if (reply.status == 206) {  // a slice (of a clip, as media elements ask): read at once
      http::response<http::string_body> res{status, req.version()};
      withHeaders(res);
      std::ifstream in(reply.file, std::ios::binary);
      res.body().resize(reply.length);
      in.seekg(static_cast<std::streamoff>(reply.offset));
      in.read(res.body().data(), static_cast<std::streamsize>(reply.length));
      if (!in) return send(text(req, http::status::not_found, "not found\n"));
      res.content_length(reply.length);
      return send(std::move(res));
    }
    http::file_body::value_type body;
    body.open(reply.file.c_str(), beast::file_mode::scan, ec);
    if (ec) return send(text(req, http::status::not_found, "not found\n"));
    http::response<http::file_body> res{std::piecewise_construct, std::make_tuple(std::move(body)),
                                        std::make_tuple(status, req.version())};
    withHeaders(res);
    res.content_length(reply.length);
    send(std::move(res));
  }

  template <class Response>
  void send(Response&& res) {
    auto owned = std::make_shared<std::decay_t<Response>>(std::forward<Response>(res));
    const bool close = owned->need_eof();
    http::async_write(stream_, *owned,
                      [self = shared_from_this(), owned, close](beast::error_code ec, std::size_t) {
                        if (ec) return;
                        if (close) return self->finish();
                        self->read();
                      });
  }

  NetStream stream_;
  std::shared_ptr<SharedState> statePtr_;
  SharedState& state_;
  Worker& worker_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

bool Worker::handOver(AcceptedSocket& accepted) {
  std::lock_guard<std::mutex> hold(acceptLock);
  if (inbox.full()) return false;  // only this thread puts: it stays so
  beast::error_code ec;
  auto socket = std::move(accepted).open(*acceptInto, ec);
  if (!ec) inbox.put(socket);
  return true;
}

void Worker::admit(tcp::socket socket) {
  auto st = shared.lock();
  if (!st || st->stopping) return;
  peakTenants = std::max(peakTenants, tenants->load(std::memory_order_relaxed) + 1);
  std::make_shared<HttpSession>(std::move(socket), std::move(st), *this)->run();
}

// ---------------------------------------------------------------------------------------

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(std::shared_ptr<SharedState> state, asio::io_context& ioc, tcp::endpoint endpoint)
      : statePtr_(std::move(state)), state_(*statePtr_), acceptor_(ioc), retry_(ioc), protocol_(endpoint.protocol()) {
    beast::error_code ec;
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) throw std::runtime_error("cannot listen on " + endpoint.address().to_string() + ":" +
                                     std::to_string(endpoint.port()) + ": " + ec.message());
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  void run() { accept(); }

  void stop() {
    beast::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
  }

 private:
  // Each connection goes to the next worker's thread and stays there.
  void accept() {
    acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      self->onAccept(ec, std::move(socket));
    });
  }

  void onAccept(beast::error_code ec, tcp::socket socket) {
    if (!acceptor_.is_open() || state_.stopping) return;
    if (ec) {
      // Out of file descriptors, say: wait a little instead of spinning.
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([self = shared_from_this()](beast::error_code e) {
        if (!e) self->accept();
      });
      return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    AcceptedSocket accepted(socket.release(ec), protocol_);
    if (ec) return accept();
    handOver(std::move(accepted), state_.pickWorker());
  }

  // The session is made on its own thread, beside the rest of the connection's memory. A thread
  // that many connections wait for holds up accepting: the rest wait in the kernel's backlog.
  void handOver(AcceptedSocket socket, Worker& worker) {
    if (worker.handOver(socket)) return accept();
    retry_.expires_after(std::chrono::milliseconds(1));
    retry_.async_wait([self = shared_from_this(), socket = std::move(socket), &worker](beast::error_code e) mutable {
      if (!e && self->acceptor_.is_open() && !self->state_.stopping) self->handOver(std::move(socket), worker);
    });
  }

  std::shared_ptr<SharedState> statePtr_;
  SharedState& state_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  tcp protocol_;
};

}  // namespace

// ---------------------------------------------------------------------------------------

// The cores this process may run on (taskset, cgroups): one transport thread each.
std::size_t usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The bots' program and how it runs; no path when the service has no bots.
static BotProgram botProgram(const Options& o) {
  BotProgram p;
  if (o.engine.maxBotsPerRoom <= 0) return p;
  std::string path = o.botsProgram;
  if (path.empty()) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) path = (self.parent_path() / "quorlani-bots").string();
  }
  if (path.empty() || access(path.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "quorlani: no bots: cannot run %s\n", path.empty() ? "quorlani-bots" : path.c_str());
    return p;
  }
  p.path = path;
  p.timeScale = o.botsTimeScale;
  p.silence = o.matchPingInterval * o.matchMissedPings;
  return p;
}

// What the cluster asks of this node, on the engine's thread.
class NodeHost final : public cluster::Host {
 public:
  explicit NodeHost(SharedState& s) : s_(s) {}
  server::Engine& engine() override { return s_.engine; }
  Millis now() override { return s_.now(); }
  void pumpEngine() override { s_.pump(); }
  void deliver(std::vector<server::Delivery> deliveries, std::vector<server::Closing> closings) override {
    s_.route(std::move(deliveries), std::move(closings));
  }
  ClientId newClientId() override { return s_.newId(); }

 private:
  SharedState& s_;
};

std::string defaultNodeName() {
  char host[256] = {0};
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::snprintf(host, sizeof host, "node");
  std::string name;
  for (const char* p = host; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) || *p == '-' || *p == '.' ? *p : '_';
  return name + "-" + std::to_string(getpid());
}

struct Server::Impl {
  explicit Impl(Options options) {
    cluster::RedisAddress redis;
    const bool clustered = !options.redisUrl.empty() && cluster::parseRedisUrl(options.redisUrl, redis);
    if (clustered) {
      if (options.nodeName.empty()) options.nodeName = defaultNodeName();
      // Rooms named by the service carry the node's name: two nodes never make the same one.
      options.engine.autoRoomPrefix = "room-" + options.nodeName + "-";
    }
    // Every thread carries connections and the first also runs the engine: a thread of its own
    // idled at half a core on 4 cores while the connections' kernel work, most of the
    // service's time, saturated the other three. The engine's thread takes a smaller share of
    // the connections (see engineSkipEvery).
    // One thread per core in all: a thread more than cores measured far worse tails.
    const std::size_t threads = options.threads > 0 ? options.threads : usableCores();
    // The loops' threads have heaps of their own, whose free top glibc hands back only as
    // blocks are freed, and only once it is larger than the trim threshold; by default that
    // threshold climbs with every large block freed (up to 64 MiB), and malloc_trim leaves those
    // tops alone. A fixed one keeps what a crowd left at the top going back (and blocks of
    // 128 KiB or more mapped on their own, unmapped when freed).
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    // What such a trim keeps of the top (128 KiB by default): once touched, each thread's heap
    // held it resident for good after a crowd.
    mallopt(M_TOP_PAD, 0);
    for (std::size_t i = 0; i < threads; ++i)
      loops.push_back(std::make_unique<RenewableLoop>(i == 0 ? "quorlani-engine" : "quorlani-net" + std::to_string(i)));
    engineLoop = &loops.front()->loop();
    BotProgram bots = botProgram(options);
    if (bots.path.empty()) options.engine.maxBotsPerRoom = 0;  // nobody is told of bots that cannot come
    statePtr = std::make_shared<SharedState>(std::move(options), *engineLoop);
    if (!bots.path.empty()) {
      SharedState* st = statePtr.get();
      st->bots = std::make_unique<BotCompanion>(
          *engineLoop, st->engine, bots, [st] { return st->now(); }, [st] { return st->newId(); },
          [st] { st->schedulePump(); });
      st->bots->start();
    }
    std::string noRing;
    for (std::size_t i = 0; i < threads; ++i) {
      statePtr->workers.push_back(std::make_unique<Worker>(*loops[i], *statePtr));
      Worker* w = statePtr->workers.back().get();
      if (statePtr->options.ioUring != Options::IoUring::Off && noRing.empty())
        w->ring = UringSender::create(loops[i]->loop(), noRing);
      w->engineHere = i == 0;
      w->index = i;
      w->renewable = i > 0 || !clustered;
      w->shared = statePtr;
      w->inbox.serve(loops[i]->loop(), [w](tcp::socket s) { w->admit(std::move(s)); });
      w->idleSweep.emplace(loops[i]->loop());
      asio::post(loops[i]->loop(), [w] { w->sweepIdle(); });
      if (w->engineHere) w->moveEngine = [this](asio::io_context& fresh) { moveEngine(fresh); };
    }
    if (!noRing.empty()) {
      if (statePtr->options.ioUring == Options::IoUring::On) throw std::runtime_error("--io-uring on: " + noRing);
      for (auto& w : statePtr->workers) w->ring.reset();
      std::fprintf(stderr, "quorlani: sending with write(): no io_uring (%s)\n", noRing.c_str());
    }
    for (auto& w : statePtr->workers) w->tally.ringUp.store(w->ring != nullptr, std::memory_order_relaxed);
    statePtr->engineSkipEvery = engineSkipEvery(threads);
    if (clustered) {
      auto& st = *statePtr;
      st.clusterHost = std::make_unique<NodeHost>(st);
      st.cluster = std::make_unique<cluster::Cluster>(*engineLoop, redis, st.options.nodeName, *st.clusterHost);
      st.net.degraded.store(true);  // until Redis answers
    }
    ticker.emplace(*engineLoop);
    signals = std::make_unique<asio::signal_set>(*engineLoop, SIGINT, SIGTERM);
    grace.emplace(*engineLoop);
  }

  SharedState& state() { return *statePtr; }

  void watchSignals() {
    signals->async_wait([this](beast::error_code ec, int) {
      if (!ec) shutdown();
    });
  }

  // The engine's loop renewed: what lived on it is made again on the new one.
  void moveEngine(asio::io_context& fresh) {
    engineLoop = &fresh;
    state().engineIoc.store(&fresh, std::memory_order_release);
    // The new signals are caught before the old ones are let go: never a moment in which a
    // SIGTERM would end the process without its shutdown.
    auto old = std::exchange(signals, std::make_unique<asio::signal_set>(fresh, SIGINT, SIGTERM));
    watchSignals();
    old.reset();
    grace.emplace(fresh);
    ticker.emplace(fresh);
    tick();
    if (state().bots) state().bots->moveTo(fresh);
  }

  void tick() {
    ticker->expires_after(kTickInterval);
    ticker->async_wait([this](beast::error_code ec) {
      if (ec || state().stopping) return;
      auto& st = state();
      st.engine.tick(st.now());
      if (st.bots) st.bots->watch(st.now());
      st.pump();
      if (st.cluster) st.net.degraded.store(!st.cluster->up());
      st.watchMatches();
      if (++st.ticksSinceSample >= 10) {
        st.ticksSinceSample = 0;
        st.sampleIndex = (st.sampleIndex + 1) % st.callSamples.size();
        st.callSamples[st.sampleIndex] = st.engine.stats().calls;
        const auto oldest = st.callSamples[(st.sampleIndex + 1) % st.callSamples.size()];
        st.callsPerSecond =
            static_cast<double>(st.callSamples[st.sampleIndex] - oldest) / (st.callSamples.size() - 1);
        // Memory of connections, players and rooms that went goes back to the system, at most
        // once a second.
        const auto stats = st.engine.stats();
        const std::size_t held = stats.connections + stats.rooms + stats.inactivePlayers;
        if (st.net.trimWanted.exchange(false) || held < st.heldAtLastTrim) {
          malloc_trim(0);
          st.net.memoryReturns.fetch_add(1, std::memory_order_relaxed);
        }
        st.heldAtLastTrim = held;
      }
      tick();
    });
  }

  void shutdown() {
    if (state().stopping) return;
    state().stopping = true;
    if (state().bots) state().bots->stop();
    asio::post(acceptLoop, [l = listener] { l->stop(); });
    ticker->cancel();
    for (auto& w : state().workers)
      asio::post(*w->postTo, [w = w.get()] {
        std::vector<WebSocketSession*> open;
        for (auto& [id, s] : w->sessions) open.push_back(s);
        for (auto* s : open) {
          s->shutdown();
          s->flushIfNeeded();
        }
      });
    // Give the close handshakes a moment, then stop whatever remains.
    grace->expires_after(kShutdownGrace);
    grace->async_wait([this](beast::error_code) { stopAll(); });
    waitForSessions();
  }

  void waitForSessions() {
    if (state().net.webSockets.load() == 0) return stopAll();
    auto poll = std::make_shared<asio::steady_timer>(*engineLoop, std::chrono::milliseconds(20));
    poll->async_wait([this, poll](beast::error_code ec) {
      if (!ec) waitForSessions();
    });
  }

  void stopAll() {
    for (auto& l : loops) l->stop();
    acceptLoop.stop();
  }

  // Declared first: destroyed last, after the threads are joined; handlers still held by the
  // loops keep the shared state alive until then.
  std::vector<std::unique_ptr<RenewableLoop>> loops;
  // Accepting has a thread of its own, which hands each socket's descriptor to its thread; the
  // loop there makes its record of the socket.
  asio::io_context acceptLoop{1};
  asio::io_context* engineLoop = nullptr;  // the engine's thread's loop now
  std::shared_ptr<SharedState> statePtr;
  std::optional<asio::steady_timer> ticker;
  std::unique_ptr<asio::signal_set> signals;
  std::optional<asio::steady_timer> grace;
  std::shared_ptr<Listener> listener;
};

Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Server::~Server() = default;

std::uint16_t Server::start() {
  beast::error_code ec;
  auto& options = impl_->state().options;
  auto address = asio::ip::make_address(options.listen, ec);
  if (ec) throw std::runtime_error("bad listen address \"" + options.listen + "\"");
  impl_->listener = std::make_shared<Listener>(impl_->statePtr, impl_->acceptLoop, tcp::endpoint(address, options.port));
  return impl_->listener->port();
}

void Server::run() {
  asio::post(impl_->acceptLoop, [l = impl_->listener] { l->run(); });
  asio::post(*impl_->engineLoop, [this] { impl_->tick(); });
  if (impl_->state().cluster) asio::post(*impl_->engineLoop, [this] { impl_->state().cluster->start(); });
  impl_->watchSignals();
  auto keep = asio::make_work_guard(impl_->acceptLoop);
  std::vector<std::thread> threads;
  threads.emplace_back([io = &impl_->acceptLoop] {
    pthread_setname_np(pthread_self(), "quorlani-accept");
    io->run();
  });
  for (auto& l : impl_->loops) l->start();
  impl_->loops.front()->join();  // the engine's: until the shutdown
  impl_->stopAll();
  for (auto& l : impl_->loops) l->join();
  for (auto& t : threads) t.join();
  // Sessions still waiting for a write hold the shared state that holds them; the loops have
  // stopped and are destroyed after the shared state, which handlers may hold.
  for (auto& w : impl_->state().workers) {
    w->toFlush.clear();
    w->idleSweep.reset();
    w->inbox.close();
    w->nextLoop.reset();
    w->ring.reset();  // sends still held there hold their sessions
  }
}

}  // namespace quorlani::net
