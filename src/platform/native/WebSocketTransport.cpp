// The only file of the game client that includes Beast (it is slow to compile).
#include "platform/native/WebSocketTransport.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace quorlani::native {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// One network thread for the whole process, alive while some transport exists.
class NetworkThread {
 public:
  // The weak_ptr does not keep the thread alive: it ends with the last transport that holds it,
  // and the next call starts a new one. The lock keeps two callers from each creating one.
  static std::shared_ptr<NetworkThread> Shared() {
    static std::mutex mutex;
    static std::weak_ptr<NetworkThread> shared;
    std::lock_guard<std::mutex> lock(mutex);
    auto t = shared.lock();
    if (!t) {
      t = std::make_shared<NetworkThread>();
      shared = t;
    }
    return t;
  }
  // The guard keeps run() from returning while there is no work. The thread must stay the last
  // member, as it uses ioc_ at once.
  NetworkThread() : guard_(net::make_work_guard(ioc_)), thread_([this] { ioc_.run(); }) {}
  ~NetworkThread() {
    guard_.reset();
    // Makes run() return without waiting for pending operations; after the join no handler can be
    // running.
    ioc_.stop();
    thread_.join();
  }
  net::io_context& ioc() { return ioc_; }

 private:
  net::io_context ioc_;
  net::executor_work_guard<net::io_context::executor_type> guard_;
  std::thread thread_;
};

// Events of one connection, filled on the network thread, emptied on the main thread.
struct Inbox {
  std::mutex mutex;
  std::vector<TransportEvent> events;
  void Push(TransportEvent e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(e));
  }
};

struct Url {
  std::string host;
  std::string port = "80";
  std::string target = "/";
};

// Splits the address into host, port and target; parts that are absent keep the defaults in Url.
// After the scheme, "host:9000/play" gives "host", "9000" and "/play", while plain "host" gives
// port "80" and target "/".
bool ParseUrl(const std::string& address, Url& url, std::string& error) {
  const std::string scheme = "ws://";
  if (address.rfind(scheme, 0) != 0) {
    error = address.rfind("wss://", 0) == 0 ? "the native client speaks ws:// only" : "not a ws:// address: " + address;
    return false;
  }
  std::string rest = address.substr(scheme.size());
  const auto slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  if (slash != std::string::npos) url.target = rest.substr(slash);
  if (!authority.empty() && authority.front() == '[') {  // [v6]:port
    const auto close = authority.find(']');
    if (close == std::string::npos) {
      error = "bad address: " + address;
      return false;
    }
    // The brackets are dropped, as the resolver wants the bare address. The colons inside them are
    // why this form needs its own branch.
    url.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') url.port = authority.substr(close + 2);
  } else {
    const auto colon = authority.rfind(':');
    url.host = authority.substr(0, colon);
    if (colon != std::string::npos) url.port = authority.substr(colon + 1);
  }
  // A colon with nothing after it, as in "host:", overwrites the default port with an empty one
  // and is refused here.
  if (url.host.empty() || url.port.empty()) {
    error = "bad address: " + address;
    return false;
  }
  return true;
}

