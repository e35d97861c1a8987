#include "net/Server.hpp"

#include <utility>  // before Asio: its C++20 coroutine header needs std::exchange
#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "engine/Engine.hpp"
#include "net/Metrics.hpp"
#include "net/StaticFiles.hpp"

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

  NetStream(tcp::socket socket, ssl::context* tls) : s_(std::make_unique<Layers>(std::move(socket))) {
    if (tls) s_->tls.emplace(s_->plain, *tls);
  }

  executor_type get_executor() noexcept { return s_->plain.get_executor(); }
  // The TCP layer: its timeouts also bound the TLS layer's reads and writes.
  beast::tcp_stream& transport() { return s_->plain; }
  bool secure() const { return s_->tls.has_value(); }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    std::vector<asio::mutable_buffer> b(asio::buffer_sequence_begin(buffers), asio::buffer_sequence_end(buffers));
    readSome(std::move(b), erase<Done>(std::forward<Handler>(handler)));
  }

  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    std::vector<asio::const_buffer> b(asio::buffer_sequence_begin(buffers), asio::buffer_sequence_end(buffers));
    writeSome(std::move(b), erase<Done>(std::forward<Handler>(handler)));
  }

  void handshake(Ended done) { s_->tls->async_handshake(ssl::stream_base::server, std::move(done)); }

  // The orderly end of a connection: TLS says goodbye; plain TCP stops sending.
  void finish(Ended done) {
    if (s_->tls) return s_->tls->async_shutdown(std::move(done));
    beast::error_code ec;
    s_->plain.socket().shutdown(tcp::socket::shutdown_send, ec);
    done(ec);
  }

  // The end of a WebSocket, after its close frames. Over plain TCP the server stops sending and
  // then reads whatever the peer still sends until it closes too: closing with unread data resets
  // the connection, and the reset can destroy our close frame before the peer reads it. (Beast's
  // own TCP teardown stops after a single read.)
  void teardown(beast::role_type role, Ended done) {
    if (s_->tls) return s_->tls->async_shutdown(std::move(done));
    if (role != beast::role_type::server) return websocket::async_teardown(role, s_->plain.socket(), std::move(done));
    beast::error_code ignored;
    s_->plain.socket().shutdown(tcp::socket::shutdown_send, ignored);
    s_->plain.expires_after(std::chrono::seconds(2));
    drain(s_.get(), std::make_shared<std::array<char, 2048>>(), std::move(done));
  }

  // Cuts the connection at once.
  void drop() {
    beast::error_code ignored;
    s_->plain.socket().shutdown(tcp::socket::shutdown_both, ignored);
    s_->plain.socket().close(ignored);
  }

  // Beast's handlers are move-only; std::function wants copies: hold the handler once.
  template <class Fn, class Handler>
  static Fn erase(Handler&& handler) {
    auto held = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
    return [held](auto... args) { std::move (*held)(args...); };
  }

 private:
  struct Layers {
    explicit Layers(tcp::socket socket) : plain(std::move(socket)) {}
    beast::tcp_stream plain;
    std::optional<ssl::stream<beast::tcp_stream&>> tls;  // refers to `plain`: the layers never move
  };

  static void drain(Layers* layers, std::shared_ptr<std::array<char, 2048>> buf, Ended done) {
    layers->plain.async_read_some(asio::buffer(*buf), [layers, buf, done = std::move(done)](beast::error_code ec,
                                                                                             std::size_t) mutable {
      if (!ec) return drain(layers, std::move(buf), std::move(done));
      beast::error_code ignored;
      layers->plain.socket().close(ignored);
      done(ec == asio::error::eof ? beast::error_code{} : ec);
    });
  }

  void readSome(std::vector<asio::mutable_buffer> b, Done done) {
    if (s_->tls) s_->tls->async_read_some(std::move(b), std::move(done));
    else s_->plain.async_read_some(std::move(b), std::move(done));
  }
  void writeSome(std::vector<asio::const_buffer> b, Done done) {
    if (s_->tls) s_->tls->async_write_some(std::move(b), std::move(done));
    else s_->plain.async_write_some(std::move(b), std::move(done));
  }

  std::unique_ptr<Layers> s_;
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

// Everything the sessions share. One thread touches it, so nothing is locked.
struct SharedState {
  SharedState(asio::io_context& io, Options opts)
      : ioc(io), options(std::move(opts)), engine(options.engine), files(options.staticDir) {
    if (!options.certFile.empty()) tls.emplace(makeTlsContext(options));
  }

