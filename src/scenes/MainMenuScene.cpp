#include "prizes/SelectingGroup.hpp"
#include "profile/FortuneWheelManager.hpp"
#include "profile/GameDataScriptable.hpp"
#include "profile/GameManager.hpp"
#include "profile/SavedGameData.hpp"
#include "profile/Timer.hpp"
#include "profile/UserStatics.hpp"
#include "rooms/LobbyManager.hpp"
#include "rooms/NetworkManager.hpp"
#include "rooms/PartyRoom.hpp"
#include "rules/PrizeKind.hpp"
#include "scenes/Scenes.hpp"
#include "services/GameAdManager.hpp"
#include "shell/MainMenu.hpp"
#include "shell/MenuSounds.hpp"
#include "shell/screenManager.hpp"

namespace quorlani::scenes {

namespace {

Element* Make(Element* parent, const std::string& name, ElementKind kind, const std::string& style = "") {
  Element* e = Element::Create(name, kind, parent);
  if (!style.empty()) e->SetStyle(style);
  return e;
}

Element* Box(Element* parent, const std::string& name, const std::string& style) {
  return Make(parent, name, ElementKind::Container, style);
}

Element* Field(Element* parent, const std::string& name, const std::string& style = "field") {
  return Make(parent, name, ElementKind::TextField, style);
}

Element* Hidden(Element* e) {
  e->SetActive(false);
  return e;
}

// A row of the party player list: the name and the ready button (label, then image).
Element* PlayerRow(Element* parent) {
  Element* row = Box(parent, "PlayerRow", "list-item row");
  auto* entry = row->AddComponent<PartyPlayerListEntity>();
  entry->PlayerNameText = Label(row, "PlayerName", "", "");
  Element* ready = Button(row, "ReadyButton", "", "ready-button small");
  Label(ready, "Text", "Not Ready", "");
  Make(ready, "Image", ElementKind::Image, "ready-mark")->SetSprite(entry->m_notreadysprite);
  entry->PlayerReadyButton = ready;
  return row;
}

// A row of the lobby's room list; pressing its join button enters the room screen.
Element* RoomRow(Element* parent) {
  Element* row = Box(parent, "RoomRow", "list-item row");
  Element* name = Label(row, "RoomName", "", "");
  Element* players = Label(row, "RoomPlayers", "", "muted");
  Element* join = Button(row, "RoomJoinButton", "Join", "small primary");
  join->AddOnClick([] {
    if (auto* sm = screenManager::Instance()) sm->ShowScreen("CommonUI");
    if (auto* nm = NetworkManager::Instance(); nm && nm->JoinScreen) nm->JoinScreen->SetActive(false);
  });
  auto* entry = row->AddComponent<RoomList>();
  entry->RoomNameText = name;
  entry->RoomPlayersText = players;
  entry->JoinRoomButton = join;
  return row;
}

// Shows another label's text (the countdown on the wait notice).
struct CopyText : Behaviour {
  Element* source = nullptr;
  void Update() override {
    if (source && source->text() != element()->text()) element()->SetText(source->text());
  }
};

// Wheel sectors clockwise from the pointer at the top. A turn that ends on the sector angle a
// shows the sector drawn at 360 - a under the pointer.
constexpr int kWheelCoins[12] = {1000, 200, 100, 500, 300, 100, 900, 200, 100, 700, 300, 100};

}  // namespace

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
  auto* nm = managers->AddComponent<NetworkManager>();
  gm->networkmanager = nm;
  auto* lobby = managers->AddComponent<LobbyManager>();
  auto* menu = managers->AddComponent<MainMenu>();
  managers->AddComponent<MenuEffectsSource>();

  auto* screens = managers->AddComponent<screenManager>();
  // After the screen manager: its start picks the first screen, which the wheel then sees.
  auto* wheel = managers->AddComponent<FortuneWheelManager>();
  managers->AddComponent<Timer>();

