/*
 * Runs the prize wheel from opening its screen to paying out. OncheckSpinAvailable opens the
 * screen and spends the stored spin at once, before any turn. TurnToSector fixes the final angle,
 * and Update eases the circle towards it, then pays by the angle it rests at. RewardCoins adds the
 * prize to the coins owed and starts a wait that ends on the main screen with the gift panel.
 */
#include "profile/FortuneWheelManager.hpp"

#include <algorithm>
#include <cmath>

#include "profile/GameDataScriptable.hpp"
#include "profile/GameManager.hpp"
#include "profile/SavedGameData.hpp"
#include "profile/Timer.hpp"
#include "shell/AudioManager.hpp"
#include "shell/screenManager.hpp"

namespace quorlani {
namespace {

// Without saved data there is no spin to offer.
bool SpinAvailable() {
  auto* saved = SavedGameData::Instance();
  return saved && saved->OnGET_SpinAvailable();
}

void StoreSpin(bool state) {
  if (auto* saved = SavedGameData::Instance()) saved->OnSET_SpinAvailable(state);
}

}  // namespace

int FortuneWheelManager::CoinsForRestAngle(float restAngle) {
  // The rest angle -60 has no row: it pays the default like any unknown angle.
  switch (static_cast<int>(restAngle)) {
    case -30: return 100;
    case -90: return 700;
    case -120: return 100;
    case -150: return 200;
    case -180: return 900;
    case -210: return 100;
    case -240: return 300;
    case -270: return 500;
    case -300: return 100;
    case -330: return 200;
    case 0: return 1000;
    default: return 300;
  }
}

void FortuneWheelManager::Awake() { Instance = this; }

void FortuneWheelManager::OnDestroy() {
  if (Instance() == this) Instance = nullptr;
}

void FortuneWheelManager::Start() {
  // The first screen may have opened the wheel for the day's spin: that uses it up, as the
  // wheel button does, so a restart does not offer the same spin again.
  if (auto* sm = screenManager::Instance(); sm && sm->curentscreen == "Spin Wheel" && SpinAvailable()) UseTheDaysSpin();
  // The reward button is the counterpart of the spin: it shows when no spin is available.
  if (rewarededBtn) rewarededBtn->SetActive(!SpinAvailable());
}

void FortuneWheelManager::UseTheDaysSpin() {
  StoreSpin(false);
  if (auto* t = Timer::Instance()) {
    t->ResetTimer();
    t->IsGiftAvailable = false;
  }
}

void FortuneWheelManager::OncheckSpinAvailable() {
  auto* sm = screenManager::Instance();
  if (!SpinAvailable()) {
    if (sm) sm->ShowScreenOnly("SpinTerms");
    return;
  }
  if (sm) sm->ShowScreen("Spin Wheel");
  UseTheDaysSpin();
}

void FortuneWheelManager::TurnWheel() { TurnToSector(Random::Range(0, static_cast<int>(_sectorsAngles.size()))); }

void FortuneWheelManager::TurnToSector(int index) {
  // A turn in progress keeps its target; further requests are dropped until it ends.
  if (_isStarted || index < 0 || index >= static_cast<int>(_sectorsAngles.size())) return;
  if (auto* audio = AudioManager::instance()) audio->SpinWheelPlay();
  _currentLerpRotationTime = 0;
  const float a = _sectorsAngles[static_cast<std::size_t>(index)];
  // Five full turns, 1800 degrees, are added to the sector's angle, and the sign sets the
  // direction. Sector angle 30 gives -1830, which Update reduces to a rest angle of -30, paying
  // 100; 360 gives -2160, which reduces to 0 and pays 1000.
  _finalAngle = -(a + 1800.0f);
  _isStarted = true;
  if (TurnButton) TurnButton->SetInteractable(false);
}

void FortuneWheelManager::Update() {
  if (TurnButton) TurnButton->SetColor(Color::White());
  if (!_isStarted) return;
  _currentLerpRotationTime += static_cast<float>(device().time().deltaTime());
  if (_currentLerpRotationTime > 4.0f) {
    // Held at exactly 4 seconds so the last step is drawn with e at 1. The start angle then
    // cancels out below, and the circle lands on _finalAngle even though _startAngle already holds
    // the rest angle for the next turn.
    _currentLerpRotationTime = 4.0f;
    _isStarted = false;
    _startAngle = std::fmod(_finalAngle, 360.0f);
    GiveAwardByAngle();
  }
  const float t = _currentLerpRotationTime * 0.25f;
  // Starts and ends gently: e is about 0.10 after 1 second and 0.5 after 2.
  const float e = std::clamp(t * t * t * (t * (6.0f * t - 15.0f) + 10.0f), 0.0f, 1.0f);
  const float angle = _startAngle + (_finalAngle - _startAngle) * e;
  if (Circle) Circle->SetRotationZ(angle);
}

void FortuneWheelManager::GiveAwardByAngle() { RewardCoins(CoinsForRestAngle(_startAngle)); }

void FortuneWheelManager::RewardCoins(int awardCoins) {
  if (auto* audio = AudioManager::instance()) audio->SpinWheelStop();
  if (CoinsAwarded) CoinsAwarded->SetActive(true);
  if (auto* audio = AudioManager::instance()) audio->TadaPlay();
  if (CoinsAwarded) CoinsAwarded->SetText("WOW! You Got " + std::to_string(awardCoins) + " Coins");
  // A gift still owed (from before a restart, or a video's coins) is added to, never replaced.
  std::int32_t owed = awardCoins;
  // A negative balance counts as 0. With 200 still owed, a win of 700 makes 900, and the panel
  // shows that total.
  if (auto* gm = GameManager::instance()) owed = gm->m_CurrentCoins = std::max(0, gm->m_CurrentCoins) + awardCoins;
  if (m_coinRewardPanel) m_coinRewardPanel->SetText(std::to_string(owed));
  StartCoroutine(LeaveAfterAnnouncement());
}

Routine FortuneWheelManager::LeaveAfterAnnouncement() {
  // TurnButton stays disabled during this wait; _isStarted is already false and would no longer
  // hold off another turn.
  co_await WaitForSeconds{3.5};
  ShowMainScreen();
}

void FortuneWheelManager::ShowMainScreen() {
  if (TurnButton) TurnButton->SetInteractable(true);
  if (CoinsAwarded) {
    CoinsAwarded->ResetAnimation();
    CoinsAwarded->SetActive(false);
  }
  if (auto* sm = screenManager::Instance()) {
    sm->ShowScreen("Main_Screen");
    sm->ShowScreenOnly("GiftPanel");
  }
  if (auto* gm = GameManager::instance(); gm && gm->m_GameDataScriptable) gm->m_GameDataScriptable->m_isFirstTime = true;
  StoreSpin(false);
  if (rewarededBtn) rewarededBtn->SetActive(!SpinAvailable());
}

}  // namespace quorlani
