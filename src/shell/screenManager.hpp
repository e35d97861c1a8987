#pragma once
#include <string>
#include <vector>

#include "platform/Runtime.hpp"

namespace quorlani {

// Switches between the named screens and pop-up panels of one scene. Screens are addressed only
// by name; the newest manager is the one every other part calls.
class screenManager : public Behaviour {
 public:
  static inline PerDevice<screenManager*> Instance;

  std::vector<Element*> Screens;
  std::string curentscreen;
  Element* Title_text = nullptr;
  Element* Msg_Text = nullptr;
  bool IsGamePlay = false;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void ShowScreen(const std::string& name);
  void ShowScreenOnly(const std::string& name);
  void HideScreen(const std::string& name);
  void HideAllScreen();
  void ShowResponsePopUp(const std::string& Title, const std::string& Msg);
  void ShowMapScene();

  Element* ScreenNamed(const std::string& name) const;
  bool IsShown(const std::string& name) const;

 private:
  void ChooseFirstScreen();
};

}  // namespace quorlani
