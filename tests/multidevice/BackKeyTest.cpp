// The phone's back key during a match: it asks before leaving, with the match's exit pop-up.
#include <gtest/gtest.h>

#include "multidevice/MatchTable.hpp"

namespace quorlani::matchtest {
namespace {

void BackKey(Table& t, Phone& p) {
  p.In([&] { p.device().input().QueueTap(Key::Back); });
  t.Step(2);
}

Element* Exit(Phone& p, const std::string& child) {
  return p.In([&] { return screenManager::Instance()->ScreenNamed("ExitGamePopup")->FindChild(child); });
}

TEST(MatchBackKey, OpensTheExitPopUpWhoseControlsStayOrLeave) {
  for (const char* scene : {"Game", "Kelvado"}) {
    SCOPED_TRACE(scene);
    Table t;
    Phone& host = t.Add("Asha");
    Phone& guest = t.Add("Bilal");
    t.Seat();
    const bool hostCalled = std::string(scene) == "Kelvado";
    for (Phone* p : t.all()) {
      Mode(*p, !hostCalled, hostCalled);
      Buy(*p, 1);
    }
    t.Start(scene);
    t.Run(1);
    ASSERT_FALSE(guest.Shown("ExitGamePopup"));

    BackKey(t, guest);
    EXPECT_TRUE(guest.Shown("ExitGamePopup"));
    EXPECT_EQ(guest.In([&] { return Exit(guest, "Title")->text(); }), "Leave the match?");
    EXPECT_FALSE(host.Shown("ExitGamePopup"));
    EXPECT_TRUE(guest.In([&] { return guest.rs->InRoom(); })) << "nothing is left before the player says so";

    // Stay closes it; a second back opens it again, and Leave goes to the menu.
    guest.Press(Exit(guest, "Stay"));
    EXPECT_FALSE(guest.Shown("ExitGamePopup"));
    BackKey(t, guest);
    ASSERT_TRUE(guest.Shown("ExitGamePopup"));
    guest.Press(Exit(guest, "Leave"));
    ASSERT_TRUE(t.RunUntil([&] { return guest.In([&] { return guest.device().scenes().activeScene(); }) == "MainMenu"; }, 5));
    EXPECT_FALSE(guest.In([&] { return guest.rs->InRoom(); }));
    EXPECT_TRUE(host.In([&] { return host.rs->InRoom(); }));
  }
}

}  // namespace
}  // namespace quorlani::matchtest
