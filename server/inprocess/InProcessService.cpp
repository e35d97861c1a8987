/*
 * Joins one room engine and its clients in a single process, with direct calls and in-memory
 * queues in place of sockets. A transport hands a frame to the engine within the sending call;
 * Route() then sorts what the engine produced into the inboxes of the open links, where it waits
 * for each device's poll. Each engine call made here that can produce output is followed by
 * Route(). The service and its transports share ownership of the hub, so a transport checks that
 * the service is alive before it uses the engine.
 */
#include "inprocess/InProcessService.hpp"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace quorlani::inprocess {

namespace {

// One connection: what the engine sent to it and the device has not polled yet.
struct Link {
  server::ClientId id = 0;
  bool open = true;
  std::vector<TransportEvent> inbox;
};

}  // namespace

struct InProcessService::Hub {
  explicit Hub(server::Settings s) : engine(std::move(s)) {}

  server::Engine engine;
  server::Millis now{0};
  server::ClientId nextId = 1;
  std::map<server::ClientId, std::shared_ptr<Link>> links;
  // A transport that opens twice has two entries here, while offline and current keep one per
  // transport. Weak, so that no finished link is kept alive.
  std::vector<std::weak_ptr<Link>> made;  // every link, in order, for Sever
  bool alive = true;
  std::vector<bool> offline;  // by transport, in the order they were made
  std::vector<std::weak_ptr<Link>> current;  // each transport's open link
  std::vector<server::BotRequest> botRequests;

  std::shared_ptr<Link> OpenLink(bool bot) {
    auto link = std::make_shared<Link>();
    link->id = nextId++;
    links[link->id] = link;
    made.push_back(link);
    // Queued before the engine hears of the link, so that it precedes any frame Route() adds.
    link->inbox.push_back({TransportEvent::Kind::Opened, {}, false});
    if (bot) engine.openBot(link->id, now);
    else engine.open(link->id, now);
    Route();
    return link;
  }

  void CloseLink(Link& link) {
    if (!link.open) return;
    link.open = false;
    // Unlinked before the disconnect, so Route() brings this link nothing more. The map's
    // reference goes here: the caller must hold its own, as link is still read below.
    links.erase(link.id);
    engine.disconnect(link.id, now);
    Route();
  }

  // Moves the engine's output to the receivers' inboxes, each closing after its last message.
  void Route() {
    auto out = engine.take();
    for (auto& b : out.bots) botRequests.push_back(std::move(b));
    for (const auto& d : out.deliveries) {
      auto it = links.find(d.to);
      if (it != links.end()) it->second->inbox.push_back({TransportEvent::Kind::Frame, d.message->text(), false});
    }
    for (const auto& c : out.closings) {
      auto it = links.find(c.client);
      if (it == links.end()) continue;
      it->second->open = false;
      it->second->inbox.push_back({TransportEvent::Kind::Closed, c.reason, false});
      links.erase(it);
    }
  }
};

namespace {

class InProcessTransport final : public MultiplayerTransport {
 public:
  InProcessTransport(std::shared_ptr<InProcessService::Hub> hub, bool bot) : hub_(std::move(hub)), bot_(bot) {
    // The index into offline and current, which grow together and never shrink: the first
    // transport gets 0, the next 1.
    serial_ = hub_->offline.size();
    hub_->offline.push_back(false);
    hub_->current.emplace_back();
  }
  ~InProcessTransport() override { Close(); }

  void Open(const std::string&) override {
    Close();
    if (!hub_->alive || hub_->offline[serial_]) {
      // Open() returns nothing, so the next Poll() reports the refusal.
      pendingClosed_ = true;
      return;
    }
    link_ = hub_->OpenLink(bot_);
    hub_->current[serial_] = link_;
  }

  void Send(std::string text) override {
    if (!link_ || !link_->open || !hub_->alive) return;
    hub_->engine.handleFrame(link_->id, text, hub_->now);
    hub_->Route();
  }

  void Close() override {
    if (!link_) return;
    // A device that closes by itself gets no Closed event, and what it has not polled is dropped
    // with the link.
    if (hub_->alive) hub_->CloseLink(*link_);
    link_.reset();
  }

  void Poll(std::vector<TransportEvent>& out) override {
    if (pendingClosed_) {
      pendingClosed_ = false;
      out.push_back({TransportEvent::Kind::Closed, "no room service in this process", true});
    }
    if (!link_) return;
    for (auto& e : link_->inbox) out.push_back(std::move(e));
    link_->inbox.clear();
    if (!link_->open) link_.reset();  // its Closed event was the last one
  }

 private:
  std::shared_ptr<InProcessService::Hub> hub_;
  std::shared_ptr<Link> link_;
  bool pendingClosed_ = false;
  std::size_t serial_ = 0;
  bool bot_ = false;
};

}  // namespace

InProcessService::InProcessService(server::Settings settings) : hub_(std::make_shared<Hub>(std::move(settings))) {}

InProcessService::~InProcessService() {
  // Transports that remain report their connections closed on their next poll.
  for (auto& [id, link] : hub_->links) {
    link->open = false;
    // The last field is true for closes the engine did not order, false for those Route() passes
    // on.
    link->inbox.push_back({TransportEvent::Kind::Closed, "the room service stopped", true});
  }
  hub_->links.clear();
  hub_->alive = false;
}

std::unique_ptr<MultiplayerTransport> InProcessService::NewTransport() {
  return std::make_unique<InProcessTransport>(hub_, false);
}

std::unique_ptr<MultiplayerTransport> InProcessService::NewBotTransport() {
  return std::make_unique<InProcessTransport>(hub_, true);
}

std::vector<server::BotRequest> InProcessService::TakeBotRequests() { return std::exchange(hub_->botRequests, {}); }

void InProcessService::SetTime(server::Millis now) {
  if (now < hub_->now) return;  // the engine's clock never goes back
  hub_->now = now;
  hub_->engine.tick(now);
  hub_->Route();
}

void InProcessService::Advance(double seconds) {
  // Rounds to the nearest millisecond: 0.0166 s is 16.6 ms and moves the clock by 17.
  Advance(server::Millis(static_cast<std::int64_t>(std::llround(seconds * 1000.0))));
}

server::Millis InProcessService::now() const { return hub_->now; }

void InProcessService::Sever(std::size_t index) {
  if (index >= hub_->made.size()) return;
  auto link = hub_->made[index].lock();
  if (!link || !link->open) return;
  link->inbox.push_back({TransportEvent::Kind::Closed, "connection lost", true});
  hub_->CloseLink(*link);
}

void InProcessService::SetOffline(std::size_t device, bool offline) {
  if (device >= hub_->offline.size()) return;
  hub_->offline[device] = offline;
  // Nothing reconnects by itself: the device has to call Open() again.
  if (!offline) return;
  auto link = hub_->current[device].lock();
  if (!link || !link->open) return;
  link->inbox.push_back({TransportEvent::Kind::Closed, "connection lost", true});
  hub_->CloseLink(*link);
}

// What direct calls on the engine produce waits there for the next Route(); SetTime() with the
// current time brings one.
server::Engine& InProcessService::engine() { return hub_->engine; }

}  // namespace quorlani::inprocess