  asio::io_context& ioc;
  Options options;
  server::Engine engine;
  StaticFiles files;
  std::optional<ssl::context> tls;  // none: plain HTTP and WebSocket
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::unordered_map<ClientId, WebSocketSession*> sessions;
  ClientId nextId = 1;
  bool stopping = false;
  NetCounters counters;
  std::array<std::uint64_t, 11> callSamples{};  // calls total at each of the last 11 seconds
  std::size_t sampleIndex = 0;
  int ticksSinceSample = 0;

  Millis now() const {
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
  }

  // Hands what the engine produced to the sessions.
  void pump();
};

// ---------------------------------------------------------------------------------------
// A WebSocket connection: reads frames into the engine, writes the engine's events.

class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(NetStream stream, std::shared_ptr<SharedState> state)
      : ws_(std::move(stream)), statePtr_(std::move(state)), state_(*statePtr_) {}

  ~WebSocketSession() {
    if (registered_) state_.sessions.erase(id_);
  }

  template <class Body, class Allocator>
  void run(http::request<Body, http::basic_fields<Allocator>> req) {
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::seconds(10);
    t.idle_timeout = state_.options.idleTimeout;
    t.keep_alive_pings = true;
    ws_.set_option(t);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "quorlani"); }));
    // Frames a little over the limit get an error from the engine; far over it, the
    // connection is closed (1009) before the frame is buffered.
    ws_.read_message_max(state_.options.engine.maxFrameBytes * 4);
    ws_.auto_fragment(false);
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) heardAt_ = state_.now();
    });
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) { self->onAccept(ec); });
  }

  void enqueue(const std::shared_ptr<const server::Outgoing>& message) {
    if (ended_ || dropped_ || closing_) return;  // nothing may follow the close frame
    queuedBytes_ += message->text().size();
    queue_.push_back(message);
    if (queuedBytes_ > state_.options.maxQueuedBytes) {
      // A client that does not read would hold memory without bound: let it go.
      dropped_ = true;
      ++state_.counters.droppedSlowClients;
      ws_.next_layer().drop();
      return;
    }
    needsFlush_ = true;
  }

  void flushIfNeeded() {
    if (needsFlush_) {
      needsFlush_ = false;
      flush();
    }
  }

  void closeWhenFlushed(websocket::close_code code, const std::string& reason) {
    if (closeRequested_) return;
    closeRequested_ = true;
    closeReason_ = websocket::close_reason(code, reason);
    closedByEngine_ = true;
    needsFlush_ = true;
  }

  void shutdown() { closeWhenFlushed(websocket::close_code::going_away, "shutting down"); }

  // From the ticker. A player in a running match is pinged every interval; a line silent for
  // `missed` intervals is dropped as the phone's own network would have dropped it.
  void watch(Millis now) {
    if (!registered_ || ended_ || dropped_ || closing_) return;
    const Millis interval = state_.options.matchPingInterval;
    if (!state_.engine.inMatch(id_)) {
      heardAt_ = now;
      pingedAt_ = now;
      return;
    }
    if (now - heardAt_ >= interval * state_.options.matchMissedPings) {
      dropped_ = true;
      ++state_.counters.silentInMatchDropped;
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
  void onAccept(beast::error_code ec) {
    if (ec || state_.stopping) return;
    id_ = state_.nextId++;
    state_.sessions.emplace(id_, this);
    registered_ = true;
    state_.engine.open(id_, state_.now());
    state_.pump();
    read();
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec) return end();
    heardAt_ = state_.now();
    if (!closedByEngine_) {
      auto data = buffer_.cdata();
      state_.engine.handleFrame(id_, std::string_view(static_cast<const char*>(data.data()), data.size()),
                                state_.now());
    }
    buffer_.consume(buffer_.size());
    if (buffer_.capacity() > 8192) buffer_.shrink_to_fit();  // keep idle connections small
    state_.pump();
    read();
  }

  void flush() {
    if (writing_ || ended_ || dropped_) return;
    if (queue_.empty()) {
      if (closeRequested_ && !closing_) {
        closing_ = true;
        ws_.async_close(closeReason_, [self = shared_from_this()](beast::error_code) {});
      }
      return;
    }
    // Everything queued goes out as one frame: one event as itself, several as an array.
    std::size_t count = 0, bytes = 0;
    while (count < queue_.size() && (count == 0 || bytes + queue_[count]->text().size() <= kMaxBatchBytes))
      bytes += queue_[count++]->text().size();
    if (count == 1) {
      current_ = queue_.front();
      batch_.clear();
    } else {
      std::vector<std::string_view> parts;
      parts.reserve(count);
      for (std::size_t i = 0; i < count; ++i) parts.push_back(queue_[i]->text());
      batch_ = wire::encodeBatch(parts);
      current_.reset();
    }
    inFlight_ = count;
    writing_ = true;
    ws_.text(true);
    const std::string& frame = current_ ? current_->text() : batch_;
    asio::const_buffer buffer(frame.data(), frame.size());
    ws_.async_write(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onWrite(ec); });
  }

  void onWrite(beast::error_code ec) {
    writing_ = false;
    ++state_.counters.framesSent;
    current_.reset();
    if (ended_) return;  // end() already let go of the queue
    for (std::size_t i = 0; i < inFlight_; ++i) queuedBytes_ -= queue_[i]->text().size();
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(inFlight_));
    inFlight_ = 0;
    std::string().swap(batch_);
    if (ec) return end();
    flush();
  }

  void end() {
    if (ended_) return;
    ended_ = true;
    if (registered_) {
      state_.engine.disconnect(id_, state_.now());
      state_.sessions.erase(id_);
      registered_ = false;
      state_.pump();
    }
    queue_.clear();
    queuedBytes_ = 0;
  }

  websocket::stream<NetStream, false> ws_;
  std::shared_ptr<SharedState> statePtr_;  // sessions may outlive the server object during teardown
  SharedState& state_;
  beast::flat_buffer buffer_;
  ClientId id_ = 0;
  bool registered_ = false;
  std::vector<std::shared_ptr<const server::Outgoing>> queue_;
  std::size_t queuedBytes_ = 0;
  std::size_t inFlight_ = 0;
  std::shared_ptr<const server::Outgoing> current_;
  std::string batch_;
  bool writing_ = false;
  bool needsFlush_ = false;
  bool ended_ = false;
  bool dropped_ = false;
  bool closeRequested_ = false;
  bool closedByEngine_ = false;
  bool closing_ = false;
  websocket::close_reason closeReason_;
  Millis heardAt_{0};   // the last frame or pong from the client
  Millis pingedAt_{0};
  bool pinging_ = false;
};

