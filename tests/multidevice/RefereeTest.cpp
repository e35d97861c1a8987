// One match for everybody: one winner per prize, the service's refusals, the host-called mode
// to its end, and amounts fixed once for all devices.
#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "multidevice/MatchTable.hpp"
#include "rules/MatchRecord.hpp"
#include "rules/KVDManager.hpp"

namespace quorlani::matchtest {
namespace {

// Every warning and log line of a phone, to find what the service told it.
struct LogLines {
  std::vector<std::string> lines;
  void Watch(Phone& p) {
    p.device().log().SetSink([this](LogLevel, const std::string&, const std::string& line) { lines.push_back(line); });
  }
  int Count(const std::string& part) const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }
};

// The ticket's win step of a kind, as a press of its claim button runs it once the pattern holds.
void WinStep(Phone& p, PrizeKind kind) {
  Ticket* t = p.tickets().front();
  p.In([&] {
    switch (kind) {
      case PrizeKind::TopLine: t->TopLineWin(); break;
      case PrizeKind::EarlyFive: t->EarlyFiveWin(); break;
      case PrizeKind::FullHouse: t->FullHouseWin(); break;
      default: FAIL() << "not used here";
    }
  });
}

struct Quick {
  Table t;
  Phone& a = t.Add("Asha");
  Phone& b = t.Add("Bilal");
  Phone& c = t.Add("Chen");
  Quick() {
    t.Seat();
    int k = 1;
    for (Phone* p : t.all()) {
      Mode(*p, false);
      Buy(*p, k++);
    }
    t.Start("Game");
    t.Run(6);  // the prize list is in, no number called yet
  }
};

TEST(Referee, TwoClaimsOfOnePrizeInOneFramePayOnlyTheFirstInTheRoomsOrder) {
  struct Case {
    const char* label;
    int first, second;  // phones by index, in the order their claims leave
    PrizeKind kind;
    int pays;
  };
  for (const Case& tc : {Case{"guest before guest", 1, 2, PrizeKind::TopLine, 900},
                         Case{"guest before host", 2, 0, PrizeKind::FullHouse, 2100},
                         Case{"host before guest", 0, 1, PrizeKind::EarlyFive, 600}}) {
    SCOPED_TRACE(tc.label);
    Quick m;
    Phone& first = m.t[static_cast<std::size_t>(tc.first)];
    Phone& second = m.t[static_cast<std::size_t>(tc.second)];
    const int firstCoins = first.data().m_TotalCoins, secondCoins = second.data().m_TotalCoins;
    // Both claims leave in the same frame, before either has heard of the other.
    WinStep(first, tc.kind);
    WinStep(second, tc.kind);
    EXPECT_EQ(first.cm()->m_Claims, 0) << "paid only when its closing call comes back";
    m.t.Step(3);
    for (Phone* p : m.t.all()) {
      SCOPED_TRACE(p->name);
      EXPECT_TRUE(p->board()->IsWon(tc.kind));
      EXPECT_EQ(p->board()->WinnerOf(tc.kind), first.name);
      EXPECT_EQ(p->gui()->m_ClaimNumber, 5);
      EXPECT_EQ(p->gui()->m_ClaimTickets->text(), "5 prizes left");
      for (const quorlani::Player* q : p->rs->PlayerList()) {
        const bool winner = q->name() == first.name;
        EXPECT_EQ(q->properties().GetInt("PlayerMoney").value_or(0), winner ? tc.pays : 0) << q->name();
        EXPECT_EQ(q->properties().GetInt("PlayerClaim").value_or(0), winner ? 1 : 0) << q->name();
      }
    }
    EXPECT_EQ(first.cm()->m_Claims, 1);
    EXPECT_EQ(first.data().m_TotalCoins, firstCoins + tc.pays);
    EXPECT_EQ(second.cm()->m_Claims, 0);
    EXPECT_EQ(second.data().m_TotalCoins, secondCoins) << "neither paid nor charged";
    EXPECT_FALSE(second.board()->IsClaimPending(tc.kind));
    EXPECT_FALSE(second.tickets().front()->out()) << "not a false claim";
    EXPECT_EQ(second.gui()->m_message->text(),
              std::string(info(tc.kind).announcementText) + "\nalready won by\n" + first.name);
    EXPECT_EQ(first.gui()->m_message->text(), first.name + "\nWins by\n" + std::string(info(tc.kind).announcementText));
  }
}

TEST(Referee, TheServiceRefusesClosingCallsTheMatchDoesNotAllow) {
  LogLines said;  // outlives the phones, whose last lines it hears
  Table t;
  Phone& host = t.Add("Asha");
  Phone& guest = t.Add("Bilal");
  t.Seat();
  for (Phone* p : t.all()) {
    Mode(*p, true);
    Buy(*p, 1);
  }
  PartyRules(host, {{PrizeKind::EarlyFive, 500}, {PrizeKind::FullHouse, 2000}});
  said.Watch(guest);
  t.Start("Game");
  t.Run(6);
  ASSERT_EQ(host.gui()->m_ClaimNumber, 2);
  auto send = [&](PrizeKind kind) {
    guest.In([&] { guest.rs->Call("TicketOverview", info(kind).closingCall, std::string("Bilal")); });
    t.Step(3);
  };
  // Prizes the party does not play: refused, nothing changes anywhere.
  for (PrizeKind kind : {PrizeKind::Bamboo, PrizeKind::TopLine, PrizeKind::ILoveYou}) send(kind);
  EXPECT_EQ(said.Count("prize_not_in_play"), 3);
  for (Phone* p : t.all()) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(p->gui()->m_ClaimNumber, 2);
    EXPECT_FALSE(p->board()->IsWon(PrizeKind::Bamboo));
    EXPECT_FALSE(p->board()->IsWon(PrizeKind::TopLine));
  }
  // A first close of an open prize goes through; a second one does not.
  WinStep(host, PrizeKind::EarlyFive);
  t.Step(3);
  send(PrizeKind::EarlyFive);
  EXPECT_EQ(said.Count("prize_already_won"), 1);
  for (Phone* p : t.all()) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(p->gui()->m_ClaimNumber, 1);
    EXPECT_EQ(p->board()->WinnerOf(PrizeKind::EarlyFive), "Asha");
    EXPECT_EQ(p->gui()->m_message->text(), "Asha\nWins by\nEarly Five");
  }
  EXPECT_EQ(guest.cm()->m_Claims, 0);
  EXPECT_FALSE(guest.Shown("ScoreBoard"));
}

