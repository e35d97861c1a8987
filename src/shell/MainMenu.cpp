/*
 * Runs the main menu's panels, avatar picker and coin checks on top of one shared set of game
 * data. Awake publishes the menu and attaches the avatar buttons; picking one writes picture and
 * index to the data, from which CheckAvatarProfile can restore the display. The ticket and party
 * entries compare the balance with the ticket price first, and only then call the network manager.
 * Panel animations start from delayed callbacks, which find their panel again by id.
 */
#include "shell/MainMenu.hpp"

#include "profile/GameDataScriptable.hpp"
#include "profile/GameManager.hpp"
#include "rooms/NetworkManager.hpp"
#include "shell/AudioManager.hpp"
#include "shell/screenManager.hpp"
#include "util/Delayed.hpp"

namespace quorlani {
namespace {

// Prefers the game manager's data and falls back to the run asset when there is no manager or it
// has none set. Callers get a reference, so their writes change the shared data.
GameDataScriptable& Data() {
  if (auto* gm = GameManager::instance(); gm && gm->m_GameDataScriptable) return *gm->m_GameDataScriptable;
  return GameDataScriptable::RunAsset();
}

void SetMark(Element* button, bool shown) {
  if (button && button->childCount() > 0) button->GetChild(0)->SetActive(shown);
}

// Child 1 holds the picture; a null button or one with fewer than two children gives an empty
// name.
std::string PictureOf(Element* button) {
  return button && button->childCount() > 1 ? button->GetChild(1)->sprite() : std::string();
}

}  // namespace

void MainMenu::Awake() {
  Instance = this;
  // The index is captured by value, so each button keeps its own position in the list.
  for (std::size_t j = 0; j < m_avatarIconlist.size(); ++j)
    if (Element* b = m_avatarIconlist[j]) b->AddOnClick([this, j] { OnsetAvatar(static_cast<int>(j)); });
}

void MainMenu::OnDestroy() {
  if (Instance() == this) Instance = nullptr;
}

void MainMenu::ShowOnly(const std::string& screen) {
  if (auto* sm = screenManager::Instance()) sm->ShowScreenOnly(screen);
}

void MainMenu::ShowMenu(const std::string& name) {
  for (auto& m : m_Menulist) {
    Element* panel = m.m_menuPanel;
    if (!panel || panel->name() != name) continue;
    panel->SetActive(true);
    // The callback keeps the id, not the pointer, because the panel may be gone when the delay
    // ends.
    const Element::Id id = panel->id();
    Delayed::Function(
        [id] {
          if (Element* p = Device::Current().FindById(id)) p->Play("Show");
        },
        0.1f);
  }
}

// The name is not used: each listed panel that is active when its half second is up plays "Hide".
void MainMenu::HideMenu(const std::string&) {
  for (auto& m : m_Menulist) {
    if (!m.m_menuPanel) continue;
    const Element::Id id = m.m_menuPanel->id();
    Delayed::Function(
        [id] {
          if (Element* p = Device::Current().FindById(id); p && p->activeSelf()) p->Play("Hide");
        },
        0.5f);
  }
}

void MainMenu::OnshowSettings() {
  // The flag is flipped before the branch, so the choice rests on the state from before the press.
  const bool wasActive = IsSettingsactive;
  IsSettingsactive = !IsSettingsactive;
  if (wasActive)
    HideMenu("SettingPanel");
  else
    ShowMenu("SettingPanel");
}

void MainMenu::CheckAvatarProfile() {
  GameDataScriptable& data = Data();
  ProfileIndex = data.profile_picindex;
  for (Element* b : m_avatarIconlist) SetMark(b, false);
  // A stored index outside the list leaves no avatar marked; the picture below still comes from
  // the data.
  if (ProfileIndex >= 0 && ProfileIndex < static_cast<int>(m_avatarIconlist.size()))
    SetMark(m_avatarIconlist[static_cast<std::size_t>(ProfileIndex)], true);
  if (m_AvatarImage) m_AvatarImage->SetSprite(data.m_PlayerProfile);
}

void MainMenu::OnsetAvatar(int i) {
  if (i < 0 || i >= static_cast<int>(m_avatarIconlist.size())) return;
  for (Element* b : m_avatarIconlist) SetMark(b, false);
  Element* chosen = m_avatarIconlist[static_cast<std::size_t>(i)];
  SetMark(chosen, true);
  const std::string picture = PictureOf(chosen);
  if (m_AvatarImage) m_AvatarImage->SetSprite(picture);
  GameDataScriptable& data = Data();
  // Picture and index are written together, so the mark and the image agree when
  // CheckAvatarProfile reads them.
  data.m_PlayerProfile = picture;
  data.profile_picindex = i;
  ProfileIndex = i;
}

void MainMenu::DisplayProfileImage(Element* Profile) {
  if (Profile) Profile->SetSprite(Data().m_PlayerProfile);
}

void MainMenu::ClickedOnBuyTicket(int index) {
  if (index < 0 || index > 2) return;
  GameDataScriptable& data = Data();
  // Index 0 to 2 means one to three tickets. At 100 coins a ticket, index 2 costs 300: a balance
  // of 299 shows "NotEnoughCoins", while 300 goes on. The 64-bit product keeps a high ticket price
  // from overflowing.
  const std::int64_t price = static_cast<std::int64_t>(data.m_OneTicketPrice) * (index + 1);
  if (data.m_TotalCoins < price) {
    ShowOnly("NotEnoughCoins");
    return;
  }
  if (auto* audio = AudioManager::instance()) audio->PlayingTicketsPlay(index);
  ShowOnly("TicketDetails_PopUp");
  if (auto* gm = GameManager::instance()) gm->SelectTickets(index);
  if (auto* nm = NetworkManager::Instance()) {
    if (index == 0) nm->OnTicketOneBuyButtonClick();
    if (index == 1) nm->OnTicketTwoBuyButtonClick();
    if (index == 2) nm->OnTicketThreeBuyButtonClick();
  }
}

bool MainMenu::Checkforcoins(int amt) {
  if (amt < Data().m_TotalCoins) return true;
  ShowOnly("NotEnoughCoins");
  return false;
}

void MainMenu::OnCheckCoinsAvailable(bool Isparty) {
  GameDataScriptable& data = Data();
  if (data.m_TotalCoins < data.m_OneTicketPrice) {
    ShowOnly("NotEnoughCoins");
    return;
  }
  // One ticket's price is enough to enter. The party screen opens even when there is no network
  // manager.
  if (auto* nm = NetworkManager::Instance()) {
    if (Isparty)
      nm->OnPartyButtonClicked();
    else
      nm->OnNumGeneratorClicked();
  }
  if (auto* sm = screenManager::Instance()) sm->ShowScreen("PartyScreen");
}

void MainMenu::OnUpdateCoins(int amt) {
  GameDataScriptable& data = Data();
  // A negative balance counts as 0 before the amount is added: -5 with 10 added gives 10, not 5.
  if (data.m_TotalCoins < 0) data.m_TotalCoins = 0;
  data.m_TotalCoins += amt;
  if (auto* gm = GameManager::instance()) {
    const std::string text = std::to_string(data.m_TotalCoins);
    if (gm->m_CurrentCoins_txt) gm->m_CurrentCoins_txt->SetText(text);
    if (gm->m_CurrentCoins_txtTop) gm->m_CurrentCoins_txtTop->SetText(text);
  }
}

}  // namespace quorlani
