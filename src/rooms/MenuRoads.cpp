#include "rooms/MenuRoads.hpp"

#include "profile/GameDataScriptable.hpp"
#include "rooms/RoomService.hpp"

namespace quorlani {

void MenuRoads::SetModeFlagsFor(const std::string& scene) {
  if (scene != "Game" && scene != "Kelvado") return;
  GameDataScriptable& data = GameDataScriptable::RunAsset();
  const Room* room = RoomService::Current().CurrentRoom();
  const bool privateRoom = room && room->pool() != kQuickPlayPool;
  data.m_isParty = privateRoom && scene == "Game";
  data.m_isnumberGenerator = privateRoom && scene == "Kelvado";
}

void MenuRoads::InstallModeFlags(Device& device) {
  static PerDevice<bool> installed{false};
  if (installed) return;
  installed = true;
  device.scenes().OnSceneLoading([](const std::string& scene) { SetModeFlagsFor(scene); });
}

}  // namespace quorlani