  auto screen = [&](const std::string& name, const std::string& title, const std::string& style = "panel screen") {
    Element* p = Panel(canvas, name, style);
    p->SetActive(false);
    Label(p, "Title", title, "title");
    screens->Screens.push_back(p);
    return p;
  };
  auto close = [&](Element* popup, const std::string& text = "Close") {
    const std::string name = popup->name();
    Button(popup, "Close", text, "secondary")->AddOnClick([name] {
      if (auto* sm = screenManager::Instance()) sm->HideScreen(name);
    });
  };

  // ---- login
  Element* login = screen("LoginScreen", "Quorlani");
  Button(login, "GuestLoginButton", "Play as guest", "primary wide")->AddOnClick([gm] { gm->OpenLoginPopup(); });
  gm->signInWithAppleBtn = Button(login, "SignInWithApple", "Sign in", "secondary wide");
  gm->signInWithAppleBtn->AddOnClick([gm] { gm->OnAppleSignIn(); });
  // Inside the login screen, so that it leaves with it.
  Element* loginPopup = Hidden(Panel(login, "LoginPopup", "panel popup"));
  Label(loginPopup, "Title", "Your name", "title");
  gm->m_GuestName = Field(loginPopup, "GuestName");
  gm->m_LoginMessage = Hidden(Label(loginPopup, "LoginMessage", "", "message"));
  Button(loginPopup, "LoginButton", "Start playing", "primary")->AddOnClick([gm] { gm->LoginButtonClicked(); });
  Button(loginPopup, "CancelLogin", "Back", "secondary")->AddOnClick([gm] { gm->CloseLoginPopup(); });
  gm->m_LoginPopup = loginPopup;

  // ---- the wheel
  Element* spin = screen("Spin Wheel", "Daily wheel");
  Element* stage = Box(spin, "WheelStage", "wheel-stage");
  Box(stage, "Pointer", "wheel-pointer");
  Element* circle = Make(stage, "Circle", ElementKind::Image, "wheel");
  for (int i = 0; i < 12; ++i) {
    Element* slice = Label(circle, "Sector" + std::to_string(i), std::to_string(kWheelCoins[i]), "wheel-slice");
    slice->SetRotationZ(static_cast<float>(-30 * i));
  }
  wheel->Circle = circle;
  wheel->TurnButton = Button(spin, "TurnButton", "Spin", "primary wide");
  wheel->TurnButton->AddOnClick([wheel] { wheel->TurnWheel(); });
  wheel->CoinsAwarded = Hidden(Label(spin, "CoinsAwarded", "", "big-number center"));
  wheel->m_DailyTimer = Label(spin, "DailyTimer", "", "caption center");

  Element* terms = screen("SpinTerms", "Come back later", "panel popup");
  Label(terms, "Message", "The wheel turns once a day. The next free spin is ready when the timer runs out.", "message");
  Label(terms, "Timer", "", "big-number center")->AddComponent<CopyText>()->source = wheel->m_DailyTimer;
  wheel->rewarededBtn = Button(terms, "SpinVideoButton", "Watch a video for a spin", "primary");
  wheel->rewarededBtn->AddOnClick([gm] { gm->OnGetSpinRewardBtn(); });
  close(terms, "OK");

  // ---- main screen
  Element* main = screen("Main_Screen", "Quorlani");
  Element* top = Box(main, "TopBar", "bar row");
  // The avatar button shows the chosen avatar itself.
  Element* avatarButton = Button(top, "AvatarButton", "Avatar", "icon avatar");
  avatarButton->SetSprite(gm->m_GameDataScriptable->m_PlayerProfile);
  menu->m_AvatarImage = avatarButton;
  gm->m_GuestNameText = Label(top, "PlayerName", "", "subtitle");
  gm->m_CurrentCoins_txtTop = Label(top, "CoinsTop", "0", "coins");
  Button(top, "SettingsButton", "Settings", "icon ghost")->AddOnClick([menu] { menu->OnshowSettings(); });
  gm->m_CurrentCoins_txt = Label(main, "Coins", "0", "coins big-number center");
  Button(main, "QuickPlayButton", "Quick play", "primary wide")->AddOnClick([nm, menu] {
    nm->OnPlayButtonClicked();
    menu->ShowMenu("TicketMenu");
  });
  Button(main, "PartyButton", "Party with friends", "secondary wide")->AddOnClick([menu] { menu->OnCheckCoinsAvailable(true); });
  Button(main, "HostCalledButton", "Call the numbers yourself", "secondary wide")->AddOnClick([menu] {
    menu->OnCheckCoinsAvailable(false);
  });
  Element* extras = Box(main, "Extras", "row");
  Button(extras, "WheelButton", "Daily wheel", "ghost")->AddOnClick([wheel] { wheel->OncheckSpinAvailable(); });
  Button(extras, "CoinVideoButton", "500 coins for a video", "ghost")->AddOnClick([gm] { gm->OnGetCoinRewardBtn(); });

