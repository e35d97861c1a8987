/*
 * Turns a press of a button's element into one purchase at the device's purchase service and
 * passes the outcome to the button's handlers. Awake hooks the press, Purchase hands the service
 * two callbacks, and the first of them to run clears the pending flag that holds back further
 * presses. Without a service the failure handler runs at once, inside the call.
 */
#include "platform/Purchases.hpp"

#include "platform/Device.hpp"
#include "platform/Log.hpp"

namespace quorlani {

const char* ToString(PurchaseFailureReason reason) {
  switch (reason) {
    case PurchaseFailureReason::PurchasingUnavailable: return "PurchasingUnavailable";
    case PurchaseFailureReason::ExistingPurchasePending: return "ExistingPurchasePending";
    case PurchaseFailureReason::ProductUnavailable: return "ProductUnavailable";
    case PurchaseFailureReason::PaymentDeclined: return "PaymentDeclined";
    case PurchaseFailureReason::UserCancelled: return "UserCancelled";
    case PurchaseFailureReason::DuplicateTransaction: return "DuplicateTransaction";
    case PurchaseFailureReason::Unknown: break;
  }
  return "Unknown";
}

void PurchaseButton::Awake() {
  if (bound_) return;
  bound_ = true;
  element()->AddOnClick([this, alive = alive_] {
    if (*alive) Purchase();
  });
}

void PurchaseButton::OnDestroy() { *alive_ = false; }

void PurchaseButton::Purchase() {
  auto* service = device().Get<PurchaseService>();
  if (!service) {
    Debug::Log("Purchase of " + productId + " failed: PurchasingUnavailable");
    if (onPurchaseFailed) onPurchaseFailed(productId, PurchaseFailureReason::PurchasingUnavailable);
    return;
  }
  if (pending_) return;  // one purchase at a time per button
  pending_ = true;
  // The handlers run even when the button is gone by then: a paid purchase is never dropped.
  std::weak_ptr<bool> alive = alive_;
  // Copies, so the callbacks below don't read the button's fields, which may no longer exist when
  // the service answers.
  auto complete = onPurchaseComplete;
  auto failed = onPurchaseFailed;
  service->Purchase(
      productId, consumePurchase,
      [this, alive, complete](const Product& product) {
        // The flag is unreachable once its last holder is freed and false after OnDestroy; in both
        // cases the button's memory is left untouched.
        if (auto a = alive.lock(); a && *a) pending_ = false;
        if (complete) complete(product);
      },
      [this, alive, failed](const std::string& id, PurchaseFailureReason reason) {
        if (auto a = alive.lock(); a && *a) pending_ = false;
        Debug::Log("Purchase of " + id + " failed: " + ToString(reason));
        if (failed) failed(id, reason);
      });
}

}  // namespace quorlani
