// The real `quorlani` program on an ephemeral loopback port, driven by three native devices.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/RunningService.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/native/WebSocketTransport.hpp"
#include "rooms/RoomsHarness.hpp"

extern char** environ;

namespace quorlani::roomstest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

constexpr auto kDeadline = std::chrono::seconds(10);

// Runs the program with its output in a file, and stops it at the end.
using testkit::RunningService;

// Frames of every device until the condition holds or the deadline passes.
bool pumpUntil(std::vector<Phone*> phones, const std::function<bool()>& done) {
  for (auto until = Clock::now() + kDeadline; Clock::now() < until;) {
    for (Phone* p : phones) p->h->Frame(1.0 / 60);
    if (done()) return true;
    std::this_thread::yield();
  }
  return done();
}

TEST(ServiceIntegration, ThreeDevicesMeetTalkAndHandTheHostRoleOn) {
  RunningService service;
  std::string why;
  if (!service.Start(why, "client-test")) GTEST_SKIP() << why;

  Phone a("Asha", std::make_unique<native::WebSocketTransport>(), service.address());
  Phone b("Bilal", std::make_unique<native::WebSocketTransport>(), service.address());
  Phone c("Chen", std::make_unique<native::WebSocketTransport>(), service.address());
  std::vector<Phone*> all{&a, &b, &c};
  auto everyone = [&](const std::function<bool(Phone&)>& f) {
    return [&all, f] {
      for (Phone* p : all)
        if (!f(*p)) return false;
      return true;
    };
  };

  for (Phone* p : all) p->rs().Connect();
  ASSERT_TRUE(pumpUntil(all, everyone([](Phone& p) { return p.rs().IsConnectedAndReady(); })));

  const std::string room = "integration-" + std::to_string(::getpid());
  a.rs().CreateRoom(room);
  ASSERT_TRUE(pumpUntil(all, [&] { return a.rs().InRoom(); }));
  b.rs().JoinRoom(room);
  ASSERT_TRUE(pumpUntil(all, [&] { return b.rs().InRoom(); }));
  c.rs().JoinRoom(room);
  ASSERT_TRUE(pumpUntil(all, everyone([](Phone& p) { return p.rs().PlayerList().size() == 3; })));
  for (Phone* p : all) {
    SCOPED_TRACE(p->device().name());
    EXPECT_EQ(p->rs().CurrentRoom()->hostNumber(), 1);
    EXPECT_EQ(p->rs().CurrentRoom()->player(2)->name(), "Bilal");
    p->log->Take();
  }

  // Properties: only the named key travels, and everyone hears which.
  b.rs().SetPlayerProperties({{"IsPlayerReady", true}});
  ASSERT_TRUE(pumpUntil(all, everyone([](Phone& p) { return p.log->Saw("OnPlayerPropertiesUpdate:2:IsPlayerReady"); })));
  for (Phone* p : all) EXPECT_EQ(p->rs().CurrentRoom()->player(2)->properties().GetBool("IsPlayerReady"), true);

  // Calls: the host's draw, a guest's ticket count, a guest's closing call stamped with its name.
  a.rs().LoadLevel("Game");
  ASSERT_TRUE(pumpUntil(all, everyone([](Phone& p) { return p.device().scenes().activeScene() == "Game"; })));
  for (Phone* p : all) p->TakeJournal();
  // One call at a time, so that every device sees the same order over three connections.
  const std::string drawn = "game:RpcRandomTicketNumberGenerator(33) from 1";
  const std::string ticket = "game:OneTicket() from 3";
  const std::string closed = "game:DisableTopLineButton(Bilal) from 2";
  a.rs().Call("RandomNumber", "RpcRandomTicketNumberGenerator", 33);
  ASSERT_TRUE(pumpUntil(all, everyone([](Phone& p) { return p.journal.size() == 1; })));
  c.rs().Call("TicketOverview", "OneTicket");
  ASSERT_TRUE(pumpUntil(all, everyone([](Phone& p) { return p.journal.size() == 2; })));
  b.rs().Call("TicketOverview", "DisableTopLineButton", std::string("someone else"));
  ASSERT_TRUE(pumpUntil(all, everyone([](Phone& p) { return p.journal.size() == 3; })));
  for (Phone* p : all) EXPECT_EQ(p->TakeJournal(), (Lines{drawn, ticket, closed})) << p->device().name();

  // The host leaves: the role moves to Bilal on both remaining devices, and he draws next.
  for (Phone* p : all) p->log->Take();
  a.rs().LeaveRoom();
  std::vector<Phone*> rest{&b, &c};
  ASSERT_TRUE(pumpUntil(all, [&] {
    return a.log->Saw("OnLeftRoom") && b.log->Saw("OnMasterClientSwitched:2") && c.log->Saw("OnMasterClientSwitched:2");
  }));
  EXPECT_TRUE(b.rs().IsMasterClient());
  EXPECT_FALSE(c.rs().IsMasterClient());
  EXPECT_EQ(c.rs().CurrentRoom()->hostNumber(), 2);
  EXPECT_TRUE(b.rs().Call("RandomNumber", "RpcRandomTicketNumberGenerator", 34));
  ASSERT_TRUE(pumpUntil(rest, [&] { return !c.journal.empty(); }));
  EXPECT_EQ(c.TakeJournal(), Lines{"game:RpcRandomTicketNumberGenerator(34) from 2"});

  for (Phone* p : all) p->rs().Disconnect();
  pumpUntil(all, everyone([](Phone& p) { return p.log->Saw("OnDisconnected:ClientDisconnect"); }));
}

}  // namespace
}  // namespace quorlani::roomstest
