/*
 * Sells products from a configured list without any payment. Purchase checks the request, takes
 * the answer from the configuration or a card, and ends in Finish or Fail, which report on the
 * frame loop after the delay. The pending_ flag, set in Purchase and cleared in those two, keeps
 * it to one purchase at a time.
 */
#include "platform/standin/StandInPurchases.hpp"

#include "platform/Device.hpp"
#include "platform/ServiceDelivery.hpp"
#include "platform/standin/StandInCards.hpp"

namespace quorlani::standin {

PurchaseServiceStandIn::PurchaseServiceStandIn(Device& device, PurchaseConfig config)
    : device_(device), config_(std::move(config)) {
  FrameDelivery::Of(device_);  // hooked into the frame loop now, not from inside one of its hooks
}

// The pointer leads into the catalogue and is good only until that list is changed. With duplicate
// ids the first one wins.
const Product* PurchaseServiceStandIn::FindProduct(const std::string& id) const {
  for (const auto& p : config_.catalogue)
    if (p.definition.id == id) return &p;
  return nullptr;
}

void PurchaseServiceStandIn::Fail(const std::string& id, PurchaseFailureReason reason,
                                  std::function<void(const std::string&, PurchaseFailureReason)> onFailed) {
  FrameDelivery::Of(device_).After(config_.latencySeconds, [this, id, reason, onFailed] {
    // Cleared before the callback, so that the callback may start another purchase.
    pending_ = false;
    if (onFailed) onFailed(id, reason);
  });
}

void PurchaseServiceStandIn::Finish(const Product& product, bool consume, std::function<void(const Product&)> onComplete) {
  FrameDelivery::Of(device_).After(config_.latencySeconds, [this, product, consume, onComplete] {
    pending_ = false;
    Product bought = product;
    bought.transactionID = "standin-transaction-" + std::to_string(++completed_);
    // Only a consumed product that is not NonConsumable can be bought again. One bought with
    // consume false counts as owned, and its next purchase fails as DuplicateTransaction.
    if (!consume || bought.definition.type == ProductType::NonConsumable) owned_.insert(bought.definition.id);
    if (onComplete) onComplete(bought);
  });
}

void PurchaseServiceStandIn::Purchase(const std::string& productId, bool consume,
                                      std::function<void(const Product&)> onComplete,
                                      std::function<void(const std::string&, PurchaseFailureReason)> onFailed) {
  if (pending_) {
    // Not this purchase's own state: answer without touching the one in progress.
    FrameDelivery::Of(device_).After(0, [productId, onFailed] {
      if (onFailed) onFailed(productId, PurchaseFailureReason::ExistingPurchasePending);
    });
    return;
  }
  // Set before the checks because each path below ends in Finish or Fail. Even an unknown product
  // thus blocks other purchases until its failure has been reported.
  pending_ = true;
  const Product* product = FindProduct(productId);
  if (!product) return Fail(productId, PurchaseFailureReason::ProductUnavailable, onFailed);
  if (owned_.count(productId)) return Fail(productId, PurchaseFailureReason::DuplicateTransaction, onFailed);
  switch (config_.answer) {
    case Answer::Confirm: return Finish(*product, consume, onComplete);
    case Answer::Cancel: return Fail(productId, PurchaseFailureReason::UserCancelled, onFailed);
    case Answer::Fail: return Fail(productId, PurchaseFailureReason::PaymentDeclined, onFailed);
    case Answer::Ask: break;
  }
  // The card can stay open for any time, so its buttons work on a copy and not on a pointer into
  // the catalogue.
  const Product copy = *product;
  const std::string title = copy.metadata.localizedTitle.empty() ? copy.definition.id : copy.metadata.localizedTitle;
  OpenCard(device_, "SampleStore", "Sample store",
           "A stand-in for the purchase service: no money is charged and nothing is billed.",
           {{"SampleStoreProduct", "Buy " + title + " for " + copy.metadata.localizedPriceString + "?", "message"}},
           {{"SampleStoreBuy", "Buy", "primary", [this, copy, consume, onComplete] { Finish(copy, consume, onComplete); }},
            {"SampleStoreCancel", "Cancel", "secondary",
             [this, productId, onFailed] { Fail(productId, PurchaseFailureReason::UserCancelled, onFailed); }}});
}

}  // namespace quorlani::standin
