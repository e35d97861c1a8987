#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Purchases.hpp"
#include "platform/Runtime.hpp"

namespace quorlani {

// One coin pack of the store list.
struct storeItemClass {
  std::string m_Itemname;
  std::int32_t m_itemprice = 0;
  std::int32_t coin_Value = 0;
  std::string m_Icon;       // picture
  std::string m_ProductId;  // the purchase service's product this pack's button buys
};

// One store button made from the template.
class StoreItem : public Behaviour {
 public:
  Element* m_itemImage = nullptr;
  Element* m_itemnameDisplay = nullptr;
  Element* m_PriceDisplay = nullptr;
  Element* m_CoinsDisplay = nullptr;  // the coins the pack pays, as its product's payout says
  Element* m_Button = nullptr;
  PurchaseButton* m_PurchaseButton = nullptr;
  std::string m_Itemname;
  std::int32_t m_itemprice = 0;
  std::int32_t coin_Value = 0;

  void OnEnable() override;
};

// "2,500 coins": a coin amount as the store and its messages write it.
std::string CoinsText(std::int64_t coins);

// Builds the store's buttons from the configured packs, in list order. The coins a purchase
// pays are the catalogue's payout, not the pack's figures (GameManager::OnPurchaseComplete).
class StoreManager : public Behaviour {
 public:
  static inline PerDevice<StoreManager*> Instance;

  std::vector<storeItemClass> m_StoreItems;
  Template m_template;  // makes one hidden button: an element with a StoreItem and a PurchaseButton
  Element* m_listparent = nullptr;

  // The packs the app ships with (data/Services.json).
  static std::vector<storeItemClass> ShippedItems();

  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void GenerateStore();
};

}  // namespace quorlani
