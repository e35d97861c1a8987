#pragma once
#include <string>
#include <vector>

#include "platform/Runtime.hpp"

namespace quorlani {

// A sliding panel of the main menu; it is found by its element's name, not by `name`.
struct MenuClass {
  std::string name;
  Element* m_menuPanel = nullptr;
};

// The main screen's own panels and choices: menu panels, the settings toggle, the avatar picker,
// and the coin checks in front of buying tickets and entering the party screen.
class MainMenu : public Behaviour {
 public:
  static inline PerDevice<MainMenu*> Instance;

  std::vector<MenuClass> m_Menulist;
  bool IsSettingsactive = false;
  std::vector<Element*> m_avatarIconlist;  // child 0: the selection mark; child 1: the picture
  Element* m_AvatarImage = nullptr;
  std::int32_t ProfileIndex = 0;
  Element* m_Coin = nullptr;
  bool Isvalidcoins = false;

  void Awake() override;
  void OnDestroy() override;

  void ShowMenu(const std::string& name);
  void HideMenu(const std::string& name);
  void OnshowSettings();
  void CheckAvatarProfile();
  void OnsetAvatar(int i);
  void DisplayProfileImage(Element* Profile);
  void ClickedOnBuyTicket(int index);
  bool Checkforcoins(int amt);
  void OnCheckCoinsAvailable(bool Isparty);
  void OnUpdateCoins(int amt);

 private:
  void ShowOnly(const std::string& screen);
};

}  // namespace quorlani