// The host-called mode as the menu starts it: no ticket count bought, the host's rule keys all
// written off. It plays past its first prize to its end, on every device alike.
struct HostCalled {
  Table t;
  Phone& a = t.Add("Asha");
  Phone& b = t.Add("Bilal");
  Phone& c = t.Add("Chen");
  std::vector<PrizeKind> taken;
  std::vector<Player> players;
  HostCalled() {
    t.Seat();
    for (Phone* p : t.all()) Mode(*p, false, true);
    PartyRules(a, {});
    t.Start("Kelvado");
    for (Phone* p : t.all()) players.emplace_back().phone = p;
    t.afterStep = [this] {
      for (Player& pl : players)
        if (pl.phone->rs->InRoom()) pl.Act();
    };
  }
  Element* Control(Phone& p, const std::string& name) {
    return p.In([&] { return KVDManager::Instance()->m_Parent->FindChild(name); });
  }
  int Won(Phone& p) {
    int n = 0;
    for (const auto& k : kPrizeKinds) n += p.board()->IsWon(k.kind) ? 1 : 0;
    return n;
  }
};

TEST(Referee, TheHostCalledModePlaysToItsEndWithAndWithoutAHostSwitch) {
  for (bool switchHost : {false, true}) {
    SCOPED_TRACE(switchHost ? "the host leaves after the first prize" : "one host");
    HostCalled m;
    m.t.Run(2);
    for (Phone* p : m.t.all()) {
      SCOPED_TRACE(p->name);
      EXPECT_EQ(p->gui()->m_ClaimNumber, 6);
      EXPECT_EQ(p->tickets().size(), 1u);
      EXPECT_EQ(p->data().m_TotalCoins, 5000 - 100) << "one ticket, charged once";
    }
    ASSERT_TRUE(m.t.RunUntil([&] { return m.Won(m.b) >= 1; }, 8 + 3 * 90));
    m.t.Step(3);
    std::vector<Phone*> stay = m.t.all();
    if (switchHost) {
      m.a.In([&] { m.a.rs->LeaveRoom(); });
      m.t.Step(3);
      stay = {&m.b, &m.c};
      ASSERT_TRUE(m.b.rs->IsMasterClient());
      Element* next = m.Control(m.b, "NextButton");
      ASSERT_NE(next, nullptr);
      EXPECT_TRUE(next->activeInHierarchy()) << "the new host has Next";
      ASSERT_NE(m.Control(m.b, "PauseButton"), nullptr);
      EXPECT_TRUE(m.Control(m.b, "PauseButton")->activeInHierarchy()) << "and Pause";
      EXPECT_FALSE(m.c.In([] { return KVDManager::Instance()->m_Parent->activeInHierarchy(); }));
      // Next calls a number at once, on every device still in the match.
      m.t.RunUntil([&] { return m.b.state() == GamestatesEnum::Started; }, 5);
      const std::size_t before = m.b.called().size();
      ASSERT_TRUE(m.b.Press(next));
      m.t.Step(2);
      EXPECT_EQ(m.b.called().size(), before + 1);
      EXPECT_EQ(m.c.called().size(), before + 1);
    }
    auto ended = [&](Phone& p) { return p.Shown("ScoreBoard") || p.Shown("ExitGamePopup"); };
    const bool over = m.t.RunUntil(
        [&] { return std::all_of(stay.begin(), stay.end(), [&](Phone* p) { return ended(*p); }); }, 5 * 90 + 30);
    for (Phone* p : stay)
      if (!over) ADD_FAILURE() << p->name << " called " << p->called().size() << " open " << p->gui()->m_ClaimNumber
                               << " won " << m.Won(*p);
    ASSERT_TRUE(over);
    for (Phone* p : stay) {
      SCOPED_TRACE(p->name);
      EXPECT_EQ(m.Won(*p), m.Won(*stay.front()));
      EXPECT_EQ(p->gui()->m_ClaimNumber, 6 - m.Won(*p));
      if (p->gui()->m_ClaimNumber == 0) EXPECT_TRUE(p->Shown("ScoreBoard"));
      else EXPECT_TRUE(p->Shown("ExitGamePopup")) << "the end by numbers";
      for (const auto& k : kPrizeKinds) {
        if (stay.front()->board()->IsWon(k.kind)) {
          EXPECT_EQ(p->board()->WinnerOf(k.kind), stay.front()->board()->WinnerOf(k.kind));
        }
      }
    }
    EXPECT_GE(m.Won(m.b), 2) << "past its first prize";
  }
}

// A link that holds back, once, the frames from the first one that carries a players' ticket
// count, for `delay` seconds of the table's clock: that phone hears the counts late.
class SlowCounts : public MultiplayerTransport {
 public:
  SlowCounts(std::unique_ptr<MultiplayerTransport> inner, std::function<double()> now, double delay)
      : inner_(std::move(inner)), now_(std::move(now)), delay_(delay) {}
  void Open(const std::string& address) override { inner_->Open(address); }
  void Send(std::string text) override { inner_->Send(std::move(text)); }
  void Close() override { inner_->Close(); }
  void Poll(std::vector<TransportEvent>& out) override {
    std::vector<TransportEvent> got;
    inner_->Poll(got);
    for (auto& e : got) {
      const bool count = e.text.find("\"OneTicket\"") != std::string::npos ||
                         e.text.find("\"TwoTicket\"") != std::string::npos ||
                         e.text.find("\"ThreeTicket\"") != std::string::npos;
      if (count && !held_ && !done_) held_ = true, until_ = now_() + delay_;
      if (held_) heldBack_.push_back(std::move(e));
      else out.push_back(std::move(e));
    }
    if (held_ && now_() >= until_) {
      held_ = false, done_ = true;
      for (auto& e : heldBack_) out.push_back(std::move(e));
      heldBack_.clear();
    }
  }

 private:
  std::unique_ptr<MultiplayerTransport> inner_;
  std::function<double()> now_;
  double delay_;
  bool held_ = false, done_ = false;
  double until_ = 0;
  std::deque<TransportEvent> heldBack_;
};