void SharedState::pump() {
  auto out = engine.take();
  if (out.empty()) return;
  std::vector<WebSocketSession*> touched;
  touched.reserve(out.deliveries.size());
  for (const auto& d : out.deliveries) {
    auto it = sessions.find(d.to);
    if (it == sessions.end()) continue;
    it->second->enqueue(d.message);
    touched.push_back(it->second);
  }
  for (const auto& c : out.closings) {
    auto it = sessions.find(c.client);
    if (it == sessions.end()) continue;
    const auto code = c.code == wire::ErrorCode::Replaced || c.code == wire::ErrorCode::HelloTimeout
                          ? websocket::close_code::normal
                          : c.code == wire::ErrorCode::ServerFull ? websocket::close_code::try_again_later
                                                                  : websocket::close_code::policy_error;
    it->second->closeWhenFlushed(code, c.reason);
    touched.push_back(it->second);
  }
  // A session may be touched many times; flushIfNeeded acts once.
  for (WebSocketSession* s : touched) s->flushIfNeeded();
}

// ---------------------------------------------------------------------------------------
// An HTTP connection, plain or over TLS; becomes a WebSocketSession on an upgrade of /ws.

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<SharedState> state)
      : stream_(std::move(socket), state->tls ? &*state->tls : nullptr),
        statePtr_(std::move(state)),
        state_(*statePtr_) {}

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
      std::make_shared<WebSocketSession>(std::move(stream_), statePtr_)->run(parser_->release());
      return;
    }
    ++state_.counters.httpRequests;
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      auto res = text(req, http::status::method_not_allowed, "only GET and HEAD\n");
      res.set(http::field::allow, "GET, HEAD");
      return send(std::move(res));
    }
    if (path == "/healthz") return send(text(req, http::status::ok, "ok\n"));
    if (path == "/metrics") {
      state_.counters.webSockets = state_.sessions.size();
      auto res = text(req, http::status::ok, formatMetrics(state_.engine.stats(), state_.counters));
      res.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
      return send(std::move(res));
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

    http::file_body::value_type body;
    beast::error_code ec;
    body.open(resolved.file.c_str(), beast::file_mode::scan, ec);
    if (ec) return send(text(req, http::status::not_found, "not found\n"));
    const auto size = body.size();
    const bool html = resolved.mime.rfind("text/html", 0) == 0;
    if (req.method() == http::verb::head) {
      http::response<http::empty_body> res{http::status::ok, req.version()};
      res.set(http::field::server, "quorlani");
      res.set(http::field::content_type, std::string(resolved.mime));
      res.content_length(size);
      res.keep_alive(req.keep_alive());
      return send(std::move(res));
    }
    http::response<http::file_body> res{std::piecewise_construct, std::make_tuple(std::move(body)),
                                        std::make_tuple(http::status::ok, req.version())};
    res.set(http::field::server, "quorlani");
    res.set(http::field::content_type, std::string(resolved.mime));
    res.set("X-Content-Type-Options", "nosniff");
    // The page is small and names the rest; always fetch it fresh so a rebuild shows at once.
    res.set(http::field::cache_control, html ? "no-cache" : "max-age=60");
    res.content_length(size);
    res.keep_alive(req.keep_alive());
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
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

// ---------------------------------------------------------------------------------------

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(std::shared_ptr<SharedState> state, tcp::endpoint endpoint)
      : statePtr_(std::move(state)), state_(*statePtr_), acceptor_(state_.ioc), retry_(state_.ioc) {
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
    std::make_shared<HttpSession>(std::move(socket), statePtr_)->run();
    accept();
  }

  std::shared_ptr<SharedState> statePtr_;
  SharedState& state_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
};

}  // namespace

