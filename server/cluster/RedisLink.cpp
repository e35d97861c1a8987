/*
 * Keeps one hiredis connection to Redis running on the asio loop and brings it back after a loss.
 * A connection moves from connect() through onConnect(), which marks it up, to onDisconnect() or
 * lost(), which mark it down and arm the retry timer. Commands travel with a heap-held callback
 * that onReply() runs and frees, while a link given channels subscribes again on every connect and
 * hands on messages instead of pinging. hiredis owns the context and its socket, and ctx_ is set
 * to null as soon as the link gives the context up.
 */
#include "cluster/RedisLink.hpp"

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <boost/asio/post.hpp>

#include <charconv>

namespace quorlani::cluster {

namespace asio = boost::asio;
using boost::system::error_code;

// Copies the reply deeply, because hiredis frees its own once the callback returns. A null reply,
// which hiredis passes when a connection ends, and types not listed here both give a default
// Reply.
Reply Reply::from(const redisReply* r) {
  Reply out;
  if (!r) return out;
  switch (r->type) {
    case REDIS_REPLY_NIL: out.kind = Kind::Nil; break;
    case REDIS_REPLY_INTEGER: out.kind = Kind::Integer; out.integer = r->integer; break;
    case REDIS_REPLY_STRING: out.kind = Kind::String; out.text.assign(r->str, r->len); break;
    case REDIS_REPLY_STATUS: out.kind = Kind::Status; out.text.assign(r->str, r->len); break;
    case REDIS_REPLY_ERROR: out.kind = Kind::Error; out.text.assign(r->str, r->len); break;
    case REDIS_REPLY_ARRAY:
      out.kind = Kind::Array;
      out.items.reserve(r->elements);
      for (std::size_t i = 0; i < r->elements; ++i) out.items.push_back(from(r->element[i]));
      break;
    default: break;
  }
  return out;
}

bool parseRedisUrl(const std::string& url, RedisAddress& out) {
  const std::string scheme = "redis://";
  if (url.rfind(scheme, 0) != 0) return false;
  std::string rest = url.substr(scheme.size());
  if (rest.find('@') != std::string::npos) return false;
  RedisAddress a;
  if (auto slash = rest.find('/'); slash != std::string::npos) {
    const std::string db = rest.substr(slash + 1);
    rest = rest.substr(0, slash);
    if (!db.empty()) {
      auto [p, ec] = std::from_chars(db.data(), db.data() + db.size(), a.db);
      // from_chars stops at the first character that is not a digit, so the end pointer is
      // compared too: "2x" would otherwise pass as 2.
      if (ec != std::errc() || p != db.data() + db.size() || a.db < 0 || a.db > 1000) return false;
    }
  }
  if (auto colon = rest.rfind(':'); colon != std::string::npos) {
    const std::string port = rest.substr(colon + 1);
    rest = rest.substr(0, colon);
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), a.port);
    if (ec != std::errc() || p != port.data() + port.size() || a.port < 1 || a.port > 65535) return false;
  }
  if (rest.empty()) return false;
  a.host = rest;
  out = a;
  return true;
}

// The socket hiredis opened, watched by the loop. hiredis asks for reads and writes through the
// hooks below and drops the socket in `cleanup`; the descriptor never closes it itself.
struct RedisLink::Watch : std::enable_shared_from_this<Watch> {
  Watch(asio::io_context& io, redisAsyncContext* c) : sd(io, c->c.fd), ctx(c) {}
  asio::posix::stream_descriptor sd;
  redisAsyncContext* ctx;
  bool wantRead = false, wantWrite = false, waitingRead = false, waitingWrite = false;

  // At most one read wait is pending at a time, however often hiredis asks. The handler holds a
  // shared pointer, so the Watch outlives the link's own reference until that wait has ended.
  void armRead() {
    if (!ctx || !wantRead || waitingRead) return;
    waitingRead = true;
    sd.async_wait(asio::posix::descriptor_base::wait_read, [self = shared_from_this()](error_code ec) {
      self->waitingRead = false;
      if (ec || !self->ctx || !self->wantRead) return;
      redisAsyncHandleRead(self->ctx);
      // Handling the read may have freed the context; cleanup() has then cleared ctx and this call
      // does nothing.
      self->armRead();
    });
  }
  void armWrite() {
    if (!ctx || !wantWrite || waitingWrite) return;
    waitingWrite = true;
    sd.async_wait(asio::posix::descriptor_base::wait_write, [self = shared_from_this()](error_code ec) {
      self->waitingWrite = false;
      if (ec || !self->ctx || !self->wantWrite) return;
      redisAsyncHandleWrite(self->ctx);
      self->armWrite();
    });
  }

