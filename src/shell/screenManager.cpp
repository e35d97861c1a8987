/*
 * Shows and hides one scene's screens by switching elements of the Screens list on and off, found
 * by name. On start it picks the opening screen from the login state and the daily spin, then puts
 * any message left by the last match over it. ShowScreen replaces whatever is shown, while
 * ShowScreenOnly adds one screen and leaves the rest alone. Closing a pop-up takes another path:
 * it searches the element tree from the scene root instead of the list.
 */
#include "shell/screenManager.hpp"

#include "profile/GameDataScriptable.hpp"
#include "profile/GameManager.hpp"
#include "profile/SavedGameData.hpp"
#include "profile/Timer.hpp"
#include "profile/UserStatics.hpp"
#include "rules/GameplayUIcontroller.hpp"
#include "services/GameAdManager.hpp"

namespace quorlani {

void screenManager::Awake() { Instance = this; }

// A newer manager may have registered itself already, so the entry is cleared only while it still
// names this one.
void screenManager::OnDestroy() {
  if (Instance() == this) Instance = nullptr;
}

// The order matters: ShowScreen turns off every listed screen, so a message shown before the first
// screen was chosen would be put away with it.
void screenManager::Start() {
  ChooseFirstScreen();
  ShowReturnMessage();
}

Element* screenManager::ScreenNamed(const std::string& name) const {
  for (auto* s : Screens)
    if (s && s->name() == name) return s;
  return nullptr;
}

bool screenManager::IsShown(const std::string& name) const {
  Element* s = ScreenNamed(name);
  return s && s->activeSelf();
}

namespace {

// The added spaces make this a whole-word match: "popup wide" is found, "popup-title" is not.
bool IsPopUp(const Element& e) {
  const std::string style = " " + e.styleClass() + " ";
  return style.find(" popup ") != std::string::npos;
}

// A menu panel put away by its "Hide" animation stays active but is gone from the screen.
bool IsOpen(const Element& e) { return e.activeSelf() && e.currentAnimation() != "Hide"; }

// The control a player taps to close the pop-up, among its own children.
Element* CloseControlOf(Element& popup) {
  // The order of the names decides, not the order of the children: with both Back and CloseTop
  // usable, CloseTop is taken.
  for (const char* name : {"CloseTop", "Close", "Back", "CancelLogin", "BackButton"})
    for (Element* c : popup.children())
      if (c->name() == name && c->activeSelf() && c->interactable()) return c;
  return nullptr;
}

// Later siblings are drawn over earlier ones, and a pop-up over its parent.
Element* TopPopUpUnder(Element& e) {
  // Goes from the last child to the first and searches inside an open child before testing the
  // child itself, so the innermost pop-up wins. A closed child rules out its whole branch, and a
  // pop-up without a usable close control is passed over.
  const auto& kids = e.children();
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    Element& child = **it;
    if (!IsOpen(child)) continue;
    if (Element* inner = TopPopUpUnder(child)) return inner;
    if (IsPopUp(child) && CloseControlOf(child)) return &child;
  }
  return nullptr;
}

}  // namespace

bool screenManager::CloseTopPopUp() {
  Element* top = TopPopUpUnder(device().sceneRoot());
  if (!top) return false;
  return CloseControlOf(*top)->Press();
}

void screenManager::BringToFront(const std::string& name) {
  if (Element* s = ScreenNamed(name)) s->SetAsLastSibling();
}

void screenManager::ShowScreen(const std::string& name) {
  for (auto* s : Screens)
    if (s) s->SetActive(false);
  if (Element* s = ScreenNamed(name)) s->SetActive(true);
  curentscreen = name;
}

void screenManager::ShowScreenOnly(const std::string& name) {
  Element* s = ScreenNamed(name);
  if (!s) {
    Debug::LogError("ShowScreenOnly: there is no screen named '" + name + "'");
    return;
  }
  s->SetActive(true);
}

void screenManager::HideScreen(const std::string& name) {
  Element* s = ScreenNamed(name);
  if (!s) {
    Debug::LogError("HideScreen: there is no screen named '" + name + "'");
    return;
  }
  s->SetActive(false);
}

void screenManager::HideAllScreen() {
  for (auto* s : Screens)
    if (s) s->SetActive(false);
}

void screenManager::ShowResponsePopUp(const std::string& Title, const std::string& Msg) {
  ShowScreenOnly("PopUpResponse");
  if (Title_text) Title_text->SetText(Title);
  if (Msg_Text) Msg_Text->SetText(Msg);
}

void screenManager::ShowReturnMessage() {
  std::string& why = GameplayUIcontroller::LastReturnMessage();
  if (IsGamePlay || why.empty()) return;
  ShowResponsePopUp("Match over", why);
  // The reference leads to the shared text, so clearing it keeps the message from showing twice.
  // During gameplay the early return leaves it for the menu.
  why.clear();
}

void screenManager::ShowMapScene() {
  device().scenes().LoadScene("Mapscene");
  ShowScreenOnly("GiftPanel");
}

screenManager::StartScreen screenManager::NextStartScreen() const {
  if (UserStatics::isFirstLogin || !UserStatics::isLoggedIn) return {"LoginScreen", std::nullopt};
  SavedGameData* saved = SavedGameData::Instance();
  // Without saved data no spin can be offered, and the choice falls through to the main screen.
  if (saved && saved->OnGET_SpinAvailable()) return {"Spin Wheel", std::nullopt};
  std::optional<DateTime> changesAt;
  if (Timer* timer = Timer::Instance()) changesAt = timer->expiryTime;
  return {"Main_Screen", changesAt};
}

void screenManager::ChooseFirstScreen() {
  if (IsGamePlay) return;
  const std::string first = NextStartScreen().screen;
  if (first == "LoginScreen") {
    ShowScreen("LoginScreen");
    return;
  }
  GameManager* gm = GameManager::instance();
  if (!SavedGameData::Instance()) Debug::LogError("screenManager: no saved-data component in this scene; no spin offered");
  if (first == "Spin Wheel") {
    ShowScreen("Spin Wheel");
    if (gm) gm->ConnectingToMasterServer();
    return;
  }
  if (gm) gm->ConnectingToMasterServer();
  ShowScreen("Main_Screen");
  if (auto* ads = GameAdManager::Instance()) ads->HideBanner();
  // A gift still owed is offered again, even after today's was claimed; with nothing owed (a
  // reload, the day's spin claimed) there is no panel.
  if (gm && gm->m_GiftPanel) gm->m_GiftPanel->SetActive(gm->HasGiftToClaim());
}

}  // namespace quorlani