TEST(Referee, EveryDeviceShowsAndPaysTheSameAmountsWhenTicketCountsArriveLate) {
  for (int slow : {1, 2, 0}) {
    SCOPED_TRACE("slow phone " + std::to_string(slow));
    inprocess::InProcessService service;
    std::vector<std::unique_ptr<Phone>> phones;
    const char* names[] = {"Asha", "Bilal", "Chen"};
    for (int i = 0; i < 3; ++i) {
      auto link = service.NewTransport();
      if (i == slow)
        link = std::make_unique<SlowCounts>(std::move(link), [&service] { return service.now().count() / 1000.0; }, 1.5);
      phones.push_back(std::make_unique<Phone>(names[i], std::move(link), 70 + static_cast<std::uint32_t>(i)));
    }
    auto step = [&](int frames) {
      for (int f = 0; f < frames; ++f) {
        service.Advance(Table::kStep);
        for (auto& p : phones) p->h->Frame(Table::kStep);
      }
    };
    for (auto& p : phones) p->In([&] { p->rs->Connect(); });
    step(5);
    phones[0]->In([&] { phones[0]->rs->CreateRoom("late"); });
    step(3);
    for (int i : {1, 2}) {
      phones[static_cast<std::size_t>(i)]->In([&] { phones[static_cast<std::size_t>(i)]->rs->JoinRoom("late"); });
      step(3);
    }
    int k = 1;
    for (auto& p : phones) {
      Mode(*p, false);
      Buy(*p, k++);
    }
    phones[0]->In([&] { phones[0]->rs->LoadLevel("Game"); });
    step(static_cast<int>(6.5 / Table::kStep));
    for (auto& p : phones) {
      SCOPED_TRACE(p->name);
      ASSERT_TRUE(p->rn());
      EXPECT_TRUE(p->called().empty()) << "the amounts are fixed before the first number";
      EXPECT_EQ(p->cm()->m_TotalMoney, 6000);
      EXPECT_EQ(p->rowTexts(), (std::vector<std::string>{"TOP LINE 900", "MIDDLE LINE 900", "BOTTOM LINE 900",
                                                          "FULLHOUSE 2100", "EARLY FIVE 600", "FOUR CORNERS 600"}));
      for (const auto& kind : kPrizeKinds) {
        if (kind.quickPlaySharePercent) {
          EXPECT_EQ(p->In([&] { return p->cm()->AmountFor(kind.kind); }),
                    phones[0]->In([&] { return phones[0]->cm()->AmountFor(kind.kind); }));
        }
      }
    }
  }
}

// A win of this device is paid when its closing call comes back first, and only once, however
// the device learns of it: the echo itself, then the calls replayed on its return to a held seat,
// or the whole log replayed into a reloaded page (the match record tells what was paid before).
// A claim sent while the line was already down never reached the room: it is not won.
TEST(Referee, AWinIsPaidOnceWhetherItsEchoComesLiveReplayedOrInAReloadedPage) {
  enum class Line { OffAfterTheClaim, OffBeforeTheClaim, Up };
  struct Case {
    const char* label;
    Line line;
    bool reload;  // then the page reloads and rebuilds the match from the log
  };
  for (const Case& tc : {Case{"paid, away, back in the seat", Line::OffAfterTheClaim, false},
                         Case{"paid, away, the page reloaded", Line::OffAfterTheClaim, true},
                         Case{"paid, then the page reloaded", Line::Up, true},
                         Case{"sent on a line already down", Line::OffBeforeTheClaim, false}}) {
    SCOPED_TRACE(tc.label);
    Quick m;
    const int before = m.b.data().m_TotalCoins;
    const bool reached = tc.line != Line::OffBeforeTheClaim;
    if (tc.line == Line::OffBeforeTheClaim) m.t.service().SetOffline(1, true);
    WinStep(m.b, PrizeKind::TopLine);
    if (tc.line == Line::OffAfterTheClaim) m.t.service().SetOffline(1, true);
    m.t.Step(3);
    int expected = before + (reached ? 900 : 0);
    EXPECT_EQ(m.b.data().m_TotalCoins, expected);
    if (tc.line != Line::Up) {
      m.t.Run(5);
      m.t.service().SetOffline(1, false);
    }
    Phone* b = &m.b;
    if (tc.reload) {
      b = &m.t.Reload(1);
      expected = b->data().m_TotalCoins;  // a reloaded page has its own wallet
      ASSERT_TRUE(b->In([&] { return MatchRecord::RejoinIfSaved(b->device(), *b->rs); }));
    }
    ASSERT_TRUE(m.t.RunUntil([&] { return b->rs->InRoom() && b->board() && !b->called().empty(); }, 15));
    m.t.Step(30);
    EXPECT_EQ(b->data().m_TotalCoins, expected) << "paid exactly once";
    EXPECT_EQ(b->cm()->m_Claims, reached ? 1 : 0);
    for (Phone* p : {&m.a, b, &m.c}) {
      EXPECT_EQ(p->board()->IsWon(PrizeKind::TopLine), reached) << p->name;
      if (reached) {
        EXPECT_EQ(p->board()->WinnerOf(PrizeKind::TopLine), "Bilal") << p->name;
      }
    }
  }
}