  static void addRead(void* p) { auto* w = static_cast<Watch*>(p); w->wantRead = true; w->armRead(); }
  // The pending wait is not cancelled; its handler finds wantRead false and stops there.
  static void delRead(void* p) { static_cast<Watch*>(p)->wantRead = false; }
  static void addWrite(void* p) { auto* w = static_cast<Watch*>(p); w->wantWrite = true; w->armWrite(); }
  static void delWrite(void* p) { static_cast<Watch*>(p)->wantWrite = false; }
  static void cleanup(void* p) {
    auto* w = static_cast<Watch*>(p);
    w->ctx = nullptr;
    w->wantRead = w->wantWrite = false;
    w->sd.release();  // the pending waits end with operation_aborted
  }
};

RedisLink::RedisLink(asio::io_context& loop, RedisAddress address)
    : loop_(loop), address_(std::move(address)), retry_(loop), pinger_(loop) {}

// Commands still pending are dropped unanswered: their callbacks belong to an owner that is
// going away too.
RedisLink::~RedisLink() {
  // Set before the context is freed: redisAsyncFree runs the pending callbacks at once, and this
  // flag makes onReply() drop them and scheduleReconnect() do nothing.
  stopping_ = true;
  onState = nullptr;
  onMessage_ = nullptr;
  retry_.cancel();
  pinger_.cancel();
  if (ctx_) {
    redisAsyncContext* c = ctx_;
    ctx_ = nullptr;
    redisAsyncFree(c);  // c->data still names this link: the callbacks see `stopping_`
  }
}

void RedisLink::start() { connect(); }

void RedisLink::setUp(bool up) {
  if (up_ == up) return;
  up_ = up;
  if (onState) onState(up);
}

void RedisLink::connect() {
  if (stopping_ || ctx_) return;
  redisAsyncContext* c = redisAsyncConnect(address_.host.c_str(), address_.port);
  if (!c) return scheduleReconnect();
  if (c->err) {
    redisAsyncFree(c);
    return scheduleReconnect();
  }
  ctx_ = c;
  c->data = this;
  watch_ = std::make_shared<Watch>(loop_, c);
  // hiredis keeps a bare pointer, so watch_ must hold the object until cleanup() has run. It is
  // replaced only by a later connect.
  c->ev.data = watch_.get();
  c->ev.addRead = &Watch::addRead;
  c->ev.delRead = &Watch::delRead;
  c->ev.addWrite = &Watch::addWrite;
  c->ev.delWrite = &Watch::delWrite;
  c->ev.cleanup = &Watch::cleanup;
  // Setting this callback makes hiredis ask for a write event, so the hooks above must already be
  // in place.
  redisAsyncSetConnectCallback(c, &RedisLink::onConnect);
  redisAsyncSetDisconnectCallback(c, &RedisLink::onDisconnect);
}

void RedisLink::onConnect(const redisAsyncContext* c, int status) {
  auto* self = static_cast<RedisLink*>(c->data);
  if (!self) return;
  if (status != REDIS_OK) {
    self->ctx_ = nullptr;  // hiredis frees the context after this
    self->setUp(false);
    return self->scheduleReconnect();
  }
  self->unanswered_ = 0;
  self->setUp(true);
  if (self->address_.db != 0) self->command({"SELECT", std::to_string(self->address_.db)});
  if (!self->channels_.empty()) {
    // Redis forgets subscriptions when a connection ends, so the whole list is sent each time. Two
    // channels make three arguments, the command's name being the first.
    std::vector<const char*> argv{"SUBSCRIBE"};
    std::vector<std::size_t> lens{9};
    for (const auto& ch : self->channels_) {
      argv.push_back(ch.data());
      lens.push_back(ch.size());
    }
    redisAsyncCommandArgv(self->ctx_, &RedisLink::onSubscribed, self, static_cast<int>(argv.size()), argv.data(),
                          lens.data());
  }
  // A Redis that stops answering (a paused process, a lost route) is taken for gone.
  if (self->channels_.empty()) {
    struct Ping {
      static void every(RedisLink* link) {
        link->pinger_.expires_after(std::chrono::seconds(1));
        link->pinger_.async_wait([link](error_code ec) {
          if (ec || !link->ctx_) return;
          // Checked before sending: with no answers, the ticks at 1, 2 and 3 seconds raise the
          // count to 3 and the fourth gives the link up. Returning here ends the chain of ticks,
          // and the next onConnect() starts a new one.
          if (link->unanswered_ >= 3) return link->lost();
          ++link->unanswered_;
          link->command({"PING"}, [link](const Reply& r) {
            if (r.ok()) link->unanswered_ = 0;
          });
          every(link);
        });
      }
    };
    Ping::every(self);
  }
}

