#pragma once
#include <string>

#include "platform/Runtime.hpp"

namespace quorlani {

struct GameDataScriptable;

// The main menu's central controller.
class GameManager : public Behaviour {
 public:
  static inline PerDevice<GameManager*> instance;

  GameDataScriptable* m_GameDataScriptable = nullptr;
  Element* m_GiftPanel = nullptr;
  std::string m_gameVersion = "1";

  void Awake() override;
  void OnDisable() override;
  void OnDestroy() override;

  // Sets the service's player name and game version and connects.
  void ConnectingToMasterServer();
};

}  // namespace quorlani