  // Ticket choice for quick play: a sliding menu panel.
  Element* ticketMenu = Hidden(Panel(canvas, "TicketMenu", "panel popup"));
  Label(ticketMenu, "Title", "How many tickets?", "title");
  for (int i = 0; i < 3; ++i) {
    const std::string count = std::to_string(i + 1);
    Element* b = Button(ticketMenu, "Ticket" + count, "", "primary wide ticket-choice");
    Label(b, "Price", "", "caption");
    Label(b, "Count", count + (i == 0 ? " ticket" : " tickets"), "");
    b->AddOnClick([menu, i] { menu->ClickedOnBuyTicket(i); });
    gm->m_TicketsButtons.push_back(b);
  }
  Button(ticketMenu, "Back", "Back", "secondary")->AddOnClick([nm, ticketMenu] {
    nm->OnPlayButtonBackClicked();
    ticketMenu->SetActive(false);
  });
  menu->m_Menulist.push_back({"Tickets", ticketMenu});

  Element* settings = Hidden(Panel(canvas, "SettingPanel", "panel popup"));
  Label(settings, "Title", "Settings", "title");
  for (auto [name, text, target] : {std::tuple{"CreditsButton", "Credits", "CreditsPanel"},
                                    std::tuple{"HelpButton", "Help", "HelpSupport"},
                                    std::tuple{"TutorialButton", "How to play", "TutorialScreen"}}) {
    const std::string screenName = target;
    Button(settings, name, text, "secondary")->AddOnClick([screenName] {
      if (auto* sm = screenManager::Instance()) sm->ShowScreenOnly(screenName);
    });
  }
  Button(settings, "Close", "Close", "primary")->AddOnClick([menu] { menu->OnshowSettings(); });
  menu->m_Menulist.push_back({"Settings", settings});

  Element* avatars = Hidden(Panel(canvas, "AvatarPanel", "panel popup"));
  Label(avatars, "Title", "Choose your avatar", "title");
  Element* avatarGrid = Box(avatars, "Avatars", "grid avatar-grid");
  for (int i = 0; i < 6; ++i) {
    Element* b = Button(avatarGrid, "Avatar" + std::to_string(i), "", "icon avatar-choice");
    Hidden(Make(b, "Mark", ElementKind::Image, "avatar-mark"));
    Make(b, "Picture", ElementKind::Image, "avatar")->SetSprite("avatar-" + std::to_string(i));
    menu->m_avatarIconlist.push_back(b);
  }
  Button(avatars, "Close", "Done", "primary")->AddOnClick([avatars] { avatars->SetActive(false); });
  menu->m_Menulist.push_back({"Avatars", avatars});
  avatarButton->AddOnClick([menu] {
    menu->CheckAvatarProfile();
    menu->ShowMenu("AvatarPanel");
  });

  // ---- gift and the other pop-ups
  Element* gift = screen("GiftPanel", "Your gift", "panel popup");
  wheel->m_coinRewardPanel = Label(gift, "GiftAmount", "0", "big-number center coins");
  gm->m_CoinsCollectAnim = Hidden(Make(gift, "CoinsCollect", ElementKind::Image, "coin-burst"));
  Button(gift, "ClaimButton", "Claim", "primary")->AddOnClick([gm] { gm->ClaimNow(); });
  gm->m_GiftPanel = gift;

