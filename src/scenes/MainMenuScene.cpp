#include "profile/GameDataScriptable.hpp"
#include "profile/GameManager.hpp"
#include "profile/SavedGameData.hpp"
#include "profile/UserStatics.hpp"
#include "scenes/Scenes.hpp"
#include "services/GameAdManager.hpp"
#include "shell/screenManager.hpp"

namespace quorlani::scenes {

void BuildMainMenu(Device& device) {
  Element* canvas = Element::Create("MainMenu", ElementKind::Container);
  canvas->SetStyle("scene menu");

  // Controllers first: the profile store reaches the shared game data through the menu controller.
  Element* managers = Element::Create("Managers", ElementKind::Container, canvas);
  managers->SetStyle("hidden");
  auto* gm = managers->AddComponent<GameManager>();
  gm->m_GameDataScriptable = &GameDataScriptable::RunAsset();
  Element::Create("UserStatics", ElementKind::Container, &device.sceneRoot())->AddComponent<UserStatics>();
  managers->AddComponent<SavedGameData>();
  if (!GameAdManager::Instance()) Element::Create("GameAdManager")->AddComponent<GameAdManager>();

  auto* screens = managers->AddComponent<screenManager>();
  auto screen = [&](const std::string& name, const std::string& title, const std::string& style = "panel screen") {
    Element* p = Panel(canvas, name, style);
    p->SetActive(false);
    Label(p, "Title", title, "title");
    screens->Screens.push_back(p);
    return p;
  };

  Element* login = screen("LoginScreen", "Quorlani");
  Element* guest = Element::Create("GuestName", ElementKind::TextField, login);
  guest->SetStyle("field");
  Button(login, "LoginButton", "Play as guest", "primary");

  screen("Spin Wheel", "Daily wheel");
  screen("SpinTerms", "Come back later", "panel popup");
  screen("Main_Screen", "Quorlani");
  gm->m_GiftPanel = screen("GiftPanel", "Your gift", "panel popup");
  screen("ExitGamePopup", "Leave the game?", "panel popup");
  screen("NotEnoughCoins", "Not enough coins", "panel popup");
  screen("TicketDetails_PopUp", "Your tickets", "panel popup");
  screen("PartyScreen", "Play with friends");
  screen("CommonUI", "Room");
  screen("NoRulesSelected", "Choose at least one prize", "panel popup");
  screen("CreditsPanel", "Credits", "panel popup");
  screen("HelpSupport", "Help", "panel popup");
  screen("TutorialScreen", "How to play", "panel popup");
  Element* response = screen("PopUpResponse", "", "panel popup");
  screens->Title_text = response->FindChild("Title");
  screens->Msg_Text = Label(response, "Message", "");
}

void BuildMapscene(Device&) {
  Element* canvas = Element::Create("Mapscene", ElementKind::Container);
  canvas->SetStyle("scene map");
  Label(canvas, "Title", "Map", "title");
}

}  // namespace quorlani::scenes