void RedisLink::onDisconnect(const redisAsyncContext* c, int) {
  auto* self = static_cast<RedisLink*>(c->data);
  if (!self) return;
  self->ctx_ = nullptr;
  self->setUp(false);
  self->scheduleReconnect();
}

// Clearing c->data keeps onDisconnect() from acting on this link a second time. Pending callbacks
// still run inside redisAsyncFree; as ctx_ is already null, a command sent from one of them is
// answered with an empty Reply.
void RedisLink::lost() {
  if (!ctx_) return;
  redisAsyncContext* c = ctx_;
  ctx_ = nullptr;
  c->data = nullptr;
  pinger_.cancel();
  redisAsyncFree(c);  // answers what is pending with no reply
  setUp(false);
  scheduleReconnect();
}

void RedisLink::scheduleReconnect() {
  if (stopping_) return;
  pinger_.cancel();
  // Setting the expiry cancels an earlier wait, so repeated calls leave a single attempt pending.
  retry_.expires_after(std::chrono::milliseconds(500));
  retry_.async_wait([this](error_code ec) {
    if (!ec) connect();
  });
}

void RedisLink::onReply(redisAsyncContext* c, void* reply, void* privdata) {
  // Takes back the callback allocated in command(), so it is freed even when the link is stopping
  // and it is not run.
  std::unique_ptr<Done> done(static_cast<Done*>(privdata));
  if (auto* self = static_cast<RedisLink*>(c->data); self && self->stopping_) return;
  if (*done) (*done)(Reply::from(static_cast<redisReply*>(reply)));
}

void RedisLink::onSubscribed(redisAsyncContext* c, void* reply, void*) {
  auto* self = static_cast<RedisLink*>(c->data);
  auto* r = static_cast<redisReply*>(reply);
  if (!self || !r || r->type != REDIS_REPLY_ARRAY || r->elements != 3) return;
  const redisReply* kind = r->element[0];
  // Confirmations of a subscription are also arrays of three, but their last element is an
  // integer, so the kind is checked before the texts are read.
  if (kind->type != REDIS_REPLY_STRING || std::string_view(kind->str, kind->len) != "message") return;
  if (self->onMessage_)
    self->onMessage_(std::string(r->element[1]->str, r->element[1]->len),
                     std::string(r->element[2]->str, r->element[2]->len));
}

// `done` never runs inside this call: a failure is posted to the loop, so callers need not expect
// re-entry. The argument strings need to live only until hiredis has formatted them into its
// buffer, and explicit lengths let them hold zero bytes.
void RedisLink::command(std::vector<std::string> args, Done done) {
  if (!ctx_ || !up_) {
    if (done) asio::post(loop_, [done = std::move(done)] { done(Reply{}); });
    return;
  }
  std::vector<const char*> argv;
  std::vector<std::size_t> lens;
  argv.reserve(args.size());
  lens.reserve(args.size());
  for (const auto& a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  auto* held = new Done(std::move(done));
  if (redisAsyncCommandArgv(ctx_, &RedisLink::onReply, held, static_cast<int>(argv.size()), argv.data(),
                            lens.data()) != REDIS_OK) {
    // hiredis did not take the command and will not call onReply(), so the callback is still ours
    // to free.
    std::unique_ptr<Done> d(held);
    if (*d) asio::post(loop_, [d = std::move(*d)] { d(Reply{}); });
  }
}

// Only stores the list; SUBSCRIBE goes out in onConnect(), so call this before start().
void RedisLink::subscribe(std::vector<std::string> channels, OnMessage onMessage) {
  channels_ = std::move(channels);
  onMessage_ = std::move(onMessage);
}

}  // namespace quorlani::cluster
