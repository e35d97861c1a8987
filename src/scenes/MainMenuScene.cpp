/*
 * Builds the element trees of two scenes, the main menu and the map, and ties their buttons to the
 * controllers that do the work. BuildMainMenu first creates the controllers on one element, then
 * the screens and pop-ups, handing each controller pointers to the labels, fields and panels it
 * drives. From then on control runs through click handlers, which either call a controller or ask
 * the screen manager for a screen by its element name, so those names are part of the wiring. Long
 * text pages are put off through BuiltLater until they are opened or the second frame comes. The
 * row functions are handed over as templates, for lists that are filled while the menu runs.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/Purchases.hpp"
#include "prizes/SelectingGroup.hpp"
#include "profile/FortuneWheelManager.hpp"
#include "profile/GameDataScriptable.hpp"
#include "profile/GameManager.hpp"
#include "profile/SavedGameData.hpp"
#include "profile/StoreManager.hpp"
#include "profile/Timer.hpp"
#include "profile/UserStatics.hpp"
#include "rooms/LobbyManager.hpp"
#include "rooms/NetworkManager.hpp"
#include "rooms/PartyRoom.hpp"
#include "rules/CallSpeed.hpp"
#include "protocol/PrizeKind.hpp"
#include "scenes/Scenes.hpp"
#include "services/FacebookManager.hpp"
#include "services/GameAdManager.hpp"
#include "shell/MainMenu.hpp"
#include "shell/AudioManager.hpp"
#include "shell/GameSettings.hpp"
#include "shell/PlayerChoices.hpp"
#include "shell/UIEventHandlers.hpp"
#include "shell/screenManager.hpp"

namespace quorlani::scenes {

namespace {

// The views are copied into strings for the element. An empty style skips SetStyle altogether, so
// the element keeps whatever style Create gave it.
Element* Make(Element* parent, std::string_view name, ElementKind kind, std::string_view style = "") {
  Element* e = Element::Create(std::string(name), kind, parent);
  if (!style.empty()) e->SetStyle(std::string(style));
  return e;
}

Element* Box(Element* parent, std::string_view name, std::string_view style) {
  return Make(parent, name, ElementKind::Container, style);
}

Element* Field(Element* parent, std::string_view name, std::string_view style = "field") {
  return Make(parent, name, ElementKind::TextField, style);
}

// Returns the same element, so creating, hiding and storing it in a controller's field fit in one
// expression.
Element* Hidden(Element* e) {
  e->SetActive(false);
  return e;
}

// A row of the party player list: the name and the ready button (label, then image).
Element* PlayerRow(Element* parent) {
  // The list entry is added before the ready button because the button's picture is read from the
  // entry's own not-ready sprite. A new row therefore starts as "Not Ready" in both its label and
  // its image.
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
  // This handler only changes what is on view. The button is also handed to the row's RoomList
  // entry below, together with the name and player labels.
  join->AddOnClick([] {
    if (auto* sm = screenManager::Instance()) sm->ShowScreen("CommonUI");
    // JoinScreen, the box for typing a room code, lies inside the CommonUI screen. A player who
    // picked a room from the list has no code to type, so the box is switched off after the screen
    // is shown.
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
  // Not owned. While it is null, Update leaves the label as it is.
  Element* source = nullptr;
  void Update() override {
    // Comparing first means SetText runs only when the text has really changed, not on every
    // frame.
    if (source && source->text() != element()->text()) element()->SetText(source->text());
  }
};

// The quick-play wait as it goes: who is in the room so far and the seconds left before the start.
struct QuickPlayWait : Behaviour {
  // Both labels are handed in after the component is added, so Refresh checks each for null before
  // using it.
  Element* players = nullptr;  // one chip per player
  Element* timeLeft = nullptr;
  // Seconds since the panel was last opened, summed from the frame times. It measures this panel's
  // own wait and is not read from the room.
  float waited = 0;
  // The names as last drawn, joined into one string. Refresh compares against it to decide whether
  // the chips must be rebuilt.
  std::string shownNames;

  // Each opening of the panel starts the countdown over. Calling Refresh here puts the right text
  // up at once instead of one frame later.
  void OnEnable() override {
    waited = 0;
    shownNames.clear();
    Refresh();
  }
  void Update() override {
    waited += device().time().deltaTime();
    Refresh();
  }
  void Refresh() {
    RoomService& rs = RoomService::Current();
    std::vector<std::string> names;
    // Outside a room the list stays empty. In a room, a player without a name is listed by number,
    // so number 2 appears as "Player 2".
    if (rs.InRoom())
      for (const Player* p : rs.PlayerList()) names.push_back(p->name().empty() ? "Player " + std::to_string(p->number()) : p->shownName());
    std::string joined;
    // The line break after each name keeps different lists apart: "ab" and "c" join to "ab\nc\n",
    // while "a" and "bc" join to "a\nbc\n". Without it both would read "abc" and the change would
    // go unnoticed.
    for (const auto& n : names) joined += n + '\n';
    // Chips are rebuilt only when the joined names differ, as this runs every frame. The loop
    // removes child 0 until the count reaches zero, so it relies on Destroy taking the child out
    // of its parent immediately.
    if (players && joined != shownNames) {
      shownNames = joined;
      while (players->childCount() > 0) Element::Destroy(players->GetChild(0));
      for (const auto& n : names) Label(players, "WaitingPlayer", n, "chip");
    }
    // Rounding up keeps the last fraction of a second visible: 3.2 seconds left shows 4 and 0.4
    // shows 1, so 0 is reached only when the wait is over. The lower bound of 0 stops the count
    // from going negative if the panel stays open longer.
    const int left = static_cast<int>(std::ceil(std::max(0.f, GameManager::kQuickPlayWaitSeconds - waited)));
    // This text stands once the time has run out, in a room or not. Before that, a player without
    // a room sees the search text, and a player in a room sees the countdown, with "second" in the
    // singular for 1.
    std::string text = "Starting the game…";
    if (!rs.InRoom() && left > 0)
      text = "Looking for a room…";
    else if (left > 0)
      text = "The game starts in " + std::to_string(left) + (left == 1 ? " second" : " seconds");
    // The text changes about once a second while this runs every frame, so equal text is not set
    // again.
    if (timeLeft && timeLeft->text() != text) timeLeft->SetText(text);
  }
};

// The music's volume as the menu opens; the music switch sets 0 or 0.5 afterwards.
constexpr float kMenuMusicVolume = 0.4f;

// One store button: the pack's icon, name and price, and the purchase button of the purchase
// service; a completed purchase goes to the menu controller. Made hidden: the store shows it.
Element* StoreRow(Element* parent) {
  // The labels and the icon are left blank here. The row only creates the parts and stores them in
  // its StoreItem, which holds everything needed to fill them for a particular pack.
  Element* row = Box(parent, "StoreItem", "list-item row store-item");
  row->SetActive(false);
  auto* item = row->AddComponent<StoreItem>();
  item->m_itemImage = Make(row, "Icon", ElementKind::Image, "store-icon");
  Element* text = Box(row, "Text", "column store-text");
  item->m_itemnameDisplay = Label(text, "Name", "", "store-name");
  item->m_CoinsDisplay = Label(text, "Coins", "", "store-coins");
  item->m_PriceDisplay = Label(text, "Price", "", "caption store-price");
  item->m_Button = Button(row, "BuyButton", "Buy", "small primary");
  auto* purchase = item->m_Button->AddComponent<PurchaseButton>();
  // The callback captures nothing and looks the menu controller up when it runs, since a purchase
  // may complete after this row and the whole menu are gone.
  purchase->onPurchaseComplete = [](const Product& product) {
    auto* gm = GameManager::instance();
    // The balance is read before crediting so that the gain can be worked out as a difference.
    // With 2000 coins before and 7000 after, the pop-up says 5000 were added and 7000 are there
    // now.
    const std::int64_t before = gm ? gm->m_GameDataScriptable->m_TotalCoins : 0;
    GameManager::CreditPurchase(product);  // with the menu gone, the saved profile takes it
    // Without a menu controller there is no balance to compare and no menu to show a pop-up in, so
    // only the credit above takes place.
    if (!gm) return;
    // If the wallet did not grow, this is 0 and the pop-up below is not shown.
    const std::int64_t added = gm->m_GameDataScriptable->m_TotalCoins - before;
    // The player sees the purchase end: what reached the wallet, and the wallet now.
    if (auto* sm = screenManager::Instance(); sm && added > 0)
      sm->ShowResponsePopUp("Purchase complete", CoinsText(added) + " added. You have " +
                                                     CoinsText(gm->m_GameDataScriptable->m_TotalCoins) + " now.");
  };
  item->m_PurchaseButton = purchase;
  return row;
}

// Headings and paragraphs of an information panel.
struct Section {
  // Both members point at text they do not own; the tables below fill them with string literals.
  // An empty heading is allowed and makes FillPage leave the heading label out.
  const char* heading;
  const char* text;
};

// One prize's pattern for the pictures of How to play: its words and the lit cells (row, column)
// of the sample ticket below.
struct PatternPicture {
  // Also used as an index into kPrizeKinds to find the prize's display name.
  PrizeKind kind;
  const char* text;
  std::vector<std::pair<int, int>> lit;
};

// The sample ticket: 3 rows of 9 columns, five numbers a row (0: no number).
constexpr int kSampleTicket[3][9] = {
    {4, 0, 22, 0, 41, 0, 63, 0, 85},
    {0, 12, 0, 35, 47, 58, 0, 76, 0},
    {7, 0, 28, 39, 0, 0, 67, 0, 90},
};

// Skips the blanks, so a row yields its five numbers from left to right. Row 0 gives columns 0, 2,
// 4, 6 and 8, which hold 4, 22, 41, 63 and 85.
std::vector<std::pair<int, int>> RowOf(int r) {
  std::vector<std::pair<int, int>> out;
  for (int c = 0; c < 9; ++c)
    if (kSampleTicket[r][c]) out.push_back({r, c});
  return out;
}

// Both column bounds are included and blanks are skipped. Columns 0 to 2 give five cells, row by
// row: 4 and 22, then 12, then 7 and 28.
std::vector<std::pair<int, int>> ColumnsOf(int first, int last) {
  std::vector<std::pair<int, int>> out;
  for (int r = 0; r < 3; ++r)
    for (int c = first; c <= last; ++c)
      if (kSampleTicket[r][c]) out.push_back({r, c});
  return out;
}

// The order of this list is the order of the pictures on the page. Lines, meals and the full house
// take their cells from kSampleTicket, but the other patterns name theirs by hand, so changing the
// sample ticket means checking those again. For Bamboo, the third number of the rows is 41, 47 and
// 39, at columns 4, 4 and 3.
std::vector<PatternPicture> PatternPictures() {
  std::vector<std::pair<int, int>> all;
  for (int r = 0; r < 3; ++r)
    for (auto cell : RowOf(r)) all.push_back(cell);
  return {
      {PrizeKind::EarlyFive, "Five of your marked numbers have been called.", {{0, 0}, {1, 3}, {1, 4}, {2, 6}, {0, 8}}},
      {PrizeKind::EarlySeven, "Seven of your marked numbers have been called.",
       {{0, 0}, {0, 4}, {1, 3}, {1, 4}, {2, 2}, {2, 6}, {0, 8}}},
      {PrizeKind::Temperature, "The lowest and the highest number of the ticket are both marked.", {{0, 0}, {2, 8}}},
      {PrizeKind::FourCorners, "The first and last numbers of the top row and of the bottom row have been called.",
       {{0, 0}, {0, 8}, {2, 0}, {2, 8}}},
      {PrizeKind::Bamboo, "The middle number of each row, the third of its five, has been called.", {{0, 4}, {1, 4}, {2, 3}}},
      {PrizeKind::ILoveYou,
       "1-4-3, eight called numbers: one from the top row, four from the middle row and three from the bottom row. "
       "The top and middle rows count together up to five (the top row once); more bottom-row numbers make up the rest.",
       {{0, 0}, {1, 1}, {1, 3}, {1, 4}, {1, 5}, {2, 0}, {2, 2}, {2, 3}}},
      {PrizeKind::TopLine, "All five numbers of the top row are called and marked.", RowOf(0)},
      {PrizeKind::MiddleLine, "All five numbers of the middle row are called and marked.", RowOf(1)},
      {PrizeKind::BottomLine, "All five numbers of the bottom row are called and marked.", RowOf(2)},
      {PrizeKind::Breakfast, "Every number of the first three columns (1 to 29) has been called.", ColumnsOf(0, 2)},
      {PrizeKind::Lunch, "Every number of the middle three columns (30 to 59) has been called.", ColumnsOf(3, 5)},
      {PrizeKind::Dinner, "Every number of the last three columns (60 to 90) has been called.", ColumnsOf(6, 8)},
      {PrizeKind::FullHouse, "All 15 numbers are called and marked.", all},
  };
}

// The sample ticket with a pattern's cells lit; a screen reader hears the lit numbers.
void SamplePicture(Element* parent, const PatternPicture& pattern) {
  // The prize's value is used directly as an index, so kPrizeKinds must be kept in the order of
  // the PrizeKind enum. Otherwise pictures would carry another prize's name.
  Element* ticket = Box(parent, "Sample " + std::string(kPrizeKinds[static_cast<std::size_t>(pattern.kind)].name),
                        "sample-ticket");
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 9; ++c) {
      const int n = kSampleTicket[r][c];
      bool lit = false;
      // A plain search through the pattern's cells for each of the 27 positions; the longest list,
      // the full house, has 15 entries.
      for (auto cell : pattern.lit) lit = lit || (cell.first == r && cell.second == c);
      // Blank cells are still created, so that the grid keeps its 27 places. In the Temperature
      // picture, cell 0 0 gets the text "4" and the style "sample-cell lit", while cell 0 1 gets
      // no text and "sample-cell blank".
      Label(ticket, "Cell " + std::to_string(r) + " " + std::to_string(c), n ? std::to_string(n) : "",
            std::string("sample-cell") + (n ? "" : " blank") + (lit ? " lit" : ""));
    }
}

// Fixed content of a closed screen, built when the screen first opens or on the scene's second
// frame, whichever comes first: the first frame builds only what the first screen needs (the
// pages of How to play alone are most of the menu's elements).
struct BuiltLater : Behaviour {
  // Holds the work until it has been done and is empty afterwards, so it also serves as the
  // "already built" mark.
  std::function<void()> build;
  // Runs the work at most once, whoever asks first. The function is moved out and the member set
  // to null before the call, so a second request, even one made during the build, returns at once
  // and the content is not doubled. The explicit null is needed because a moved-from std::function
  // has an unspecified state.
  void Build() {
    if (!build) return;
    auto b = std::move(build);
    build = nullptr;
    b();
  }
  void OnEnable() override { Build(); }
};

// Builds what waits on the scene's second frame.
struct BuildLaterOnSecondFrame : Behaviour {
  // Pointers to components owned by their panels. They are needed only until the second frame and
  // are dropped after use.
  std::vector<BuiltLater*> waiting;
  int frames = 0;
  void Update() override {
    // The first Update makes frames 1 and returns; the second makes it 2 and goes on. Pages the
    // player has opened in the meantime have an empty build and are passed over.
    if (++frames < 2) return;
    for (BuiltLater* b : waiting) b->Build();
    waiting.clear();
    // The work is done once, so the component switches itself off rather than counting on every
    // later frame.
    SetEnabled(false);
  }
};

// The counter i rises for every section, with or without a heading, so Heading3 and Text3 always
// belong to the same section and the names stay unique on the page.
void FillPage(Element* page, const std::vector<Section>& sections, bool withPatterns) {
  int i = 0;
  for (const auto& section : sections) {
    ++i;
    if (section.heading[0]) Label(page, "Heading" + std::to_string(i), section.heading, "subtitle info-heading");
    Label(page, "Text" + std::to_string(i), section.text, "info-text");
    // The pictures hang on this exact heading text. Rewording it in kTutorial without changing it
    // here would drop them from the page with no error. The conversion to std::string makes this a
    // comparison of characters instead of pointer addresses.
    if (!withPatterns || std::string(section.heading) != "The 13 prizes") continue;
    for (const auto& pattern : PatternPictures()) {
      const std::string name(kPrizeKinds[static_cast<std::size_t>(pattern.kind)].name);
      Label(page, "Pattern " + name, name, "pattern-name");
      Label(page, "PatternText " + name, pattern.text, "info-text");
      SamplePicture(page, pattern);
    }
  }
}

// A screen's page of sections (with the patterns' pictures for How to play), filled later.
void Page(Element* panel, const std::vector<Section>& sections, BuildLaterOnSecondFrame* later,
          bool withPatterns = false) {
  // The empty page box is created now, so it keeps its place among the panel's children, ahead of
  // a close button added later, even though its content comes afterwards.
  Element* page = Box(panel, "Page", "column info-page");
  // The component goes on the panel and not on the page, because the panel is the element that is
  // switched on when the screen opens.
  auto* content = panel->AddComponent<BuiltLater>();
  // The sections are captured by reference and read after this function has returned, so the
  // vector must outlive the scene. The tables at namespace scope do; a temporary list passed here
  // would leave a dangling reference.
  content->build = [page, &sections, withPatterns] { FillPage(page, sections, withPatterns); };
  later->waiting.push_back(content);
}

// A close button at the top of a long pop-up, so that no player has to scroll to its end to leave.
void CloseAtTop(Element* popup) {
  // The handler keeps a copy of the name and asks the screen manager to hide that screen, so it
  // holds no pointer to the pop-up.
  const std::string name = popup->name();
  Element* b = Button(popup, "CloseTop", "Close", "icon close-top");
  // The pop-up already has its title by now, and a new child would come after it, so the button is
  // moved to the front.
  b->SetAsFirstSibling();
  b->AddOnClick([name] {
    if (auto* sm = screenManager::Instance()) sm->HideScreen(name);
  });
}

// Sections appear in this order. Their figures are plain text and do not follow the code: a change
// to GameManager::kQuickPlayWaitSeconds, for instance, needs the wait of about 10 seconds reworded
// by hand. The quick-play shares have to add up to the whole pot: 10 + 10 + 3 × 15 + 35 = 100
// percent.
const std::vector<Section> kTutorial = {
    {"The numbers",
     "A game calls the numbers 1 to 90 one at a time, in random order, one every 5 seconds. Each number is spoken, "
     "lit on the board of 90 and added to the strip of recent numbers."},
    {"Your tickets",
     "A ticket has 3 rows and 9 columns and holds 15 numbers, five in each row. The first column holds 1 to 9, the "
     "second 10 to 19, and so on up to 80 to 90 in the last. You play with 1, 2 or 3 tickets; each costs the ticket "
     "price in coins, taken when the game starts."},
    {"Marking",
     "When a number on your ticket is called, tap it to mark it; tap it again to take the mark off. Nothing is marked "
     "for you, so keep an eye on the calls."},
    {"Claiming",
     "When a prize's pattern is complete on a ticket, press Claim beside that ticket and then the prize's button. The "
     "claim is checked at once: a valid claim pays you, the prize closes for every player and everyone sees who won."},
    {"Bogeys",
     "A claim whose pattern is not complete is a bogey: that ticket is out of the game and can no longer mark or "
     "claim, and every player is told. When your last ticket is out you have lost the game, so check before you claim."},
    {"The 13 prizes",
     "Each prize is a pattern on one ticket. The pictures show each pattern on a sample ticket, its numbers lit."},
    {"Marks or calls",
     "Four corners, Bamboo, I love you, Breakfast, Lunch and Dinner look only at the called numbers: you may claim "
     "them without a single mark. The lines and Full house need every number called and marked; Early five and "
     "Early seven count marked numbers that were called; Temperature counts marks only."},
    {"Quick play",
     "Choose 1 to 3 tickets and you are put in an open room; the game starts about 10 seconds later with whoever is "
     "there. Six prizes are played from a pot of 1000 coins for every ticket in the room: Early five 10%, Four corners "
     "10%, each line 15% and Full house 35%."},
    {"Party",
     "Host a private room and share its 8-digit code; friends join by typing it. The host picks which of the 13 "
     "prizes are played and what each pays from a budget of 1000 coins a player, and starts when everyone is ready."},
    {"Call the numbers yourself",
     "A private room like a party in which the host's phone calls the numbers: the host can call the next number at "
     "once or pause the calling."},
    {"Coins",
     "A new game starts with 5000 coins. Tickets cost coins and prizes pay coins. The daily wheel pays 100 to 1000 "
     "coins once every 24 hours, a short video pays 500 coins or a free spin, and the coin store sells coin packs."},
};

// These texts quote captions of the menu, such as How to play, Reconnect and Large numbers, so
// renaming one of those controls calls for the same change here.
const std::vector<Section> kHelp = {
    {"Rules",
     "Open How to play on the main screen, in a room or in the settings for the tickets, marking, the 13 prizes, "
     "bogeys and coins."},
    {"Finding a game",
     "Quick play and the party rooms need a connection. If no game is found, check your connection and try again; "
     "when the connection is lost, the Reconnect button brings it back."},
    {"Coins and purchases",
     "Your coins are kept on this phone. Coins from the store are credited and saved the moment a purchase completes; "
     "a cancelled purchase changes nothing."},
    {"Sound and numbers",
     "The sound effects and music switches in the settings are kept on this phone. In a match, the Sound switch of the "
     "Prizes page turns the caller's voice and the effects off or on. Large numbers draws bigger numbers on the "
     "tickets and the board."},
    {"Facebook",
     "Log in with Facebook to play under your account's name and picture and to invite friends. Logging out of "
     "Facebook keeps your game, name and coins on this phone."},
    {"Privacy", "The privacy policy button in the settings opens the policy in your browser."},
};

const std::vector<Section> kCredits = {
    {"Quorlani", "Tambola with friends: 90 numbers, three tickets, thirteen prizes."},
    {"Made by", "The Quorlani team."},
    {"Sounds", "The caller's voice and the effects are made for the game with espeak-ng, SoX and Opus."},
    {"This build",
     "Advertisements, Facebook login and the coin store run on local stand-ins here: no real advertisements, accounts "
     "or payments are involved."},
};

// Wheel sectors clockwise from the pointer at the top. A turn that ends on the sector angle a
// shows the sector drawn at 360 - a under the pointer.
constexpr int kWheelCoins[12] = {1000, 200, 100, 500, 300, 100, 900, 200, 100, 700, 300, 100};

}  // namespace

// Builds the whole menu in one pass, and the order matters: controllers come before the elements
// that are assigned to them, and the deferred builder before the first Page call. Handlers capture
// controller and element pointers by value, because they run long after this function's locals are
// gone; the helpers that capture by reference are called only during the build.
void BuildMainMenu(Device& device) {
  Element* canvas = Element::Create("MainMenu", ElementKind::Container);
  canvas->SetStyle("scene menu");
  // The saved choice of large numbers is applied to the root before anything is built under it.
  PlayerChoices::StyleRoot(canvas, PlayerChoices::LargeNumbers(device));

  // Controllers first: the profile store reaches the shared game data through the menu controller.
  Element* managers = Element::Create("Managers", ElementKind::Container, canvas);
  // Hidden by style alone and not by SetActive(false): the element stays active, as its components
  // have work to do, such as the Update of BuildLaterOnSecondFrame.
  managers->SetStyle("hidden");
  auto* gm = managers->AddComponent<GameManager>();
  // Must be set before SavedGameData is added, which reaches the game data through this pointer.
  gm->m_GameDataScriptable = &GameDataScriptable::RunAsset();
  // Placed under the device's scene root instead of the menu's canvas, unlike the other
  // controllers.
  Element::Create("UserStatics", ElementKind::Container, &device.sceneRoot())->AddComponent<UserStatics>();
  managers->AddComponent<SavedGameData>();
  // Created without a parent and only when there is no instance yet, so building the menu again
  // does not add a second one.
  if (!GameAdManager::Instance()) Element::Create("GameAdManager")->AddComponent<GameAdManager>();
  auto* nm = managers->AddComponent<NetworkManager>();
  gm->networkmanager = nm;
  auto* lobby = managers->AddComponent<LobbyManager>();
  auto* menu = managers->AddComponent<MainMenu>();
  auto* audio = managers->AddComponent<AudioManager>();
  // Each source sits on an element of its own, so music, button sounds and effects have separate
  // volumes.
  auto source = [&](const std::string& name, float volume) {
    auto* s = Element::Create(name, ElementKind::Container, managers)->AddComponent<AudioSource>();
    s->SetVolume(volume);
    return s;
  };
  audio->m_BGAudioSource = source("Music", kMenuMusicVolume);
  audio->m_ButtonAudioSource = source("ButtonSound", 1);
  audio->m_SFXAudioSource = source("Effects", 1);
  auto* facebook = managers->AddComponent<FacebookManager>();

  // Has to exist before the information panels are made, because each Page call adds its deferred
  // content to this component's list.
  auto* later = managers->AddComponent<BuildLaterOnSecondFrame>();
  auto* screens = managers->AddComponent<screenManager>();
  // After the screen manager: its start picks the first screen, which the wheel then sees.
  auto* wheel = managers->AddComponent<FortuneWheelManager>();
  managers->AddComponent<Timer>();

  // Makes a hidden panel with a title and registers it with the screen manager, under the element
  // name that handlers later pass to ShowScreen and HideScreen. Panels made directly with
  // Hidden(Panel(...)) skip this registration; they are switched through a controller's pointer or
  // the menu list instead, except for the room list, which is registered by hand.
  auto screen = [&](std::string_view name, std::string_view title, std::string_view style = "panel screen") {
    Element* p = Panel(canvas, name, style);
    p->SetActive(false);
    Label(p, "Title", title, "title");
    screens->Screens.push_back(p);
    return p;
  };
  // Copies the pop-up's name for the handler, since the helper's own locals are gone when the
  // button is pressed.
  auto close = [&](Element* popup, std::string_view text = "Close") {
    const std::string name = popup->name();
    Button(popup, "Close", text, "secondary")->AddOnClick([name] {
      if (auto* sm = screenManager::Instance()) sm->HideScreen(name);
    });
  };

  // ---- login
  Element* login = screen("LoginScreen", "Quorlani");
  Button(login, "GuestLoginButton", "Play as guest", "primary wide")->AddOnClick([gm] { gm->OpenLoginPopup(); });
  Button(login, "FacebookLoginButton", "Log in with Facebook", "secondary wide facebook")->AddOnClick([facebook] {
    facebook->Loginwithparams();
  });
  gm->signInWithAppleBtn = Button(login, "SignInWithApple", "Sign in", "secondary wide");
  gm->signInWithAppleBtn->AddOnClick([gm] { gm->OnAppleSignIn(); });
  // Inside the login screen, so that it leaves with it.
  Element* loginPopup = Hidden(Panel(login, "LoginPopup", "panel popup"));
  Label(loginPopup, "Title", "Your name", "title");
  gm->m_GuestName = Field(loginPopup, "GuestName", "field autofocus submit");
  gm->m_LoginMessage = Hidden(Label(loginPopup, "LoginMessage", "", "message"));
  Button(loginPopup, "LoginButton", "Start playing", "primary")->AddOnClick([gm] { gm->LoginButtonClicked(); });
  Button(loginPopup, "CancelLogin", "Back", "secondary")->AddOnClick([gm] { gm->CloseLoginPopup(); });
  gm->m_LoginPopup = loginPopup;

  // ---- the wheel
  Element* spin = screen("Spin Wheel", "Daily wheel");
  // The pointer is a sibling of the circle and not its child, so it stays at the top while the
  // circle turns.
  Element* stage = Box(spin, "WheelStage", "wheel-stage");
  Box(stage, "Pointer", "wheel-pointer");
  Element* circle = Make(stage, "Circle", ElementKind::Image, "wheel");
  for (int i = 0; i < 12; ++i) {
    Element* slice = Label(circle, "Sector" + std::to_string(i), std::to_string(kWheelCoins[i]), "wheel-slice");
    // Twelve sectors of 30 degrees fill the circle, and the negative angle lays them out
    // clockwise. A turn ending at 90 brings up the sector drawn at 360 - 90 = 270, which is the
    // same as -90: sector 3, labelled 500. Changing the number of sectors means changing this step
    // too.
    slice->SetRotationZ(static_cast<float>(-30 * i));
  }
  wheel->Circle = circle;
  wheel->TurnButton = Button(spin, "TurnButton", "Spin", "primary wide");
  wheel->TurnButton->AddOnClick([wheel] { wheel->TurnWheel(); });
  wheel->CoinsAwarded = Hidden(Label(spin, "CoinsAwarded", "", "big-number center"));
  wheel->m_DailyTimer = Label(spin, "DailyTimer", "", "caption center");

  Element* terms = screen("SpinTerms", "Come back later", "panel popup");
  Label(terms, "Message", "The wheel turns once a day. The next free spin is ready when the timer runs out.", "message");
  // The wheel controller holds a single timer label, the one on the wheel screen. This copy
  // follows that label's text, so the notice shows the same countdown without the controller
  // knowing about it.
  Label(terms, "Timer", "", "big-number center")->AddComponent<CopyText>()->source = wheel->m_DailyTimer;
  wheel->rewarededBtn = Button(terms, "SpinVideoButton", "Watch a video for a spin", "primary");
  // The video for a spin goes through the menu controller, not the wheel, just like the video for
  // coins on the main screen.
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
  // The balance has two labels, this one in the top bar and the large one below, and the menu
  // controller holds both. Code that changes the shown balance has to update the two together.
  gm->m_CurrentCoins_txtTop = Label(top, "CoinsTop", "0", "coins");
  Button(top, "SettingsButton", "Settings", "icon ghost")->AddOnClick([menu] { menu->OnshowSettings(); });
  gm->m_CurrentCoins_txt = Label(main, "Coins", "0", "coins big-number center");
  // The network controller is told first, then the ticket choice opens. The Back button of that
  // panel calls OnPlayButtonBackClicked as the counterpart of this step.
  Button(main, "QuickPlayButton", "Quick play", "primary wide")->AddOnClick([nm, menu] {
    nm->OnPlayButtonClicked();
    menu->ShowMenu("TicketMenu");
  });
  // The flag tells the two kinds of private room apart: true for the party, false for the room
  // whose host calls the numbers.
  Button(main, "PartyButton", "Party with friends", "secondary wide")->AddOnClick([menu] { menu->OnCheckCoinsAvailable(true); });
  Button(main, "HostCalledButton", "Call the numbers yourself", "secondary wide")->AddOnClick([menu] {
    menu->OnCheckCoinsAvailable(false);
  });
  Element* extras = Box(main, "Extras", "row");
  Button(extras, "WheelButton", "Daily wheel", "ghost")->AddOnClick([wheel] { wheel->OncheckSpinAvailable(); });
  Button(extras, "CoinVideoButton", "500 coins for a video", "ghost")->AddOnClick([gm] { gm->OnGetCoinRewardBtn(); });
  Button(extras, "StoreButton", "Coin store", "ghost")->AddOnClick([menu] { menu->ShowMenu("StorePanel"); });
  // Starts hidden and is handed to the Facebook controller, which holds the pointer needed to show
  // it.
  facebook->inviteBtn = Hidden(Button(extras, "InviteButton", "Invite friends", "ghost"));
  facebook->inviteBtn->AddOnClick([facebook] { facebook->OnAppRequest(); });
  Button(main, "HowToPlayButton", "How to play", "ghost")->AddOnClick([] {
    if (auto* sm = screenManager::Instance()) sm->ShowScreenOnly("TutorialScreen");
  });

  // Ticket choice for quick play: a sliding menu panel.
  Element* ticketMenu = Hidden(Panel(canvas, "TicketMenu", "panel popup"));
  Label(ticketMenu, "Title", "How many tickets?", "title");
  // The index counts from 0 while the captions count from 1, so "3 tickets" calls
  // ClickedOnBuyTicket(2). The buttons are stored in the same order, which makes the index valid
  // for m_TicketsButtons too. The price label is created empty.
  for (int i = 0; i < 3; ++i) {
    const std::string count = std::to_string(i + 1);
    Element* b = Button(ticketMenu, "Ticket" + count, "", "primary wide ticket-choice");
    Label(b, "Price", "", "caption");
    Label(b, "Count", count + (i == 0 ? " ticket" : " tickets"), "");
    b->AddOnClick([menu, i] { menu->ClickedOnBuyTicket(i); });
    gm->m_TicketsButtons.push_back(b);
  }
  // This panel is not one of the registered screens, so it is switched off directly instead of
  // through HideScreen.
  Button(ticketMenu, "Back", "Back", "secondary")->AddOnClick([nm, ticketMenu] {
    nm->OnPlayButtonBackClicked();
    ticketMenu->SetActive(false);
  });
  // "Tickets" is only the entry's label. The quick-play button opens this panel with
  // ShowMenu("TicketMenu"), the element's name, and the store and avatar panels are opened by
  // element name in the same way.
  menu->m_Menulist.push_back({"Tickets", ticketMenu});

  Element* settings = Hidden(Panel(canvas, "SettingPanel", "panel popup"));
  Label(settings, "Title", "Settings", "title");
  // The switches and buttons that follow get no click handler here, apart from Close; they are
  // handed to this component through its fields.
  auto* gameSettings = settings->AddComponent<GameSettings>();
  Element* switches = Box(settings, "Switches", "row settings-switches");
  gameSettings->m_sfxcontrol = Button(switches, "SfxButton", "Sound effects", "secondary settings-toggle");
  gameSettings->m_musicControl = Button(switches, "MusicButton", "Music", "secondary settings-toggle");
  gameSettings->m_largeNumbers = Make(settings, "LargeNumbers", ElementKind::Switch, "switch");
  gameSettings->m_largeNumbers->SetText("Large numbers");
  Label(settings, "VoiceTitle", "Caller", "caption");
  Element* voices = Box(settings, "CallerVoices", "column caller-voices");
  // The names are in the order of the voice numbers that CallerVoiceFrom takes, and m_voiceChoices
  // keeps that order. If kCallerVoiceCount grows, a name must be added here, because the remaining
  // entries would be null pointers and Make needs a real string.
  const char* voiceNames[kCallerVoiceCount] = {"VoicePlain", "VoiceTraditional", "VoiceHindi"};
  for (int v = 0; v < kCallerVoiceCount; ++v) {
    Element* choice = Make(voices, voiceNames[v], ElementKind::Switch, "switch");
    choice->SetText(CallerVoiceName(CallerVoiceFrom(v)));
    gameSettings->m_voiceChoices.push_back(choice);
  }
  gameSettings->m_creditBtn = Button(settings, "CreditsButton", "Credits", "secondary");
  gameSettings->m_helpsupporturl = Button(settings, "HelpButton", "Help", "secondary");
  gameSettings->m_tutorial = Button(settings, "TutorialButton", "How to play", "secondary");
  gameSettings->m_privacypolicy = Button(settings, "PrivacyButton", "Privacy policy", "secondary");
  gameSettings->m_rateus = Button(settings, "RateUsButton", "Rate the game", "secondary");
  gameSettings->m_logoutbutton = Button(settings, "LogoutButton", "Log out of Facebook", "ghost");
  Label(settings, "LogoutNote", "Logging out of Facebook keeps your game, name and coins on this phone.", "caption center");
  // The same call as the Settings button on the main screen, so OnshowSettings has to work as a
  // toggle between open and closed.
  Button(settings, "Close", "Close", "primary")->AddOnClick([menu] { menu->OnshowSettings(); });
  menu->m_Menulist.push_back({"Settings", settings});

  Element* avatars = Hidden(Panel(canvas, "AvatarPanel", "panel popup"));
  Label(avatars, "Title", "Choose your avatar", "title");
  Element* avatarGrid = Box(avatars, "Avatars", "grid avatar-grid");
  // The position in m_avatarIconlist equals the number in the sprite's name, so the button at
  // index 4 shows "avatar-4". The mark is made first and hidden, the picture second; code that
  // reaches them by child position depends on that order.
  for (int i = 0; i < 6; ++i) {
    Element* b = Button(avatarGrid, "Avatar" + std::to_string(i), "", "icon avatar-choice");
    Hidden(Make(b, "Mark", ElementKind::Image, "avatar-mark"));
    Make(b, "Picture", ElementKind::Image, "avatar")->SetSprite("avatar-" + std::to_string(i));
    menu->m_avatarIconlist.push_back(b);
  }
  Button(avatars, "Close", "Done", "primary")->AddOnClick([avatars] { avatars->SetActive(false); });
  menu->m_Menulist.push_back({"Avatars", avatars});
  // CheckAvatarProfile runs before the panel is shown, so what it changes is already in place when
  // the panel appears.
  avatarButton->AddOnClick([menu] {
    menu->CheckAvatarProfile();
    menu->ShowMenu("AvatarPanel");
  });

  Element* store = Hidden(Panel(canvas, "StorePanel", "panel popup"));
  Label(store, "Title", "Coin store", "title");
  Label(store, "Message", "Coin packs for the tickets. The coins reach your wallet as soon as the purchase completes.",
        "caption center");
  auto* storeManager = store->AddComponent<StoreManager>();
  storeManager->m_StoreItems = StoreManager::ShippedItems();
  storeManager->m_listparent = Box(store, "StoreList", "list store-list");
  // The template is a function and not an element: each call with a parent makes a fresh, hidden
  // row, so no sample row has to be kept in the list.
  storeManager->m_template = StoreRow;
  Button(store, "Close", "Close", "primary")->AddOnClick([store] { store->SetActive(false); });
  menu->m_Menulist.push_back({"Store", store});

  // ---- gift and the other pop-ups
  Element* gift = screen("GiftPanel", "Your gift", "panel popup");
  // Two controllers share this panel: the wheel holds the amount label, while the menu controller
  // holds the panel and the coin picture and handles the claim.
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
  // Both the ticket choice and this pop-up are closed before the choice is confirmed, so neither
  // is left over whatever ConfirmTicket shows next. They need separate calls, as only the pop-up
  // is a registered screen.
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
  // Sits on the panel itself, so each time the panel is switched on, OnEnable restarts the
  // countdown. The message set on the next line is replaced by the first Refresh.
  auto* wait = gm->Loading->AddComponent<QuickPlayWait>();
  wait->timeLeft = Label(gm->Loading, "Message", "The game starts in a few seconds.", "message");
  Label(gm->Loading, "PlayersTitle", "Players here", "caption center");
  wait->players = Box(gm->Loading, "WaitingPlayers", "row wrap center waiting-players");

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
  // Starts hidden, but the label still has to exist because GameInfo holds a pointer to it.
  info->m_ticketnumber = Hidden(Label(online, "Tickets", "", ""));
  Label(online, "OnlineText", "players online", "muted");
  Button(party, "HostButton", "Host a room", "primary wide")->AddOnClick([nm] { nm->OnHostButtonClicked(); });
  // The room screen is opened first, since the code box that belongs to joining is a part of it
  // and could not be seen while that screen is closed.
  Button(party, "JoinButton", "Join with a code", "secondary wide")->AddOnClick([nm] {
    if (auto* sm = screenManager::Instance()) sm->ShowScreen("CommonUI");
    nm->OnJoinButtonClicked();
  });
  Button(party, "RoomListButton", "Open rooms", "ghost wide")->AddOnClick([lobby] {
    lobby->OnRoomListButtonClicked();
    if (auto* sm = screenManager::Instance()) sm->ShowScreenOnly("RoomListPanel");
  });
  Button(party, "BackButton", "Back", "ghost")->AddOnClick([nm] { nm->LeaveToMainScreen(); });

  // The lobby's room browser.
  Element* roomList = Hidden(Panel(canvas, "RoomListPanel", "panel popup"));
  // This panel is made without the screen helper, so it is registered by hand; the Open rooms and
  // Back buttons address it by name through the screen manager.
  screens->Screens.push_back(roomList);
  Label(roomList, "Title", "Open rooms", "title");
  lobby->m_RoomListContentPaternt = Box(roomList, "RoomListContent", "list");
  lobby->RoomListEntryPrefab = RoomRow;
  lobby->m_HostPanel = Box(roomList, "HostPanel", "row");
  lobby->m_RoomNameInputField = Field(lobby->m_HostPanel, "RoomName");
  // The lobby call returns no result here, so success is read from its effects: the service is
  // connected and ready, and the message about the room name is not showing. Only then does the
  // room screen open, with the code box switched off because the host has no code to type. The
  // message label is assigned further down, which works because the handler reads it when clicked.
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
  // The panel and its content are one and the same element, so player rows are direct children of
  // the panel, and clearing the content empties the panel.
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
  // Hosting and joining share this one screen. Both boxes start hidden, and the network controller
  // holds pointers to each so that the fitting one can be shown.
  nm->HostScreen = Hidden(Box(room, "HostScreen", "card column"));
  Label(nm->HostScreen, "CodeTitle", "Room code", "caption");
  // Called an input field, but it is a label: the host reads and shares the code and cannot edit
  // it.
  nm->m_secretkeyInputField = Label(nm->HostScreen, "RoomCode", "", "big-number center room-code");
  Button(nm->HostScreen, "ShareButton", "Share the code", "secondary")->AddOnClick([nm] { nm->OnShareBtnClick(); });

  nm->JoinScreen = Hidden(Box(room, "JoinScreen", "card column"));
  Label(nm->JoinScreen, "JoinTitle", "Type the room code", "caption");
  nm->RoomNameInput = Field(nm->JoinScreen, "RoomCodeInput", "field code numeric autofocus submit");
  nm->m_JoinMessage = Hidden(Label(nm->JoinScreen, "JoinMessage", "", "message"));
  Button(nm->JoinScreen, "JoinRoomButton", "Join", "primary")->AddOnClick([nm] { nm->KVDOnJoinButtonClicked(); });

  nm->m_TicketNote = Label(room, "TicketNote", "", "caption center");
  // The host-called room's calling speed: the host chooses, everyone reads it.
  auto* speed = room->AddComponent<CallSpeed>();
  speed->m_Box = Hidden(Box(room, "CallSpeed", "card column call-speed"));
  speed->m_Label = Label(speed->m_Box, "CallSpeedText", "", "caption center");
  speed->m_HostChoices = Box(speed->m_Box, "CallSpeedChoices", "column call-speed-choices");
  // One switch for each entry of kChoices, stored in the same order, so a position in m_Choices is
  // also the position of its seconds.
  for (int seconds : CallSpeed::kChoices) {
    Element* choice = Make(speed->m_HostChoices, "Speed" + std::to_string(seconds), ElementKind::Switch, "switch");
    choice->SetText(CallSpeed::StepText(seconds));
    speed->m_Choices.push_back(choice);
  }
  gm->adminMsgTextObj = Hidden(Label(room, "AdminMessage", "Waiting for the host to start the game", "caption center"));
  nm->PlayerListContent = Box(room, "PlayerList", "list");
  // The same row function as the lobby's list, so a change to PlayerRow shows in both places.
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
  // One row per prize, in table order, so m_Prizes[i] belongs to the prize with enum value i.
  // Three texts of the table go to different uses: amountCall names the row, prizeTableLabel is
  // what the player reads, and name is kept in the entry. Each amount starts at 0.
  for (std::size_t i = 0; i < kPrizeKinds.size(); ++i) {
    const auto& kind = kPrizeKinds[i];
    Element* row = Box(editor->ToggleParent, std::string(kind.amountCall), "list-item row prize-row");
    Element* toggle = Make(row, "Toggle", ElementKind::Switch, "switch");
    toggle->SetText(std::string(kind.prizeTableLabel));
    toggle->SetTag("PrizeToggle");
    Element* amount = Field(row, "Amount", "field amount numeric");
    editor->m_Prizes.push_back(SelectionPrize{std::string(kind.name), 0, amount, toggle});
  }
  // Works only after the loop above has filled m_Prizes, and only while kPrizeKinds follows the
  // enum's order. The named fields below are second pointers to the same switches, so changing one
  // through either route changes both.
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
  // Starting goes through the rules editor and not straight to the network controller, so the
  // chosen prizes are handled before anything else.
  nm->StartGameButton->AddOnClick([editor] { editor->SettingRules(); });
  nm->AddBotButton = Hidden(Button(room, "AddBotButton", "Add a bot", "ghost"));
  nm->AddBotButton->AddOnClick([nm] { nm->OnAddBotClicked(); });
  Button(room, "RoomHowToPlay", "How to play", "ghost")->AddOnClick([] {
    if (auto* sm = screenManager::Instance()) sm->ShowScreenOnly("TutorialScreen");
  });
  // The same call as Back on the party screen, so both ways out end on the main screen by one
  // path.
  Button(room, "LeaveButton", "Leave the room", "ghost")->AddOnClick([nm] { nm->LeaveToMainScreen(); });

  Element* noRules = screen("NoRulesSelected", "Choose at least one prize", "panel popup");
  Label(noRules, "Message", "Switch on the prizes to play for and give each an amount.", "message");
  close(noRules, "OK");

  Element* credits = screen("CreditsPanel", "Credits", "panel popup info-panel");
  Page(credits, kCredits, later);
  Element* version = Label(credits, "Version", "", "caption center");
  // Filled when the panel first opens.
  credits->AddComponent<UIEventHandlers>()->actions.push_back([version, gm] { version->SetText("Version " + gm->m_gameVersion); });
  close(credits);
  Element* help = screen("HelpSupport", "Help", "panel popup info-panel");
  Page(help, kHelp, later);
  close(help);
  Element* tutorial = screen("TutorialScreen", "How to play", "panel popup info-panel");
  // Called after the screen has its title and before the page is added; the button moves itself to
  // the front either way. The usual close button still follows at the end.
  CloseAtTop(tutorial);
  Page(tutorial, kTutorial, later, true);
  close(tutorial);
  // One pop-up serves all short messages, such as the one after a purchase. The screen manager
  // gets its title and message labels and overwrites them, so the title is empty here.
  Element* response = screen("PopUpResponse", "", "panel popup");
  // Finds the label that the screen helper created, so the name "Title" used there must stay the
  // same.
  screens->Title_text = response->FindChild("Title");
  screens->Msg_Text = Label(response, "Message", "");
  close(response, "OK");

  nm->m_DisconnectPanel = Hidden(Panel(canvas, "DisconnectPanel", "panel popup"));
  Label(nm->m_DisconnectPanel, "Title", "Connection lost", "title");
  Label(nm->m_DisconnectPanel, "Message", "The game lost its connection to the rooms.", "message");
  Button(nm->m_DisconnectPanel, "ReconnectButton", "Reconnect", "primary")->AddOnClick([nm] { nm->ReconnectButtonPressed(); });
  // Only hides the notice and does not reconnect; that is left to the button above.
  Button(nm->m_DisconnectPanel, "Close", "Close", "secondary")->AddOnClick([nm] { nm->m_DisconnectPanel->SetActive(false); });
}

// A scene with one panel and no controllers. Without a screen manager to go through, the button
// and the back key both load the main menu directly, and they look the device up when pressed
// instead of keeping a reference to the parameter.
void BuildMapscene(Device&) {
  Element* canvas = Element::Create("Mapscene", ElementKind::Container);
  canvas->SetStyle("scene map");
  Element* p = Panel(canvas, "Map", "panel screen");
  Label(p, "Title", "Map", "title");
  Label(p, "Message", "More places to play are on their way.", "message");
  Button(p, "BackButton", "Back to the menu", "primary")->AddOnClick([] { Device::Current().scenes().LoadScene("MainMenu"); });
  OnBackKey(p, [] { Device::Current().scenes().LoadScene("MainMenu"); });
}

}  // namespace quorlani::scenes
