#pragma once
#include <cstdint>
#include <vector>

#include "platform/Runtime.hpp"
#include "rooms/ServiceCallbacks.hpp"

namespace quorlani {

class CoinManager;

// The number caller of a match, once per device. Only the room's host draws; each number reaches
// every device (the host included) by one remote call, and every device keeps its own called
// list, which is the record the prize tests read.
class RandomNumber : public ServiceCallbacks {
 public:
  static inline PerDevice<RandomNumber*> Instance;

  std::vector<std::int32_t> m_RandomNumbers;    // called, in calling order
  std::vector<std::int32_t> m_Random_Container;  // not called yet
  float waitTime = 5;
  float time = 0;
  bool firstTime = true;
  std::int32_t random = 0;
  bool m_pause = false;
  bool m_manual = false;  // host-called mode at Next only: no automatic calls (the end still comes)
  Element* NumberImageParent = nullptr;  // recent numbers, newest first
  Template NumberImageEntity;             // one entry of the strip: a label
  Element* Details = nullptr;             // the host-called mode's details panel
  CoinManager* cm = nullptr;

  RandomNumber();
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  void GenerateNumber();
  int Onrandomnumber();
  void RpcRandomTicketNumberGenerator(int num);
  void CloseButton();


 private:
  Routine CountDown();
  Routine ShowScoreboard();
};

}  // namespace quorlani
