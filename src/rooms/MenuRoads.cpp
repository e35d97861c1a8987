#include "rooms/MenuRoads.hpp"

#include "profile/GameDataScriptable.hpp"
#include "rooms/NetworkManager.hpp"
#include "rooms/RoomService.hpp"
#include "shell/MainMenu.hpp"

namespace quorlani {

void MenuRoads::SetModeFlagsFor(const std::string& scene) {
  if (scene != "Game" && scene != "Kelvado") return;
  GameDataScriptable& data = GameDataScriptable::RunAsset();
  const Room* room = RoomService::Current().CurrentRoom();
  const bool privateRoom = room && room->pool() != kQuickPlayPool;
  data.m_isParty = privateRoom && scene == "Game";
  data.m_isnumberGenerator = privateRoom && scene == "Kelvado";
}

void MenuRoads::TakePlayAgain() {
  const Again road = playAgain;
  playAgain = Again::None;
  if (road == Again::Room) {
    if (auto* nm = NetworkManager::Instance()) nm->BackInRoom(playAgainParty);
  }
  // The tickets of a new quick play, as many as last time: the player confirms, and the coins are
  // taken when that match deals them.
  // The road of the main screen's Quick play and ticket buttons.
  if (road == Again::QuickPlay) {
    auto* nm = NetworkManager::Instance();
    auto* menu = MainMenu::Instance();
    if (!nm || !menu) return;
    nm->OnPlayButtonClicked();
    menu->ShowMenu("TicketMenu");
    menu->ClickedOnBuyTicket(playAgainTickets - 1);
  }
}

void MenuRoads::InstallModeFlags(Device& device) {
  static PerDevice<bool> installed{false};
  if (installed) return;
  installed = true;
  device.scenes().OnSceneLoading([](const std::string& scene) { SetModeFlagsFor(scene); });
}

}  // namespace quorlani
