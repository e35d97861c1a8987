#pragma once
// A device that speaks the service's wire protocol over a real WebSocket, and plain HTTP gets,
// for tests of the running `quorlani`. Every wait has a deadline.
#include <utility>  // before Asio: its C++20 coroutine header needs std::exchange
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "protocol/Wire.hpp"

namespace quorlani::testkit {

class WireClient {
 public:
  using Clock = std::chrono::steady_clock;
  using tcp = boost::asio::ip::tcp;

  // `receiveBuffer`: a small one makes a client that does not read fill its queue at the service
  // soon. `wait`: how long an expectation waits unless it says otherwise.
  explicit WireClient(std::uint16_t port, int receiveBuffer = 0, Clock::duration wait = std::chrono::seconds(5))
      : wait_(wait), ws_(ioc_) {
    tcp::endpoint ep(boost::asio::ip::make_address("127.0.0.1"), port);
    if (receiveBuffer > 0) {
      ws_.next_layer().open(tcp::v4());
      ws_.next_layer().set_option(boost::asio::socket_base::receive_buffer_size(receiveBuffer));
    }
    ws_.next_layer().connect(ep);
    ws_.handshake("127.0.0.1:" + std::to_string(port), std::string(wire::kWebSocketPath));
    ws_.text(true);
    ws_.control_callback([this](boost::beast::websocket::frame_type kind, boost::beast::string_view) {
      if (kind == boost::beast::websocket::frame_type::pong) ++pongs_;
    });
  }

  void ping() {
    boost::beast::error_code ec;
    ws_.ping({}, ec);
  }
  // Pongs to this client's pings, counted as they are read.
  int pongs() const { return pongs_; }

  void sendText(const std::string& text) {
    boost::beast::error_code ec;  // the service may have closed already: that shows when reading
    ws_.write(boost::asio::buffer(text), ec);
  }
  void send(const wire::ClientMessage& m) { sendText(wire::encode(m)); }

  wire::Welcome hello(const std::string& name, const std::string& token = "") {
    send(wire::Hello{wire::kProtocolVersion, name, "1", token});
    auto w = expect<wire::Welcome>();
    if (!w) throw std::runtime_error("no welcome for " + name);
    return *w;
  }

  // The next event of type T that satisfies `match`, skipping others; none by the deadline.
  template <class T>
  std::optional<T> expect(std::function<bool(const T&)> match = {}, std::optional<Clock::duration> wait = {}) {
    const auto deadline = Clock::now() + wait.value_or(wait_);
    while (auto m = next(deadline))
      if (const auto* x = std::get_if<T>(&*m); x && (!match || match(*x))) return *x;
    return std::nullopt;
  }

  // Like expect, but an event already read past counts too.
  template <class T>
  std::optional<T> seenOrExpect(std::function<bool(const T&)> match) {
    for (const auto& m : seen_)
      if (const auto* x = std::get_if<T>(&m); x && match(*x)) return *x;
    return expect<T>(match);
  }

  // The answer to a join or create: `joined` or `error`, whichever comes first.
  std::optional<wire::ServerMessage> answer(std::optional<Clock::duration> wait = {}) {
    const auto deadline = Clock::now() + wait.value_or(wait_);
    while (auto m = next(deadline))
      if (std::holds_alternative<wire::Joined>(*m) || std::holds_alternative<wire::Error>(*m)) return m;
    return std::nullopt;
  }

  std::optional<wire::ErrorCode> expectError(std::optional<Clock::duration> wait = {}) {
    if (auto e = expect<wire::Error>({}, wait)) return e->code;
    return std::nullopt;
  }

  // Reads until the service closes the connection; its close code, or none by the deadline.
  std::optional<boost::beast::websocket::close_code> expectClosed(std::optional<Clock::duration> wait = {}) {
    const auto deadline = Clock::now() + wait.value_or(wait_);
    while (!closed_ && next(deadline)) {
    }
    if (!closed_) return std::nullopt;
    return static_cast<boost::beast::websocket::close_code>(ws_.reason().code);
  }

  // Drops the line without a goodbye, as a phone that lost its network.
  void cut() {
    boost::beast::error_code ec;
    ws_.next_layer().shutdown(tcp::socket::shutdown_both, ec);
    ws_.next_layer().close(ec);
    closed_ = true;
  }

  const std::vector<wire::ServerMessage>& seen() const { return seen_; }

 private:
  std::optional<wire::ServerMessage> next(Clock::time_point deadline) {
    while (queue_.empty() && !closed_) {
      if (!reading_) {
        reading_ = true;
        ws_.async_read(buffer_, [this](boost::beast::error_code ec, std::size_t) {
          reading_ = false;
          if (ec) {
            closed_ = true;
            return;
          }
          auto frame = boost::beast::buffers_to_string(buffer_.data());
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

  Clock::duration wait_;
  boost::asio::io_context ioc_;
  boost::beast::websocket::stream<tcp::socket> ws_;
  boost::beast::flat_buffer buffer_;
  bool reading_ = false;
  bool closed_ = false;
  int pongs_ = 0;
  std::vector<wire::ServerMessage> queue_;
  std::vector<wire::ServerMessage> seen_;
};

struct HttpResult {
  unsigned status = 0;  // 0: no answer
  std::string contentType;
  std::string body;
};

inline HttpResult httpGet(std::uint16_t port, const std::string& target) {
  namespace beast = boost::beast;
  namespace http = beast::http;
  boost::asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.expires_after(std::chrono::seconds(8));
  beast::error_code ec;
  stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return {};
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::host, "127.0.0.1");
  http::write(stream, req, ec);
  if (ec) return {};
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res, ec);
  if (ec) return {};
  return {res.result_int(), std::string(res[http::field::content_type]), res.body()};
}

}  // namespace quorlani::testkit