// ---------------------------------------------------------------------------------------

struct Server::Impl {
  explicit Impl(Options options)
      : statePtr(std::make_shared<SharedState>(ioc, std::move(options))),
        state(*statePtr),
        ticker(ioc),
        signals(ioc, SIGINT, SIGTERM),
        grace(ioc) {}

  void tick() {
    ticker.expires_after(kTickInterval);
    ticker.async_wait([this](beast::error_code ec) {
      if (ec || state.stopping) return;
      state.engine.tick(state.now());
      state.pump();
      {
        std::vector<std::shared_ptr<WebSocketSession>> open;
        open.reserve(state.sessions.size());
        for (auto& [id, s] : state.sessions) open.push_back(s->shared_from_this());
        for (auto& s : open) s->watch(state.now());
      }
      if (++state.ticksSinceSample >= 10) {
        state.ticksSinceSample = 0;
        state.sampleIndex = (state.sampleIndex + 1) % state.callSamples.size();
        state.callSamples[state.sampleIndex] = state.engine.stats().calls;
        const auto oldest = state.callSamples[(state.sampleIndex + 1) % state.callSamples.size()];
        state.counters.callsPerSecond =
            static_cast<double>(state.callSamples[state.sampleIndex] - oldest) / (state.callSamples.size() - 1);
      }
      tick();
    });
  }

  void shutdown() {
    if (state.stopping) return;
    state.stopping = true;
    listener->stop();
    ticker.cancel();
    std::vector<WebSocketSession*> open;
    for (auto& [id, s] : state.sessions) open.push_back(s);
    for (auto* s : open) {
      s->shutdown();
      s->flushIfNeeded();
    }
    // Give the close handshakes a moment, then stop whatever remains.
    grace.expires_after(kShutdownGrace);
    grace.async_wait([this](beast::error_code) { ioc.stop(); });
    waitForSessions();
  }

  void waitForSessions() {
    if (state.sessions.empty()) {
      ioc.stop();
      return;
    }
    auto poll = std::make_shared<asio::steady_timer>(ioc, std::chrono::milliseconds(20));
    poll->async_wait([this, poll](beast::error_code ec) {
      if (!ec) waitForSessions();
    });
  }

  asio::io_context ioc{1};
  std::shared_ptr<SharedState> statePtr;
  SharedState& state;
  asio::steady_timer ticker;
  asio::signal_set signals;
  asio::steady_timer grace;
  std::shared_ptr<Listener> listener;
};

Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Server::~Server() = default;

std::uint16_t Server::start() {
  beast::error_code ec;
  auto address = asio::ip::make_address(impl_->state.options.listen, ec);
  if (ec) throw std::runtime_error("bad listen address \"" + impl_->state.options.listen + "\"");
  impl_->listener = std::make_shared<Listener>(impl_->statePtr, tcp::endpoint(address, impl_->state.options.port));
  return impl_->listener->port();
}

void Server::run() {
  impl_->listener->run();
  impl_->tick();
  impl_->signals.async_wait([this](beast::error_code ec, int) {
    if (!ec) impl_->shutdown();
  });
  impl_->ioc.run();
}

}  // namespace quorlani::net
