#pragma once
// One connection to Redis, driven by hiredis's asynchronous API on an Asio event loop: the
// socket's readiness is awaited with a posix::stream_descriptor, so commands never block the loop
// and no thread waits on Redis. A lost connection is reopened every half second; commands sent
// while it is down are answered at once with no reply.

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct redisAsyncContext;
struct redisReply;

namespace quorlani::cluster {

// What a command returned: nil, an integer, a string (status and error texts too) or an array.
struct Reply {
  enum class Kind { None, Nil, Integer, String, Status, Error, Array } kind = Kind::None;
  long long integer = 0;
  std::string text;
  std::vector<Reply> items;
  bool ok() const { return kind != Kind::None && kind != Kind::Error; }
  static Reply from(const redisReply* r);
};

struct RedisAddress {
  std::string host = "127.0.0.1";
  int port = 6379;
  int db = 0;
};
// redis://HOST[:PORT][/DB]; false for anything else (passwords are refused: none on the command line).
bool parseRedisUrl(const std::string& url, RedisAddress& out);

class RedisLink {
 public:
  using Done = std::function<void(const Reply&)>;
  // Each message of a subscription: channel, payload.
  using OnMessage = std::function<void(const std::string&, const std::string&)>;

  RedisLink(boost::asio::io_context& loop, RedisAddress address);
  ~RedisLink();
  RedisLink(const RedisLink&) = delete;
  RedisLink& operator=(const RedisLink&) = delete;

  void start();
  bool up() const { return up_; }
  // Called on every change of `up()`.
  std::function<void(bool)> onState;

  void command(std::vector<std::string> args, Done done = {});
  // This connection becomes a subscriber of these channels (again after every reconnect).
  void subscribe(std::vector<std::string> channels, OnMessage onMessage);

 private:
  struct Watch;
  void connect();
  void lost();
  void scheduleReconnect();
  void setUp(bool up);
  static void onConnect(const redisAsyncContext* c, int status);
  static void onDisconnect(const redisAsyncContext* c, int status);
  static void onReply(redisAsyncContext* c, void* reply, void* privdata);
  static void onSubscribed(redisAsyncContext* c, void* reply, void* privdata);

  boost::asio::io_context& loop_;
  RedisAddress address_;
  boost::asio::steady_timer retry_;
  boost::asio::steady_timer pinger_;
  redisAsyncContext* ctx_ = nullptr;
  std::shared_ptr<Watch> watch_;
  bool up_ = false;
  bool stopping_ = false;
  std::vector<std::string> channels_;
  OnMessage onMessage_;
  int unanswered_ = 0;  // pings without an answer yet
};

}  // namespace quorlani::cluster