  Element* exitPopup = screen("ExitGamePopup", "Leave the game?", "panel popup");
  Button(exitPopup, "QuitButton", "Leave", "danger")->AddOnClick([gm] { gm->QuitApplication(); });
  close(exitPopup, "Stay");

  Element* noCoins = screen("NotEnoughCoins", "Not enough coins", "panel popup");
  Label(noCoins, "Message", "You need more coins for that. Spin the daily wheel or watch a video for 500 coins.", "message");
  close(noCoins, "OK");

  Element* details = screen("TicketDetails_PopUp", "Your tickets", "panel popup");
  gm->m_NoOfTickets = Label(details, "NoOfTickets", "", "subtitle");
  gm->m_TotalCost = Label(details, "TotalCost", "", "");
  gm->m_TickeCost = Label(details, "TicketCost", "", "muted");
  Label(details, "Note", "The coins are taken when the game starts.", "caption");
  Button(details, "ConfirmButton", "Play", "primary")->AddOnClick([gm, ticketMenu] {
    ticketMenu->SetActive(false);
    if (auto* sm = screenManager::Instance()) sm->HideScreen("TicketDetails_PopUp");
    gm->ConfirmTicket();
  });
  close(details, "Back");

  gm->Loading = Hidden(Panel(canvas, "Loading", "panel popup"));
  Label(gm->Loading, "Title", "Finding players", "title");
  gm->LoadingSlider = Make(gm->Loading, "LoadingSlider", ElementKind::ProgressBar, "");
  gm->LoadingSlider->SetRange(0, 15);
  Label(gm->Loading, "Message", "The game starts in a few seconds.", "message");

  gm->m_NoRoomPanel = Hidden(Panel(canvas, "NoRoomPanel", "panel popup"));
  Label(gm->m_NoRoomPanel, "Title", "No game found", "title");
  Label(gm->m_NoRoomPanel, "Message", "We could not open a room for you. Check your connection and try again.", "message");
  Button(gm->m_NoRoomPanel, "BackButton", "Back to the menu", "primary")->AddOnClick([gm] { gm->OnNoRoomBackClicked(); });

  // ---- party screen: host, join or browse
  Element* party = screen("PartyScreen", "Play with friends");
  nm->PartyScreen = party;
  Label(party, "Message", "Open a room and share its code, or join a friend's room with theirs.", "message");
  Element* online = Box(party, "Online", "row center caption");
  auto* info = online->AddComponent<GameInfo>();
  info->PlayerNumber = Label(online, "PlayersOnline", "", "chip");
  info->m_ticketnumber = Hidden(Label(online, "Tickets", "", ""));
  Label(online, "OnlineText", "players online", "muted");
  Button(party, "HostButton", "Host a room", "primary wide")->AddOnClick([nm] { nm->OnHostButtonClicked(); });
  Button(party, "JoinButton", "Join with a code", "secondary wide")->AddOnClick([nm] {
    if (auto* sm = screenManager::Instance()) sm->ShowScreen("CommonUI");
    nm->OnJoinButtonClicked();
  });
  Button(party, "RoomListButton", "Open rooms", "ghost wide")->AddOnClick([lobby] {
    lobby->OnRoomListButtonClicked();
    if (auto* sm = screenManager::Instance()) sm->ShowScreenOnly("RoomListPanel");
  });
  Button(party, "BackButton", "Back", "ghost")->AddOnClick([nm] {
    nm->OnPartyButtonBackClicked();
    nm->OnNumGeneratorbackClicked();
    if (auto* sm = screenManager::Instance()) sm->ShowScreen("Main_Screen");
  });

