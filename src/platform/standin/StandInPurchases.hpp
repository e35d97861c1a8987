#pragma once
#include <set>
#include <string>
#include <vector>

#include "platform/Purchases.hpp"
#include "platform/standin/StandInLogin.hpp"  // Answer

namespace quorlani {
class Device;
}

namespace quorlani::standin {

struct PurchaseConfig {
  double latencySeconds = 0.3;
  Answer answer = Answer::Ask;  // ask the player to confirm, or confirm, cancel or fail by itself
  std::vector<Product> catalogue;
};

// A local purchase service: it sells the products of its catalogue after the player confirms on
// a card that says no money is charged, answers on the frame loop after a delay, and can be set
// to cancel or fail. One purchase at a time; a non-consumable product stays owned.
class PurchaseServiceStandIn : public PurchaseService {
 public:
  PurchaseServiceStandIn(Device& device, PurchaseConfig config);

  const Product* FindProduct(const std::string& id) const override;
  void Purchase(const std::string& productId, bool consume, std::function<void(const Product&)> onComplete,
                std::function<void(const std::string& productId, PurchaseFailureReason)> onFailed) override;

  PurchaseConfig& config() { return config_; }
  int completed() const { return completed_; }
  bool owns(const std::string& id) const { return owned_.count(id) != 0; }

 private:
  void Finish(const Product& product, bool consume, std::function<void(const Product&)> onComplete);
  void Fail(const std::string& id, PurchaseFailureReason reason,
            std::function<void(const std::string&, PurchaseFailureReason)> onFailed);

  Device& device_;
  PurchaseConfig config_;
  bool pending_ = false;
  int completed_ = 0;
  std::set<std::string> owned_;
};

}  // namespace quorlani::standin
