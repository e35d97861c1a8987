#include "rules/RandomNumber.hpp"

#include <algorithm>
#include <string>

#include "prizes/CoinManager.hpp"
#include "profile/GameDataScriptable.hpp"
#include "protocol/RoomProtocol.hpp"
#include "rules/FairDraw.hpp"
#include "rules/GameStateManager.hpp"
#include "rules/GameplayAudioManager.hpp"
#include "rules/GameplayUIcontroller.hpp"
#include "rules/MatchRecord.hpp"
#include "shell/screenManager.hpp"

namespace quorlani {

RandomNumber::RandomNumber() {
  ShareAs(std::string(protocol::kRandomNumber));
  RemoteMethod(std::string(protocol::kRpcRandomTicketNumberGenerator), &RandomNumber::RpcRandomTicketNumberGenerator);
}

void RandomNumber::Awake() {
  Instance = this;
  cm = CoinManager::Instance();
}

void RandomNumber::OnDestroy() {
  if (Instance() == this) Instance = nullptr;
}

void RandomNumber::Start() {
  if (!cm) cm = CoinManager::Instance();
  if (service().IsMasterClient())
    if (auto* state = GameStateManager::Instance()) state->Gamestates = GamestatesEnum::intitalised;
  m_Random_Container.clear();
  // A match rebuilt after a reload has had its called numbers replayed before this start.
  for (int k = 1; k <= 90; ++k)
    if (std::find(m_RandomNumbers.begin(), m_RandomNumbers.end(), k) == m_RandomNumbers.end())
      m_Random_Container.push_back(k);
  if (auto* fair = FairDraw::Instance(); fair && m_RandomNumbers.empty()) fair->Begin();
  StartCoroutine(CountDown());
}

Routine RandomNumber::CountDown() {
  co_await WaitForSeconds{GameDataScriptable::RunAsset().m_isnumberGenerator ? 2.0 : 5.0};
  firstTime = false;
}

void RandomNumber::Update() {
  auto* state = GameStateManager::Instance();
  if (!state || state->Gamestates == GamestatesEnum::Gameover || state->Gamestates == GamestatesEnum::Paused ||
      firstTime)
    return;
  time += device().time().deltaTime();
  if (time < waitTime) return;
  if (m_Random_Container.empty()) {
    StartCoroutine(ShowScoreboard());
    return;
  }
  if (m_pause || m_manual) return;
  GenerateNumber();
}

void RandomNumber::GenerateNumber() {
  time = 0;
  // Asked at every call: when the host role passes on, the new host carries on from its own pool.
  if (!service().IsMasterClient()) return;
  // From the seed the room holds the host to; a host without it (it never got it) draws freely,
  // and the check at the end says so.
  const FairDraw* fair = FairDraw::Instance();
  const auto drawn = fair ? fair->Next(m_RandomNumbers) : std::nullopt;
  random = drawn ? *drawn : Onrandomnumber();
  CallAll(protocol::kRpcRandomTicketNumberGenerator, random);
}

int RandomNumber::Onrandomnumber() {
  const int k = Random::Range(0, static_cast<int>(m_Random_Container.size()));
  return m_Random_Container[static_cast<std::size_t>(k)];
}

void RandomNumber::RpcRandomTicketNumberGenerator(int num) {
  // The clips, the board of 90 and the called-only tests all assume each of 1..90 at most once.
  if (num < 1 || num > 90) {
    Debug::Log("Ignored called number " + std::to_string(num) + ": not between 1 and 90");
    return;
  }
  if (std::find(m_RandomNumbers.begin(), m_RandomNumbers.end(), num) != m_RandomNumbers.end()) {
    Debug::Log("Ignored called number " + std::to_string(num) + ": already called");
    return;
  }
  m_RandomNumbers.push_back(num);
  if (!m_Random_Container.empty()) {
    auto it = std::find(m_Random_Container.begin(), m_Random_Container.end(), num);
    if (it != m_Random_Container.end()) m_Random_Container.erase(it);
  }
  // An old number replayed after a return is shown, not called out again.
  if (auto* audio = GameplayAudioManager::Instance(); audio && !service().replaying()) audio->PlayNumbersound(num);
  if (auto* gui = GameplayUIcontroller::Instance()) gui->ShowRandomNumber(num);
  if (NumberImageParent && NumberImageEntity) {
    if (NumberImageParent->childCount() >= 5) Element::Destroy(NumberImageParent->GetChild(3));
    Element* entry = Instantiate(NumberImageEntity, NumberImageParent);
    entry->SetAsFirstSibling();
    entry->SetLocalScale(1.3f);
    entry->SetText(std::to_string(num));
  }
}

Routine RandomNumber::ShowScoreboard() {
  if (auto* state = GameStateManager::Instance()) state->Gamestates = GamestatesEnum::Gameover;
  if (auto* fair = FairDraw::Instance()) fair->MatchOver();
  // Every number is out: a reload from here on lands in the menu, not back in the match.
  MatchRecord::Clear(device().settings());
  RoomRecord::Clear(device().settings());
  if (!cm) cm = CoinManager::Instance();
  if (cm) cm->OnGameFinish();
  const bool hostCalled = GameDataScriptable::RunAsset().m_isnumberGenerator;
  co_await WaitForSeconds{hostCalled ? 0.5 : 15.0};
  if (auto* screens = screenManager::Instance()) screens->ShowScreenOnly(hostCalled ? "ExitGamePopup" : "ScoreBoard");
}

void RandomNumber::CloseButton() {
  if (Details) Details->SetActive(false);
}

}  // namespace quorlani