  // The lobby's room browser.
  Element* roomList = Hidden(Panel(canvas, "RoomListPanel", "panel popup"));
  screens->Screens.push_back(roomList);
  Label(roomList, "Title", "Open rooms", "title");
  lobby->m_RoomListContentPaternt = Box(roomList, "RoomListContent", "list");
  lobby->RoomListEntryPrefab = RoomRow;
  lobby->m_HostPanel = Box(roomList, "HostPanel", "row");
  lobby->m_RoomNameInputField = Field(lobby->m_HostPanel, "RoomName");
  Button(lobby->m_HostPanel, "CreateButton", "Create", "small primary")->AddOnClick([lobby, nm] {
    lobby->OnGeneratingTheRoomButtonClick();
    if (RoomService::Current().IsConnectedAndReady() && !lobby->m_RoomNameMessage->activeSelf()) {
      if (auto* sm = screenManager::Instance()) sm->ShowScreen("CommonUI");
      if (nm->JoinScreen) nm->JoinScreen->SetActive(false);
    }
  });
  lobby->m_RoomNameMessage = Hidden(Label(roomList, "RoomNameMessage", "", "message"));
  lobby->m_JoinPanel = Hidden(Box(roomList, "JoinPanel", "hidden"));
  lobby->m_InsideRoomPanel = Hidden(Box(roomList, "InsideRoomPanel", "list"));
  lobby->m_InsideRoomPanelContent = lobby->m_InsideRoomPanel;
  lobby->PlayerListEntryPrefab = PlayerRow;
  lobby->m_StartGameButton = Hidden(Button(roomList, "LobbyStartButton", "Start", "primary"));
  lobby->m_StartGameButton->AddOnClick([lobby] { lobby->StartGameButtonClick(); });
  lobby->WaitingPanel = Hidden(Box(roomList, "WaitingPanel", "column"));
  lobby->WaitingTimeSlider = Make(lobby->WaitingPanel, "WaitingTimeSlider", ElementKind::ProgressBar, "");
  lobby->WaitingTimeSlider->SetRange(0, 10);
  Button(roomList, "Close", "Back", "secondary")->AddOnClick([lobby] {
    lobby->OnBackButtonClicked();
    if (auto* sm = screenManager::Instance()) sm->HideScreen("RoomListPanel");
  });

  // ---- the room: host code, join by code, players, prizes, start
  Element* room = screen("CommonUI", "Room");
  nm->HostScreen = Hidden(Box(room, "HostScreen", "card column"));
  Label(nm->HostScreen, "CodeTitle", "Room code", "caption");
  nm->m_secretkeyInputField = Label(nm->HostScreen, "RoomCode", "", "big-number center room-code");
  Button(nm->HostScreen, "ShareButton", "Share the code", "secondary")->AddOnClick([nm] { nm->OnShareBtnClick(); });

  nm->JoinScreen = Hidden(Box(room, "JoinScreen", "card column"));
  Label(nm->JoinScreen, "JoinTitle", "Type the room code", "caption");
  nm->RoomNameInput = Field(nm->JoinScreen, "RoomCodeInput", "field code");
  nm->m_JoinMessage = Hidden(Label(nm->JoinScreen, "JoinMessage", "", "message"));
  Button(nm->JoinScreen, "JoinRoomButton", "Join", "primary")->AddOnClick([nm] { nm->KVDOnJoinButtonClicked(); });

  gm->adminMsgTextObj = Hidden(Label(room, "AdminMessage", "Waiting for the host to start the game", "caption center"));
  nm->PlayerListContent = Box(room, "PlayerList", "list");
  nm->PlayerListEntryPrefab = PlayerRow;

