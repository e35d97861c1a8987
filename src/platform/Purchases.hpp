#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Behaviour.hpp"

namespace quorlani {

// What the game asks of the platform's in-app purchase service: products from its catalogue,
// bought through purchase buttons; a consumable purchase can be made again. The catalogue, the
// billing and the receipts are the service's.

enum class PayoutType { Other = 0, Currency = 1, Item = 2, Resource = 3 };

struct PayoutDefinition {
  PayoutType type = PayoutType::Other;
  std::string subtype;
  double quantity = 0;
  std::string data;
};

enum class ProductType { Consumable, NonConsumable };

struct ProductDefinition {
  std::string id;
  ProductType type = ProductType::Consumable;
  std::vector<PayoutDefinition> payouts;
  const PayoutDefinition* payout() const { return payouts.empty() ? nullptr : &payouts.front(); }
};

struct ProductMetadata {
  std::string localizedTitle;
  std::string localizedPriceString;
};

struct Product {
  ProductDefinition definition;
  ProductMetadata metadata;
  std::string transactionID;  // empty until bought
};

enum class PurchaseFailureReason {
  PurchasingUnavailable,
  ExistingPurchasePending,
  ProductUnavailable,
  PaymentDeclined,
  UserCancelled,
  DuplicateTransaction,
  Unknown,
};
const char* ToString(PurchaseFailureReason reason);

class PurchaseService {
 public:
  virtual ~PurchaseService() = default;
  virtual const Product* FindProduct(const std::string& id) const = 0;
  // Starts a purchase; exactly one of the two callbacks runs later, on the main thread. A
  // consumable purchase (consume) is used up when onComplete returns and can be bought again.
  virtual void Purchase(const std::string& productId, bool consume, std::function<void(const Product&)> onComplete,
                        std::function<void(const std::string& productId, PurchaseFailureReason)> onFailed) = 0;
};

// The purchase button of the service: bound to a product identifier; a press of its element
// starts the purchase, and the completion hands the product over.
class PurchaseButton : public Behaviour {
 public:
  std::string productId;
  bool consumePurchase = false;
  std::function<void(const Product&)> onPurchaseComplete;
  std::function<void(const std::string& productId, PurchaseFailureReason)> onPurchaseFailed;

  void Awake() override;
  void OnDestroy() override;
  void Purchase();
  bool pending() const { return pending_; }

 private:
  bool bound_ = false;
  bool pending_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorlani
