#include <gtest/gtest.h>

#include "profile/GameManager.hpp"
#include "profile/StoreManager.hpp"
#include "services/ServicesKit.hpp"
#include "shell/MainMenu.hpp"

namespace quorlani {
namespace {

using servicestest::Options;
using servicestest::Phone;

// The manager lives with the menu: instance() is null once another scene is loaded, as a test
// below asserts, so call this only while the menu is up.
GameManager& Gm() { return *GameManager::instance(); }

// Builds a product with a single payout. The payout's second field stays "coins" for every type,
// so a row that adds nothing does so because of its type or quantity.
Product WithPayout(PayoutType type, double quantity) {
  Product p;
  p.definition.id = "test.product";
  p.definition.payouts.push_back({type, "coins", quantity, ""});
  return p;
}

// Login is left out as well as ads; the stored guest login still gives the phone a player with
// coins.
Options StoreOnly() {
  Options o;
  o.ads = o.login = false;
  return o;
}

TEST(Store, ACompletedPurchaseCreditsTheFirstCurrencyPayout) {
  struct Case {
    const char* label;
    Product product;
    int credited;
  };
  Product none;
  none.definition.id = "test.none";
  Product two = WithPayout(PayoutType::Item, 1);
  // The currency payout stands second, behind an item payout, so crediting 700 would mean that
  // later payouts were read.
  two.definition.payouts.push_back({PayoutType::Currency, "coins", 700, ""});
  const Case cases[] = {
      {"a currency payout of 5000 adds 5000", WithPayout(PayoutType::Currency, 5000), 5000},
      {"99.9 credits 99", WithPayout(PayoutType::Currency, 99.9), 99},
      {"an item payout adds nothing", WithPayout(PayoutType::Item, 5000), 0},
      {"a resource payout adds nothing", WithPayout(PayoutType::Resource, 5000), 0},
      {"another kind adds nothing", WithPayout(PayoutType::Other, 5000), 0},
      {"only the first payout counts", two, 0},
      {"a product without a payout credits nothing", none, 0},
      {"a negative quantity takes nothing away", WithPayout(PayoutType::Currency, -50), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new phone for each row starts again from 800, so credits do not add up across rows.
    Phone dev(StoreOnly());
    Gm().OnPurchaseComplete(c.product);
    // The labels show bare digits, such as "5800", whereas the purchase message groups them as
    // "5,800". A payout of 99.9 loses its fraction, giving 899.
    const std::string total = std::to_string(800 + c.credited);
    EXPECT_EQ(dev.data().m_TotalCoins, 800 + c.credited);
    EXPECT_EQ(Gm().m_CurrentCoins_txt->text(), total);
    EXPECT_EQ(Gm().m_CurrentCoins_txtTop->text(), total);
  }
}

TEST(Store, ACompletedPurchaseReachesTheSettingsStoreAtOnce) {
  auto disk = std::make_shared<MemorySettingsStore>();
  Options o = StoreOnly();
  o.device.sharedSettings = disk;
  Phone dev(o);
  // Posted so that it runs inside the frame below; the saved value is then read from the shared
  // store, not from the device's memory.
  dev->Post([] { Gm().OnPurchaseComplete(WithPayout(PayoutType::Currency, 5000)); });
  dev.Frame();
  // No scene change, no page hide: kept by the end of the frame it completed in.
  EXPECT_EQ(disk->GetString("coins", ""), "5800");
}

// Opens the store and buys the pack of that name through its button and the stand-in's card.
void Buy(Phone& dev, const std::string& pack, const char* answer = "SampleStoreBuy") {
  MainMenu::Instance()->ShowMenu("StorePanel");
  dev.Frame();
  Element* list = dev.Find("StoreList");
  ASSERT_NE(list, nullptr);
  Element* buy = nullptr;
  // Finds the row by the name it shows, so the pack's place in the list does not matter.
  for (Element* row : list->children())
    if (row->FindDescendant("Name")->text() == pack) buy = row->FindDescendant("BuyButton");
  ASSERT_NE(buy, nullptr) << pack;
  ASSERT_TRUE(buy->Press());
  dev.Frame();
  // A null answer means that no card is expected, because the service answers by itself or is not
  // there at all.
  if (answer) {
    ASSERT_NE(dev.Find("SampleStore"), nullptr);
    ASSERT_TRUE(dev.Press(answer));
  }
  // Lets virtual time run so that the service's answer arrives before the caller checks anything.
  dev.Advance(1);
}

TEST(Store, TheStoreListsThePacksInOrder) {
  Phone dev(StoreOnly());
  MainMenu::Instance()->ShowMenu("StorePanel");
  dev.Frame();
  Element* list = dev.Find("StoreList");
  ASSERT_NE(list, nullptr);
  const auto& items = ServicesConfig::Shipped().storeItems;
  // One child for each configured pack, which lets row i be compared with items[i] below.
  ASSERT_EQ(list->childCount(), static_cast<int>(items.size()));
  for (int i = 0; i < list->childCount(); ++i) {
    Element* row = list->GetChild(i);
    auto* item = row->GetComponent<StoreItem>();
    EXPECT_TRUE(row->activeSelf());
    EXPECT_EQ(row->FindDescendant("Name")->text(), items[i].name);
    EXPECT_EQ(item->m_itemprice, items[i].price);
    EXPECT_EQ(row->FindDescendant("Icon")->sprite(), items[i].icon);
    // Consuming is what lets a pack be bought again; without it a second purchase is refused as a
    // duplicate, as a later test shows.
    EXPECT_TRUE(item->m_PurchaseButton->consumePurchase);
    EXPECT_EQ(item->m_PurchaseButton->productId, items[i].product);
    EXPECT_FALSE(row->FindDescendant("Price")->text().empty());
  }
  // What each pack pays, from the catalogue's payout, and what it costs, in money.
  EXPECT_EQ(list->GetChild(0)->FindDescendant("Coins")->text(), "2,500 coins");
  EXPECT_EQ(list->GetChild(2)->FindDescendant("Coins")->text(), "25,000 coins");
  EXPECT_EQ(list->GetChild(1)->FindDescendant("Price")->text(), "₹99");
}

TEST(Store, CoinAmountsReadAsCoins) {
  // Only exactly 1 takes the singular, and digits are grouped in threes from the right, so 1234567
  // reads "1,234,567 coins".
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 coins"}, {1, "1 coin"}, {999, "999 coins"}, {1000, "1,000 coins"}, {25000, "25,000 coins"}, {1234567, "1,234,567 coins"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(CoinsText(n), text) << n;
}

TEST(Store, APurchaseEndsWithAMessageOfWhatItAdded) {
  Phone dev(StoreOnly());
  Buy(dev, "Pouch of coins");
  EXPECT_TRUE(dev.Shown("PopUpResponse"));
  EXPECT_EQ(dev.screens().Title_text->text(), "Purchase complete");
  // The message gives the amount added and the new total, 800 + 5,000.
  EXPECT_EQ(dev.screens().Msg_Text->text(), "5,000 coins added. You have 5,800 coins now.");
}

TEST(Store, ACancelledPurchaseShowsNoMessage) {
  Phone dev(StoreOnly());
  Buy(dev, "Pouch of coins", "SampleStoreCancel");
  EXPECT_FALSE(dev.Shown("PopUpResponse"));
}

TEST(Store, BuyingTwiceCreditsTwiceAndKeepsEachAtOnce) {
  Phone dev(StoreOnly());
  dev->settings().SetString("coins", "800");
  Buy(dev, "Pouch of coins");
  EXPECT_EQ(dev.data().m_TotalCoins, 5800);
  EXPECT_EQ(dev->settings().GetString("coins", ""), "5800");
  // The second purchase goes through because the pack is consumed: 800, then 5800, then 10800,
  // each saved before the next step.
  Buy(dev, "Pouch of coins");
  EXPECT_EQ(dev.data().m_TotalCoins, 10800);
  EXPECT_EQ(dev->settings().GetString("coins", ""), "10800");
  EXPECT_EQ(dev.store->completed(), 2);
  EXPECT_EQ(Gm().m_CurrentCoins_txtTop->text(), "10800");
}

// The player pays, then leaves the menu before the purchase service answers: the coins reach the
// saved profile all the same, and the wallet the menu shows next.
TEST(Store, APurchaseThatCompletesAfterTheMenuHasGoneIsCredited) {
  for (const char* scene : {"Mapscene", "Game"}) {
    SCOPED_TRACE(scene);
    auto disk = std::make_shared<MemorySettingsStore>();
    Options o = StoreOnly();
    o.device.sharedSettings = disk;
    Phone dev(o);
    MainMenu::Instance()->ShowMenu("StorePanel");
    dev.Frame();
    Element* buy = dev.Find("StoreList")->GetChild(0)->FindDescendant("BuyButton");
    ASSERT_TRUE(buy->Press());
    dev.Frame();
    ASSERT_TRUE(dev.Press("SampleStoreBuy"));
    // The scene changes after the payment is confirmed but before the service completes it, so the
    // answer finds no menu.
    dev->scenes().LoadScene(scene);
    dev.Frame();
    // With no manager left, the credit has to reach the profile by a way that does not need the
    // menu.
    ASSERT_EQ(GameManager::instance(), nullptr);
    // Read after the scene has loaded, since starting a match may already have lowered the total
    // from 800.
    const int before = dev.data().m_TotalCoins;  // a match has charged its ticket by now
    ASSERT_TRUE(dev.Until([&] { return dev.store->completed() == 1; }, 5));
    // One more frame after completion, so the credited total has been written to the store before
    // it is read.
    dev.Frame();
    const Product* bought = dev.store->FindProduct(ServicesConfig::Shipped().storeItems[0].product);
    ASSERT_NE(bought, nullptr);
    const int paid = static_cast<int>(bought->definition.payout()->quantity);
    const std::string total = std::to_string(before + paid);
    EXPECT_EQ(disk->GetString("coins"), total);
    EXPECT_FALSE(dev->log().ContainsPart("no menu to credit"));

    // The rebuilt menu must show the credited total, and the coins must not be added a second time
    // on loading.
    dev->scenes().LoadScene("MainMenu");
    dev.Frame();
    EXPECT_EQ(dev.data().m_TotalCoins, before + paid);
    EXPECT_EQ(Gm().m_CurrentCoins_txtTop->text(), total);
  }
}

TEST(Store, ACancelledOrFailedPurchaseChangesNothing) {
  struct Case {
    const char* label;
    standin::Answer answer;
    const char* pressed;
    const char* line;
  };
  const Case cases[] = {
      {"the player cancels", standin::Answer::Ask, "SampleStoreCancel", "Purchase of quorlani.coins.5000 failed: UserCancelled"},
      {"set to cancel", standin::Answer::Cancel, nullptr, "Purchase of quorlani.coins.5000 failed: UserCancelled"},
      {"set to fail", standin::Answer::Fail, nullptr, "Purchase of quorlani.coins.5000 failed: PaymentDeclined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The answer is configured before the menu opens. For the two rows set to cancel or fail no
    // card appears, hence their null button.
    Phone dev(StoreOnly(), [&](Phone& p) { p.store->config().answer = c.answer; });
    Buy(dev, "Pouch of coins", c.pressed);
    EXPECT_EQ(dev.data().m_TotalCoins, 800);
    EXPECT_TRUE(dev->log().Contains(c.line));
    // The card must be gone after each ending, including the one where it was shown and dismissed.
    EXPECT_EQ(dev.Find("SampleStore"), nullptr);
  }
}

TEST(Store, AProductBoughtWithoutConsumingStaysOwned) {
  Phone dev(StoreOnly());
  int credited = 0;
  auto* button = Element::Create("Buy", ElementKind::Button)->AddComponent<PurchaseButton>();
  button->productId = "quorlani.coins.2500";
  button->onPurchaseComplete = [&](const Product& p) { credited += static_cast<int>(p.definition.payout()->quantity); };
  // Confirms without showing a card, so pressing the button is enough.
  dev.store->config().answer = standin::Answer::Confirm;
  for (int i = 0; i < 2; ++i) {
    button->element()->Press();
    dev.Advance(1);
  }
  // Two presses but one credit: the first pays 2500, and the second is turned down as a duplicate
  // because the product is still owned. Crediting both would give 5000.
  EXPECT_EQ(credited, 2500);
  EXPECT_TRUE(dev.store->owns("quorlani.coins.2500"));
  EXPECT_TRUE(dev->log().Contains("Purchase of quorlani.coins.2500 failed: DuplicateTransaction"));
}

TEST(Store, WithoutAPurchaseServiceNothingIsBought) {
  Options o = StoreOnly();
  o.purchases = false;
  Phone dev(o);
  // The packs are still listed without a service, so Buy() finds its row; it is told to expect no
  // card.
  Buy(dev, "Pouch of coins", nullptr);
  EXPECT_EQ(dev.data().m_TotalCoins, 800);
  EXPECT_TRUE(dev->log().Contains("Purchase of quorlani.coins.5000 failed: PurchasingUnavailable"));
}

TEST(Store, TheShippedCatalogueCoversEveryPack) {
  const ServicesConfig& c = ServicesConfig::Shipped();
  std::string problems;
  // Well-formed JSON with its ads section left empty, so the reader has something to report. The
  // problem comes back as text through the second argument.
  auto j = ParseJson(R"({"ads":{},"links":{},"store":{"items":[],"catalogue":[]},"standIns":{}})");
  ASSERT_TRUE(j);
  ServicesConfig::FromJson(*j, &problems);
  EXPECT_NE(problems.find("ads.configuration is missing"), std::string::npos);
  ASSERT_FALSE(c.storeItems.empty());
  for (const auto& item : c.storeItems) {
    SCOPED_TRACE(item.product);
    const Product* p = nullptr;
    for (const auto& q : c.catalogue)
      if (q.definition.id == item.product) p = &q;
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->definition.payout(), nullptr);
    EXPECT_EQ(p->definition.payout()->type, PayoutType::Currency);
    // The pack's own coin count and the catalogue's payout are two separate entries, and the
    // payout is what gets credited, so they have to agree.
    EXPECT_EQ(p->definition.payout()->quantity, item.coins);
  }
}

}  // namespace
}  // namespace quorlani
