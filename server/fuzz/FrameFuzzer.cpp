// libFuzzer target: arbitrary bytes as a frame, to both decoders and to the engine.
// Anything that decodes must encode and decode again to the same message.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/Engine.hpp"
#include "protocol/Wire.hpp"

using namespace quorlani;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

server::Engine& engine() {
  // One engine across inputs, so frames meet rooms, players and limits left by earlier ones.
  static server::Engine e = [] {
    server::Settings s;
    s.opsBurst = 1'000'000;
    s.opsPerSecond = 1'000'000;
    s.violationsBurst = 1'000'000;
    return server::Engine(s);
  }();
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view frame(reinterpret_cast<const char*>(data), size);

  auto client = wire::decodeClient(frame);
  if (client) {
    auto again = wire::decodeClient(wire::encode(client.value()));
    check(again.ok() && again.value() == client.value());
  }
  auto events = wire::decodeServer(frame);
  if (events) {
    for (const auto& ev : events.value()) {
      auto again = wire::decodeServer(wire::encode(ev));
      check(again.ok() && again.value().size() == 1 && again.value().front() == ev);
    }
  }

  static std::int64_t now = 0;
  static server::ClientId next = 1;
  auto& e = engine();
  now += 7;
  // A few clients that have said hello, then the frame from one of them.
  if (next < 4) {
    e.connect(next, "player" + std::to_string(next), "1", server::Millis(now));
    ++next;
  }
  const server::ClientId from = 1 + (size % 3);
  e.handleFrame(from, frame, server::Millis(now));
  for (const auto& d : e.take().deliveries) {
    auto decoded = wire::decodeServer(d.message->text());
    check(decoded.ok());
  }
  if (size % 17 == 0) {
    e.disconnect(from, server::Millis(now));
    e.connect(from, "player", "1", server::Millis(now));
  }
  e.tick(server::Millis(now));
  e.take();
  return 0;
}
