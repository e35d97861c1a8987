// Prize money on one device: amounts as printed and paid, charges, claim texts.
#include <gtest/gtest.h>

#include "prizes/CoinManager.hpp"
#include "profile/GameDataScriptable.hpp"
#include "rooms/RoomService.hpp"
#include "scenes/Scenes.hpp"
#include "support/TestDevice.hpp"

namespace quorlani {
namespace {

TEST(PrizeMoney, AmountsPrintInTheirShortestForm) {
  struct Row {
    float v;
    const char* text;
  };
  // The computed row runs left to right in float: 1000 * 7 = 7000, * 15 = 105000, / 100 = 1050,
  // with no step losing a digit.
  for (const Row& r : {Row{150.f, "150"}, Row{2100.f, "2100"}, Row{0.f, "0"}, Row{22.5f, "22.5"},
                       Row{1000.f * 7 * 15 / 100, "1050"}, Row{0.1f, "0.1"}}) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(ShortestDecimal(r.v), r.text);
  }
}

TEST(PrizeMoney, PayoutsRoundHalvesToEven) {
  struct Row {
    float v;
    int rounded;
  };
  // Halves go to the even neighbour: 0.5 down to 0, 1.5 up to 2, 2.5 down to 2. Past the half, as
  // with 2.51, the amount goes up.
  for (const Row& r : {Row{900.f, 900}, Row{0.5f, 0}, Row{1.5f, 2}, Row{2.5f, 2}, Row{2.51f, 3}, Row{-0.5f, 0}}) {
    SCOPED_TRACE(r.v);
    EXPECT_EQ(RoundHalfEven(r.v), r.rounded);
  }
}

struct OneDevice : testkit::TestDevice {
  CoinManager* cm = nullptr;
  OneDevice() {
    // Scenes are registered before one is loaded by name, and the manager is fetched only once the
    // match scene has had a frame.
    RegisterScenes(device());
    device().scenes().LoadScene("Game");
    Frame();
    cm = CoinManager::Instance();
  }
  GameDataScriptable& data() { return GameDataScriptable::RunAsset(); }
};

TEST(PrizeMoney, ChargesNeverTakeTheWalletBelowZero) {
  struct Row {
    const char* label;
    int wallet, change, after;
  };
  const Row rows[] = {{"a charge larger than the wallet", 1000, -3000, 0},
                      {"an exact charge", 300, -300, 0},
                      {"a credit", 0, 250, 250}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    OneDevice d;
    // Set after the fixture has loaded the match, so the charge for entering it does not disturb
    // the row's numbers.
    d.data().m_TotalCoins = r.wallet;
    d.cm->OnUpdateCoins(r.change);
    EXPECT_EQ(d.data().m_TotalCoins, r.after);
  }
}

TEST(PrizeMoney, WinsAddUpInTheResultsAndTheClaimText) {
  OneDevice d;
  // The prize amounts are set by hand, so the sums can be followed: 1000 + 450 + 125 = 1575 in the
  // wallet and 575 won in all, while m_OurWinMoney holds just the latest prize, 125.
  d.data().m_isParty = true;
  d.data().m_firstline_win = 450;
  d.data().m_earlyfive_win = 125;
  d.data().m_TotalCoins = 1000;
  d.cm->m_Claims = 1;
  d.cm->TopLineWinMoney();
  d.cm->SetClaimText("Top Line");
  d.cm->m_Claims = 2;
  d.cm->EarlyFiveWinMoney();
  d.cm->SetClaimText("Early Five");
  EXPECT_EQ(d.data().m_TotalCoins, 1575);
  EXPECT_EQ(d.cm->m_Totalwinmoney, 575.f);
  EXPECT_EQ(d.cm->m_OurWinMoney, 125.f);
  EXPECT_EQ(d.cm->m_claim_name, "Top Line\nEarly Five\n");
  const PropertyTable& mine = RoomService::Of(d.device()).LocalPlayer().properties();
  EXPECT_EQ(mine.GetInt("PlayerMoney"), 575);
  EXPECT_EQ(mine.GetInt("PlayerClaim"), 2);
  EXPECT_EQ(mine.GetString("PlayerClaimText"), "Top Line\nEarly Five\n");
}

TEST(PrizeMoney, QuickPlayPrizesPayTheirShareOfThePot) {
  OneDevice d;
  // With 6000 in the pot a line pays 15% (900), the full house 35% (2100), and early five and four
  // corners 10% each (600). Bamboo pays nothing here.
  d.cm->m_TotalMoney = 6000;
  struct Row {
    PrizeKind kind;
    float pays;
  };
  for (const Row& r : {Row{PrizeKind::TopLine, 900}, Row{PrizeKind::MiddleLine, 900}, Row{PrizeKind::BottomLine, 900},
                       Row{PrizeKind::FullHouse, 2100}, Row{PrizeKind::EarlyFive, 600},
                       Row{PrizeKind::FourCorners, 600}, Row{PrizeKind::Bamboo, 0}}) {
    SCOPED_TRACE(std::string(info(r.kind).name));
    EXPECT_EQ(d.cm->AmountFor(r.kind), r.pays);
  }
}

TEST(PrizeMoney, ThePotStaysZeroInTheHostCalledScene) {
  testkit::TestDevice d;
  // The flag and the wallet are set before the scene loads, because loading it is what takes the
  // ticket price.
  GameDataScriptable::RunAsset().m_isnumberGenerator = true;
  GameDataScriptable::RunAsset().m_TotalCoins = 1000;
  RegisterScenes(d.device());
  d->scenes().LoadScene("Kelvado");
  d.Advance(3);
  EXPECT_EQ(CoinManager::Instance()->m_TotalMoney, 0);
  EXPECT_EQ(CoinManager::Instance()->m_Detailspage->childCount(), 0);
  EXPECT_EQ(GameDataScriptable::RunAsset().m_TotalCoins, 1000 - 100) << "the mode's one ticket, charged once";
}

}  // namespace
}  // namespace quorlani
