#pragma once
#include <array>

#include "platform/Runtime.hpp"

namespace quorlani {

// The daily wheel screen: opening it uses the day's spin, a turn lasts 4 s, the rest angle picks
// the prize, and the prize becomes the main menu's pending gift.
class FortuneWheelManager : public Behaviour {
 public:
  static inline PerDevice<FortuneWheelManager*> Instance;

  bool _isStarted = false;
  std::array<float, 12> _sectorsAngles{30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330, 360};
  float _finalAngle = 0;
  float _startAngle = 0;
  float _currentLerpRotationTime = 0;
  Element* TurnButton = nullptr;
  Element* Circle = nullptr;
  Element* CoinsAwarded = nullptr;
  Element* m_coinRewardPanel = nullptr;
  Element* m_DailyTimer = nullptr;
  Element* rewarededBtn = nullptr;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  void OncheckSpinAvailable();
  void TurnWheel();
  // A turn that stops on the sector of the given index (TurnWheel draws the index).
  void TurnToSector(int index);
  void GiveAwardByAngle();
  void RewardCoins(int awardCoins);
  void ShowMainScreen();

  // Coins paid for a rest angle, truncated toward zero.
  static int CoinsForRestAngle(float restAngle);

 private:
  void UseTheDaysSpin();
  Routine LeaveAfterAnnouncement();
};

}  // namespace quorlani
