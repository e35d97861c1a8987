#pragma once
#include <optional>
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
  // Says once, over the menu, why the player's last match could not go on (the match screen's
  // LastReturnMessage); nothing when there is nothing to say.
  void ShowReturnMessage();

  Element* ScreenNamed(const std::string& name) const;
  bool IsShown(const std::string& name) const;

  // The back key's first job: the pop-up drawn on top of the scene (the last one shown in
  // drawing order, a pop-up inside another before it) is closed by pressing its own close
  // control, as a tap would. False when no open pop-up has one.
  bool CloseTopPopUp();
  // Draws that screen above every other of the scene.
  void BringToFront(const std::string& name);

  // The screen a start would open on with what this device holds now, and when that changes by
  // itself (local time: the daily spin's countdown running out opens the wheel instead of the
  // main screen); no time when only a change of what is held can change it.
  struct StartScreen {
    std::string screen;
    std::optional<DateTime> changesAt;
  };
  StartScreen NextStartScreen() const;

 private:
  void ChooseFirstScreen();
};

}  // namespace quorlani
