/*
 * Counts down 3-2-1, then draws a number without repeats whenever waitTime has passed, until all
 * 90 are out. Instance finds or creates the component, and Awake makes it the device's single one.
 */
#include "rules/Game.hpp"

#include <algorithm>
#include <string>

namespace quorlani {

Game* Game::Instance() {
  if (!instance_()) {
    if (Game* found = Device::Current().FindObjectOfType<Game>()) {
      instance_ = found;
    } else {
      Element::Create("Game", ElementKind::Container)->AddComponent<Game>();
    }
  }
  return instance_();
}

void Game::Awake() {
  if (instance_() && instance_() != this) {
    // A duplicate removes its whole element; OnDestroy then leaves instance_ alone, as it points
    // to the first.
    Element::Destroy(element());
    return;
  }
  instance_ = this;
}

void Game::OnDestroy() {
  if (instance_() == this) instance_ = nullptr;
}

void Game::Start() {
  if (instance_() == this) StartCoroutine(CountDown());
}

Routine Game::CountDown() {
  for (const char* step : {"3", "2", "1"}) {
    if (GameMessage) GameMessage->SetText(step);
    co_await WaitForSeconds{1};
  }
  if (GameMessage) GameMessage->SetText("");
  // Update draws nothing until this is cleared.
  firstTime = false;
}

void Game::Update() {
  if (firstTime || Numbers.size() >= 90) return;
  time += device().time().deltaTime();
  if (time >= waitTime) GenerateNumber();
}

void Game::GenerateNumber() {
  time = 0;
  // Draws again until the number is new, so it would never end with all 90 drawn; Update stops
  // before that.
  do {
    random = Random::Range(1, 91);
  } while (std::find(Numbers.begin(), Numbers.end(), random) != Numbers.end());
  Numbers.push_back(random);
  RandomTicketNumberGenerator(random);
}

void Game::RandomTicketNumberGenerator(int num) {
  if (!NumberImageEntity || !NumberImageParent) return;
  Element* entry = Instantiate(NumberImageEntity, NumberImageParent);
  entry->SetAsFirstSibling();
  entry->SetLocalScale(1.f);
  entry->SetText(std::to_string(num));
}

}  // namespace quorlani
