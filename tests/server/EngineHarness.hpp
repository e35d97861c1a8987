#pragma once
// Drives the room engine like a transport would, and keeps what each client received.
// Every message is also checked to travel: its encoded text decodes to itself.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/Engine.hpp"

namespace quorlani::server::testing {

inline wire::CreateRoom create(std::string name, int maxPlayers, bool open = true, bool visible = true,
                               std::string pool = {}) {
  return wire::CreateRoom{std::move(name), maxPlayers, open, visible, std::move(pool)};
}

class Harness {
 public:
  explicit Harness(Settings s = {}) : engine(std::move(s)) {}

  Engine engine;
  Millis now{1'000};
  std::map<ClientId, std::vector<wire::ServerMessage>> inbox;
  std::map<ClientId, wire::ErrorCode> closed;
  std::map<ClientId, std::string> tokens;
  std::map<ClientId, wire::TokenSeat> seats;  // what each welcome said of the token presented

  void pump() {
    auto out = engine.take();
    for (const auto& d : out.deliveries) {
      auto decoded = wire::decodeServer(d.message->text());
      EXPECT_TRUE(decoded.ok()) << d.message->text();
      if (decoded.ok()) {
        EXPECT_EQ(decoded.value().size(), 1u);
        EXPECT_TRUE(decoded.value().front() == d.message->message) << d.message->text();
      }
      inbox[d.to].push_back(d.message->message);
    }
    for (const auto& c : out.closings) closed[c.client] = c.code;
  }

  // A client that said hello; its inbox starts empty.
  ClientId hello(const std::string& name, const std::string& version = "1", const std::string& token = {}) {
    const ClientId id = nextId_++;
    engine.open(id, now);
    engine.connect(id, name, version, now, token);
    pump();
    if (auto* w = last<wire::Welcome>(id)) tokens[id] = w->token, seats[id] = w->seat;
    inbox[id].clear();
    return id;
  }

  // A bot's connection, as the program that runs the bots opens it.
  ClientId bot(const std::string& name, const std::string& version = "1") {
    const ClientId id = nextId_++;
    engine.openBot(id, now);
    engine.handle(id, wire::Hello{wire::kProtocolVersion, name, version, {}}, now);
    pump();
    inbox[id].clear();
    return id;
  }

  void op(ClientId id, const wire::ClientMessage& m) {
    engine.handle(id, m, now);
    pump();
  }
  void frame(ClientId id, std::string_view text) {
    engine.handleFrame(id, text, now);
    pump();
  }
  void drop(ClientId id) {
    engine.disconnect(id, now);
    pump();
  }
  void advance(Millis by) {
    now += by;
    engine.tick(now);
    pump();
  }
  void clear() { inbox.clear(); }

  // A room named `name` with the first client as its host and the others joined.
  void room(const std::string& name, const std::vector<ClientId>& ids, int maxPlayers = 8,
            const std::string& pool = {}) {
    op(ids.front(), wire::CreateRoom{name, maxPlayers, true, true, pool});
    for (std::size_t i = 1; i < ids.size(); ++i) op(ids[i], wire::JoinRoom{name});
    clear();
  }

  template <class T>
  std::vector<T> all(ClientId id) const {
    std::vector<T> out;
    if (auto it = inbox.find(id); it != inbox.end())
      for (const auto& m : it->second)
        if (const auto* x = std::get_if<T>(&m)) out.push_back(*x);
    return out;
  }
  template <class T>
  const T* last(ClientId id) const {
    auto it = inbox.find(id);
    if (it == inbox.end()) return nullptr;
    for (auto m = it->second.rbegin(); m != it->second.rend(); ++m)
      if (const auto* x = std::get_if<T>(&*m)) return x;
    return nullptr;
  }
  std::optional<wire::ErrorCode> lastError(ClientId id) const {
    if (const auto* e = last<wire::Error>(id)) return e->code;
    return std::nullopt;
  }

 private:
  ClientId nextId_ = 1;
};

}  // namespace quorlani::server::testing