// The service lost the match (here: every phone off the network until the empty room expired;
// a line that merely drops comes back into its seat by itself). A phone that reconnects finds no
// room: it says so, refunds a ticket price it won nothing with, and goes back to the menu; a phone
// that had won keeps its winnings and pays nothing back. (A restart of the real service, back
// sooner than a seat is held, says "The game was interrupted": RealServiceTest.)
TEST(Referee, AMatchTheServiceLostEndsWithTheMessageAndTheRefund) {
  Quick m;
  WinStep(m.a, PrizeKind::TopLine);
  m.t.Step(3);
  const int winnerCoins = m.a.data().m_TotalCoins;
  ASSERT_EQ(winnerCoins, 5000 - 100 + 900);
  for (std::size_t i = 0; i < m.t.size(); ++i) m.t.service().SetOffline(i, true);
  m.t.Step(3);
  for (Phone* p : m.t.all()) EXPECT_TRUE(p->gui()->m_Disconnectpanel->activeSelf()) << p->name;
  m.t.Run(31);  // the empty room's time to live
  for (std::size_t i = 0; i < m.t.size(); ++i) m.t.service().SetOffline(i, false);
  std::map<Phone*, bool> told;
  m.t.afterStep = [&] {
    for (Phone* p : m.t.all())
      if (p->gui() && p->gui()->m_message && p->gui()->m_message->text() == "The match is over: you were away too long." &&
          p->Shown("WinnerPanel"))
        told[p] = true;
  };
  for (Phone* p : m.t.all()) p->In([&] { p->gui()->ReconnectButtonPressed(); });
  const std::vector<Phone*> phones = m.t.all();
  ASSERT_TRUE(m.t.RunUntil([&] {
    return std::all_of(phones.begin(), phones.end(),
                       [](Phone* p) { return p->In([&] { return p->device().scenes().activeScene() == "MainMenu"; }); });
  }, 10));
  m.t.afterStep = nullptr;
  for (Phone* p : m.t.all()) {
    SCOPED_TRACE(p->name);
    EXPECT_TRUE(told[p]);
    EXPECT_FALSE(p->rs->InRoom());
  }
  EXPECT_EQ(m.a.data().m_TotalCoins, winnerCoins) << "a match with a win is no refund";
  EXPECT_EQ(m.b.data().m_TotalCoins, 5000) << "two tickets given back";
  EXPECT_EQ(m.c.data().m_TotalCoins, 5000) << "three tickets given back";
}

// A guest that tries to fill the room with spawned objects before the host-called match starts:
// the host's Next and Pause still spawn, from the slots the room keeps for its host.
TEST(Referee, TheHostsControlsSpawnAfterAGuestTriedToFillTheRoom) {
  Table t;
  Phone& a = t.Add("Asha");
  Phone& b = t.Add("Bilal");
  t.Seat();
  for (Phone* p : t.all()) Mode(*p, false, true);
  PartyRules(a, {});
  std::vector<std::string> heard;
  b.device().log().SetSink([&](LogLevel, const std::string&, const std::string& line) { heard.push_back(line); });
  b.In([&] {
    b.rs->RegisterTemplate("Junk", [](Element* parent) { return Element::Create("Junk", ElementKind::Panel, parent); });
  });
  // Within the guest's message rate, past the room's limit of 64 objects: without the host's
  // reserve the guest would take all 64; with it, 56, and 14 refusals (fewer than would close
  // the guest's connection as an offender).
  for (int i = 0; i < 70; ++i) {
    b.In([&] { b.rs->Spawn("Junk"); });
    t.Step(3);
  }
  EXPECT_TRUE(b.rs->InRoom());
  t.Start("Kelvado");
  t.Run(3);
  ASSERT_TRUE(a.rs->IsMasterClient());
  auto control = [&](const std::string& name) {
    return a.In([&] { return KVDManager::Instance()->m_Parent->FindChild(name); });
  };
  for (const char* name : {"NextButton", "PauseButton"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(control(name), nullptr);
    EXPECT_TRUE(control(name)->activeInHierarchy());
  }
  t.RunUntil([&] { return a.state() == GamestatesEnum::Started; }, 5);
  const std::size_t before = a.called().size();
  ASSERT_TRUE(a.Press(control("NextButton")));
  t.Step(2);
  EXPECT_EQ(a.called().size(), before + 1);
  EXPECT_EQ(b.called().size(), before + 1);
  // The room took the host's spawns: the guest holds their copies (a new host would show them).
  for (const char* name : {"NextButton", "PauseButton"})
    EXPECT_NE(b.In([&] { return KVDManager::Instance()->m_Parent->FindChild(name); }), nullptr) << name;
  EXPECT_EQ(std::count_if(heard.begin(), heard.end(),
                          [](const std::string& l) { return l.find("too_many_objects") != std::string::npos; }),
            14);
  b.device().log().SetSink({});
}

}  // namespace
}  // namespace quorlani::matchtest