// One WebSocket connection; lives on the network thread and dies with its last operation.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // The resolver and the stream share one strand, so handlers run one at a time and the fields
  // below need no lock. Each pending operation holds a shared_ptr to the session, which keeps it
  // alive until its handler has run.
  Session(net::io_context& ioc, std::shared_ptr<Inbox> inbox, Url url)
      : resolver_(net::make_strand(ioc)), ws_(resolver_.get_executor()), inbox_(std::move(inbox)),
        url_(std::move(url)) {}

  void Start() {
    resolver_.async_resolve(url_.host, url_.port,
                            beast::bind_front_handler(&Session::OnResolve, shared_from_this()));
  }

  // The two below run on the session's strand.
  void Write(std::string text) {
    // Text given before the handshake is done waits in queue_ until OnHandshake starts sending.
    if (done_ || closing_) return;
    queue_.push_back(std::move(text));
    // Beast allows one write at a time. A size of 1 means that nothing was in flight; with more,
    // OnWrite goes on to the next text.
    if (open_ && queue_.size() == 1) DoWrite();
  }

  void Shutdown() {
    if (done_ || closing_) return;
    // From here on no Closed event is pushed, since the owner asked for the end.
    closing_ = true;
    if (!open_) {
      // The cancelled step comes back with an error and ends quietly in Fail. A step that had
      // already succeeded sees closing_ in its handler and stops there.
      resolver_.cancel();
      beast::get_lowest_layer(ws_).cancel();
      return;
    }
    if (queue_.empty()) DoClose();  // else after the last write
  }

  net::any_io_executor executor() { return resolver_.get_executor(); }

 private:
  void OnResolve(beast::error_code ec, tcp::resolver::results_type results) {
    if (ec) return Fail("cannot resolve " + url_.host, ec);
    if (closing_) return Finish();
    // Limits the connection attempt to ten seconds.
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(10));
    beast::get_lowest_layer(ws_).async_connect(results,
                                               beast::bind_front_handler(&Session::OnConnect, shared_from_this()));
  }

  void OnConnect(beast::error_code ec, tcp::resolver::results_type::endpoint_type) {
    if (ec) return Fail("cannot connect to " + url_.host + ":" + url_.port, ec);
    if (closing_) return Finish();
    // The TCP stream's own timer must be off before the WebSocket timeouts take over, or the two
    // would interfere.
    beast::get_lowest_layer(ws_).expires_never();
    // Pings keep a quiet connection alive and find a dead one.
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::seconds(10);
    t.idle_timeout = std::chrono::seconds(20);
    t.keep_alive_pings = true;
    ws_.set_option(t);
    // A message above 1 MiB fails the read, which ends the connection.
    ws_.read_message_max(1 << 20);
    ws_.async_handshake(url_.host + ":" + url_.port, url_.target,
                        beast::bind_front_handler(&Session::OnHandshake, shared_from_this()));
  }

  void OnHandshake(beast::error_code ec) {
    if (ec) return Fail("the WebSocket handshake failed", ec);
    // The WebSocket is up by now, so it is closed properly instead of just being abandoned.
    if (closing_) return DoClose();
    open_ = true;
    ws_.text(true);
    // Pushed before the first read starts, so Opened comes ahead of any Frame.
    inbox_->Push({TransportEvent::Kind::Opened, {}, false});
    DoRead();
    if (!queue_.empty()) DoWrite();
  }

  void DoRead() {
    ws_.async_read(buffer_, beast::bind_front_handler(&Session::OnRead, shared_from_this()));
  }

  void OnRead(beast::error_code ec, std::size_t) {
    if (ec == websocket::error::closed) {
      if (!closing_) inbox_->Push({TransportEvent::Kind::Closed, "closed by the service", false});
      return Finish();
    }
    if (ec) return Fail("connection lost", ec);
    // Binary messages are skipped without an event.
    if (ws_.got_text()) inbox_->Push({TransportEvent::Kind::Frame, beast::buffers_to_string(buffer_.data()), false});
    // async_read appends to the buffer, so without this the next frame would begin with the text
    // of this one.
    buffer_.consume(buffer_.size());
    DoRead();
  }

  void DoWrite() {
    // The buffer only points at the queued string, so the string must stay at the front until
    // OnWrite pops it.
    ws_.async_write(net::buffer(queue_.front()), beast::bind_front_handler(&Session::OnWrite, shared_from_this()));
  }

  void OnWrite(beast::error_code ec, std::size_t) {
    if (ec) return Fail("connection lost", ec);
    queue_.pop_front();
    if (!queue_.empty()) return DoWrite();
    // A shutdown asked for during a write waits until the queue is empty, so texts already
    // accepted go out before the close.
    if (closing_) DoClose();
  }

  void DoClose() {
    // A second async_close on the same stream is not allowed.
    if (closeSent_) return;
    closeSent_ = true;
    ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) { self->Finish(); });
  }

  void Fail(const std::string& what, beast::error_code ec) {
    // One broken connection can fail both the pending read and the pending write; done_ lets only
    // the first report it.
    if (done_) return;
    if (!closing_) inbox_->Push({TransportEvent::Kind::Closed, what + ": " + ec.message(), true});
    Finish();
  }

  void Finish() { done_ = true; }

  tcp::resolver resolver_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::shared_ptr<Inbox> inbox_;
  Url url_;
  std::deque<std::string> queue_;
  bool open_ = false;
  bool closing_ = false;
  bool closeSent_ = false;
  bool done_ = false;
};

}  // namespace

struct WebSocketTransport::Impl {
  // Declared first and so destroyed last: the io_context outlives this object's hold on the
  // session.
  std::shared_ptr<NetworkThread> network = NetworkThread::Shared();
  std::shared_ptr<Inbox> inbox;  // of the current connection; a dropped one keeps its own
  std::shared_ptr<Session> session;

  void Drop() {
    if (session) {
      auto s = std::move(session);
      auto ex = s->executor();
      // Session state belongs to its strand, so the shutdown is posted there, not called directly.
      // The captured pointer keeps the session alive until then.
      net::post(ex, [s] { s->Shutdown(); });
    }
    // Poll no longer sees this inbox, so late events of the old connection cannot mix with those
    // of the next.
    inbox.reset();
  }
};

WebSocketTransport::WebSocketTransport() : impl_(std::make_unique<Impl>()) {}

WebSocketTransport::~WebSocketTransport() { impl_->Drop(); }

void WebSocketTransport::Open(const std::string& address) {
  impl_->Drop();
  impl_->inbox = std::make_shared<Inbox>();
  Url url;
  std::string error;
  if (!ParseUrl(address, url, error)) {
    // A bad address is reported through Poll, like any other failed connection, and no session is
    // made.
    impl_->inbox->Push({TransportEvent::Kind::Closed, error, true});
    return;
  }
  impl_->session = std::make_shared<Session>(impl_->network->ioc(), impl_->inbox, std::move(url));
  auto s = impl_->session;
  net::post(s->executor(), [s] { s->Start(); });
}

void WebSocketTransport::Send(std::string text) {
  if (!impl_->session) return;
  auto s = impl_->session;
  // Posts to one strand run in order, so texts keep the order of the Send calls and follow Start.
  net::post(s->executor(), [s, text = std::move(text)]() mutable { s->Write(std::move(text)); });
}

void WebSocketTransport::Close() { impl_->Drop(); }

void WebSocketTransport::Poll(std::vector<TransportEvent>& out) {
  if (!impl_->inbox) return;
  std::vector<TransportEvent> events;
  {
    std::lock_guard<std::mutex> lock(impl_->inbox->mutex);
    // The swap keeps the lock short, so the network thread is not held up while events are handed
    // out.
    events.swap(impl_->inbox->events);
  }
  for (auto& e : events) {
    const bool last = e.kind == TransportEvent::Kind::Closed;
    out.push_back(std::move(e));
    // Closed ends the connection for the caller: the session is released, later Sends do nothing
    // until the next Open, and anything queued after it is dropped.
    if (last) {
      impl_->session.reset();
      impl_->inbox.reset();
      break;
    }
  }
}

}  // namespace quorlani::native
