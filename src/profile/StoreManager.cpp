/*
 * Builds the store's list of buttons and fills their labels. GenerateStore makes one button per
 * entry of m_StoreItems and hands it a name and product id; showing the button then runs
 * StoreItem::OnEnable, which asks the purchase service for that product's price and payout.
 */
#include "profile/StoreManager.hpp"

#include "services/ServicesConfig.hpp"

namespace quorlani {

// Groups the digits in threes from the right, on the absolute value so that the sign is not
// counted as a digit: 1234567 has 7 digits, so commas go in at 4 and then at 1, giving "1,234,567
// coins".
std::string CoinsText(std::int64_t coins) {
  std::string digits = std::to_string(coins < 0 ? -coins : coins);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return (coins < 0 ? "-" : "") + digits + (coins == 1 || coins == -1 ? " coin" : " coins");
}

void StoreItem::OnEnable() {
  if (m_itemnameDisplay) m_itemnameDisplay->SetText(m_Itemname);
  auto* service = device().Get<PurchaseService>();
  const Product* p = service && m_PurchaseButton ? service->FindProduct(m_PurchaseButton->productId) : nullptr;
  // The price the player pays is the purchase service's, in the player's own currency.
  if (m_PriceDisplay && p) m_PriceDisplay->SetText(p->metadata.localizedPriceString);
  // What the pack pays is what a purchase credits: the product's currency payout.
  if (m_CoinsDisplay) {
    const PayoutDefinition* payout = p ? p->definition.payout() : nullptr;
    // A payout under 1 would be cut to 0 by the cast below, so the label is hidden instead, as it
    // is when no product was found.
    const bool coins = payout && payout->type == PayoutType::Currency && payout->quantity >= 1;
    m_CoinsDisplay->SetText(coins ? CoinsText(static_cast<std::int64_t>(payout->quantity)) : std::string());
    m_CoinsDisplay->SetActive(coins);
  }
}

std::vector<storeItemClass> StoreManager::ShippedItems() {
  std::vector<storeItemClass> out;
  for (const auto& e : ServicesConfig::Shipped().storeItems) out.push_back({e.name, e.price, e.coins, e.icon, e.product});
  return out;
}

void StoreManager::Awake() { Instance = this; }

void StoreManager::OnDestroy() {
  if (Instance() == this) Instance = nullptr;
}

void StoreManager::Start() { GenerateStore(); }

void StoreManager::GenerateStore() {
  if (!m_template || !m_listparent) {
    Debug::LogError("The store has no button template or list");
    return;
  }
  for (const auto& entry : m_StoreItems) {
    Element* button = Instantiate(m_template, m_listparent);
    auto* item = button ? button->GetComponentInChildren<StoreItem>() : nullptr;
    if (!item) {
      Debug::LogError("The store button template has no StoreItem");
      continue;
    }
    if (item->m_itemImage) item->m_itemImage->SetSprite(entry.m_Icon);
    item->m_Itemname = entry.m_Itemname;
    item->m_itemprice = entry.m_itemprice;
    if (item->m_PurchaseButton) {
      // Must be set before the button is shown, since OnEnable finds the product by this id.
      item->m_PurchaseButton->productId = entry.m_ProductId;
      item->m_PurchaseButton->consumePurchase = true;
    }
    // The template makes its button hidden; shown now, it fills its name label.
    button->SetActive(true);
  }
}

}  // namespace quorlani