  Element* rules = Box(room, "RulesEditor", "card column rules-editor");
  auto* editor = rules->AddComponent<SelectingGroup>();
  nm->m_selectionGroup = editor;
  Element* summary = Box(rules, "Summary", "row");
  editor->input_m_totalplayer = Label(summary, "TotalPlayers", "0", "chip");
  editor->input_m_totalamount = Label(summary, "TotalAmount", "0", "chip");
  editor->input_m_remaingamount = Label(summary, "RemainingAmount", "0", "chip");
  editor->defaultValueToggle = Make(rules, "EqualSplit", ElementKind::Switch, "switch");
  editor->defaultValueToggle->SetText("Split equally");
  editor->ToggleParent = Box(rules, "Prizes", "list");
  for (std::size_t i = 0; i < kPrizeKinds.size(); ++i) {
    const auto& kind = kPrizeKinds[i];
    Element* row = Box(editor->ToggleParent, std::string(kind.amountCall), "list-item row prize-row");
    Element* toggle = Make(row, "Toggle", ElementKind::Switch, "switch");
    toggle->SetText(std::string(kind.prizeTableLabel));
    toggle->SetTag("PrizeToggle");
    Element* amount = Field(row, "Amount", "field amount");
    editor->m_Prizes.push_back(SelectionPrize{std::string(kind.name), 0, amount, toggle});
  }
  auto toggleOf = [&](PrizeKind k) { return editor->m_Prizes[static_cast<std::size_t>(k)].m_toggle; };
  editor->EarlyFive = toggleOf(PrizeKind::EarlyFive);
  editor->TopLine = toggleOf(PrizeKind::TopLine);
  editor->MiddleLine = toggleOf(PrizeKind::MiddleLine);
  editor->BottomLine = toggleOf(PrizeKind::BottomLine);
  editor->FullHouse = toggleOf(PrizeKind::FullHouse);
  editor->FourCorners = toggleOf(PrizeKind::FourCorners);
  editor->EarlySeven = toggleOf(PrizeKind::EarlySeven);
  editor->Bamboo = toggleOf(PrizeKind::Bamboo);
  editor->Breakfast = toggleOf(PrizeKind::Breakfast);
  editor->Lunch = toggleOf(PrizeKind::Lunch);
  editor->Dinner = toggleOf(PrizeKind::Dinner);
  editor->ILoveYou = toggleOf(PrizeKind::ILoveYou);
  editor->Temperature = toggleOf(PrizeKind::Temperature);
  editor->m_AmountMessage = Hidden(Label(rules, "AmountMessage", "", "message"));
  nm->m_lockpanel = Hidden(Label(rules, "LockPanel", "You call the numbers: every player plays the standard prizes.", "message lock"));

  nm->StartGameButton = Hidden(Button(room, "StartGameButton", "Start the game", "primary wide"));
  nm->StartGameButton->AddOnClick([editor] { editor->SettingRules(); });
  Button(room, "LeaveButton", "Leave the room", "ghost")->AddOnClick([nm] {
    const bool party = nm->m_Party;
    nm->OnLeaveGameButtonClicked();
    if (!party) nm->OnNumGeneratorbackClicked();
    if (auto* sm = screenManager::Instance()) sm->ShowScreen("Main_Screen");
  });

  Element* noRules = screen("NoRulesSelected", "Choose at least one prize", "panel popup");
  Label(noRules, "Message", "Switch on the prizes to play for and give each an amount.", "message");
  close(noRules, "OK");

  screen("CreditsPanel", "Credits", "panel popup");
  screen("HelpSupport", "Help", "panel popup");
  screen("TutorialScreen", "How to play", "panel popup");
  for (const char* name : {"CreditsPanel", "HelpSupport", "TutorialScreen"}) close(screens->ScreenNamed(name));
  Element* response = screen("PopUpResponse", "", "panel popup");
  screens->Title_text = response->FindChild("Title");
  screens->Msg_Text = Label(response, "Message", "");
  close(response, "OK");

  nm->m_DisconnectPanel = Hidden(Panel(canvas, "DisconnectPanel", "panel popup"));
  Label(nm->m_DisconnectPanel, "Title", "Connection lost", "title");
  Label(nm->m_DisconnectPanel, "Message", "The game lost its connection to the rooms.", "message");
  Button(nm->m_DisconnectPanel, "ReconnectButton", "Reconnect", "primary")->AddOnClick([nm] { nm->ReconnectButtonPressed(); });
  Button(nm->m_DisconnectPanel, "Close", "Close", "secondary")->AddOnClick([nm] { nm->m_DisconnectPanel->SetActive(false); });
}

void BuildMapscene(Device&) {
  Element* canvas = Element::Create("Mapscene", ElementKind::Container);
  canvas->SetStyle("scene map");
  Element* p = Panel(canvas, "Map", "panel screen");
  Label(p, "Title", "Map", "title");
  Label(p, "Message", "More places to play are on their way.", "message");
  Button(p, "BackButton", "Back to the menu", "primary")->AddOnClick([] { Device::Current().scenes().LoadScene("MainMenu"); });
}

}  // namespace quorlani::scenes
