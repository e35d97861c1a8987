#include "prizes/CoinManager.hpp"
#include "rules/GameplayUIcontroller.hpp"
#include "scenes/Scenes.hpp"
#include "shell/screenManager.hpp"

namespace quorlani::scenes {

namespace {
void BuildMatch(const std::string& sceneName) {
  Element* canvas = Element::Create(sceneName, ElementKind::Container);
  canvas->SetStyle("scene match");
  Element* managers = Element::Create("Managers", ElementKind::Container, canvas);
  managers->SetStyle("hidden");
  managers->AddComponent<GameplayUIcontroller>();
  managers->AddComponent<CoinManager>();
  auto* screens = managers->AddComponent<screenManager>();
  screens->IsGamePlay = true;
  for (const char* name : {"WinnerPanel", "LosePanel", "ScoreBoard", "ExitGamePopup"}) {
    Element* p = Panel(canvas, name, "panel popup");
    p->SetActive(false);
    screens->Screens.push_back(p);
  }
}
}  // namespace

void BuildGame(Device&) { BuildMatch("Game"); }
void BuildKelvado(Device&) { BuildMatch("Kelvado"); }

}  // namespace quorlani::scenes
