// The match scenes: "Game" (quick play and party) and "Kelvado" (host-called numbers).
#include <array>

#include "prizes/CoinManager.hpp"
#include "prizes/MatchResults.hpp"
#include "prizes/Score.hpp"
#include "rooms/RoomService.hpp"
#include "rules/GameStateManager.hpp"
#include "rules/GameplayAudioManager.hpp"
#include "rules/GameplayUIcontroller.hpp"
#include "rules/CallSpeed.hpp"
#include "rules/FairDraw.hpp"
#include "rules/Reactions.hpp"
#include "rules/KVDManager.hpp"
#include "rules/RandomNumber.hpp"
#include "rules/Ticket.hpp"
#include "rules/TicketGenerator.hpp"
#include "rules/TicketOverview.hpp"
#include "rules/WinningCells.hpp"
#include "protocol/RoomProtocol.hpp"
#include "scenes/MatchTemplates.hpp"
#include "scenes/Scenes.hpp"
#include "shell/PlayerChoices.hpp"
#include "shell/screenManager.hpp"

namespace quorlani::scenes {

namespace {

Element* Box(Element* parent, const std::string& name, const std::string& style) {
  Element* e = Element::Create(name, ElementKind::Container, parent);
  e->SetStyle(style);
  return e;
}

// The exit pop-up's title, each time it opens: the end of the game, or a player on the way out.
struct ExitTitle : Behaviour {
  Element* title = nullptr;
  void OnEnable() override {
    auto* state = GameStateManager::Instance();
    const bool over = state && state->Gamestates == GamestatesEnum::Gameover;
    if (title) title->SetText(over ? "All 90 numbers are called" : "Leave the match?");
  }
};

AudioSource* Player(Element* parent, const std::string& name) {
  return Element::Create(name, ElementKind::Container, parent)->AddComponent<AudioSource>();
}

// Tells screen readers each call as it comes: a live region holding the latest number.
struct CallAnnouncer : Behaviour {
  RandomNumber* numbers = nullptr;
  std::size_t told = 0;
  void Update() override {
    if (!numbers || numbers->m_RandomNumbers.size() == told) return;
    told = numbers->m_RandomNumbers.size();
    element()->SetText(told ? "Number " + std::to_string(numbers->m_RandomNumbers.back()) : std::string());
  }
};

// The words of the latest call: its traditional call or its Hindi word; nothing with the plain
// caller. One line under the current number, which stays above the tickets and the board alike.
struct CallWords : Behaviour {
  RandomNumber* numbers = nullptr;
  CallerVoice voice = CallerVoice::Plain;
  std::vector<Element*> captions;
  std::size_t told = 0;
  void Start() override {
    for (Element* c : captions) c->SetActive(false);
  }
  void Update() override {
    if (!numbers || numbers->m_RandomNumbers.size() == told) return;
    told = numbers->m_RandomNumbers.size();
    const std::string words = told ? CallCaption(voice, numbers->m_RandomNumbers.back()) : std::string();
    for (Element* c : captions) {
      c->SetText(words);
      c->SetActive(!words.empty());
    }
  }
};

// Shows what each call means on screen: the ticket cells of a called number carry "called" (a
// mark on a number not called yet looks different), and the board lights the latest call.
struct CallMarks : Behaviour {
  RandomNumber* numbers = nullptr;
  Element* tickets = nullptr;
  Element* board = nullptr;
  Element* latest = nullptr;
  std::size_t seen = 0;
  void Update() override {
    if (!numbers || numbers->m_RandomNumbers.size() == seen) return;
    const auto& list = numbers->m_RandomNumbers;
    for (; seen < list.size(); ++seen) MarkCells(list[seen]);
    if (!board) return;
    if (latest) latest->SetStyle("cell");
    latest = board->GetChild(list.back() - 1);
    if (latest) latest->SetStyle("cell last");
  }
  void MarkCells(int number) const {
    if (!tickets) return;
    const std::string text = std::to_string(number);
    for (Ticket* t : tickets->GetComponentsInChildren<Ticket>())
      if (t->ttg)
        for (Element* cell : t->ttg->button)
          if (cell->text() == text && cell->styleClass() == "cell") cell->SetStyle("cell called");
  }
};

// The winner's moment, on every device: what the prize pays under the winner panel's message, the
// winning ticket with the pattern's cells lit (sent by the winner's device), and the prize list
// marks each won prize with its winner.
struct WinnerMoment : ServiceCallbacks {
  TicketOverview* board = nullptr;
  CoinManager* coins = nullptr;
  Element* amount = nullptr;
  Element* message = nullptr;
  Element* ticket = nullptr;  // 27 cells, shown once the winner's ticket has come
  std::string shown;
  std::array<bool, kPrizeKindCount> told{};

  WinnerMoment() {
    ShareAs(std::string(protocol::kMatchScreen));
    RemoteMethod(std::string(protocol::kWinningTicket), &WinnerMoment::WinningTicket);
  }

  void Update() override {
    if (!board) return;
    // A bogey or the end of a match uses the same panel: no amount and no ticket under it.
    if (message && message->text() != shown) {
      shown = message->text();
      if (shown.find("\nWins by\n") == std::string::npos && shown.find("\nalready won by\n") == std::string::npos) {
        if (amount) amount->SetText("");
        if (ticket) ticket->SetActive(false);
      }
    }
    for (const PrizeKindInfo& k : kPrizeKinds) {
      const std::size_t i = prizeIndex(k.kind);
      if (told[i] || !board->IsWon(k.kind)) continue;
      told[i] = true;
      const int paid = coins ? RoundHalfEven(coins->AmountFor(k.kind)) : 0;
      if (amount) amount->SetText(paid > 0 ? std::to_string(paid) + " coins" : std::string());
      if (ticket) ticket->SetActive(false);
      MarkRow(k, board->WinnerOf(k.kind));
      if (board->WinnerOf(k.kind) == LocalName()) ShareTicket(k.kind);
    }
  }

  std::string LocalName() {
    RoomService& rs = RoomService::Of(device());
    return rs.LocalPlayer().name().empty() ? rs.playerName() : rs.LocalPlayer().name();
  }

  // The local ticket that holds the prize goes to every device (this one included).
  void ShareTicket(PrizeKind kind) {
    if (!board->TicketOverviewParent) return;
    for (Ticket* t : board->TicketOverviewParent->GetComponentsInChildren<Ticket>()) {
      if (t->out() || !t->Holds(kind)) continue;
      const std::string text =
          EncodeWinningTicket(kind, t->grid(), WinningCells(kind, t->grid(), t->called(), t->m_TicketNumbers));
      if (!CallAll(protocol::kWinningTicket, text)) Show(text);
      return;
    }
  }

  // Shown only from the prize's winner, while it is the latest prize won.
  void WinningTicket(const std::string& text) {
    PrizeKind kind{};
    std::vector<std::int32_t> grid;
    CellMask lit{};
    const auto* sender = service().callSender();
    if (!board || !ParseWinningTicket(text, kind, grid, lit) || !board->IsWon(kind) || !sender ||
        sender->name() != board->WinnerOf(kind))
      return;
    Show(text);
  }

  void Show(const std::string& text) {
    PrizeKind kind{};
    std::vector<std::int32_t> grid;
    CellMask lit{};
    if (!ticket || !ParseWinningTicket(text, kind, grid, lit)) return;
    for (std::size_t i = 0; i < 27; ++i) {
      Element* cell = ticket->GetChild(i);
      if (!cell) continue;
      cell->SetText(grid[i] ? std::to_string(grid[i]) : std::string());
      cell->SetStyle(std::string("sample-cell") + (grid[i] ? "" : " blank") + (lit[i] ? " lit" : ""));
    }
    ticket->SetActive(true);
  }

  void MarkRow(const PrizeKindInfo& k, const std::string& winner) const {
    if (!coins || !coins->m_Detailspage) return;
    for (Element* row : coins->m_Detailspage->children()) {
      if (row->name() != k.quickPlayLabel && row->name() != k.prizeTableLabel) continue;
      if (row->styleClass().find(" won") == std::string::npos) row->SetStyle(row->styleClass() + " won");
      Label(row, "Winner", "Won by " + RoomService::Of(device()).ShownNameOf(winner), "prize-winner");
    }
  }
};

// The effects switch of a match: the caller's voice, the prize calls and the effects together.
void SetMatchEffects(GameplayAudioManager* audio, bool on) {
  for (AudioSource* s : {audio->m_numberAudiosrc, audio->sfx, audio->m_Voice_src})
    if (s) s->SetVolume(on ? 1.f : 0.f);
}

Element* Switch(Element* parent, const std::string& name, const std::string& text, bool on) {
  Element* s = Element::Create(name, ElementKind::Switch, parent);
  s->SetStyle("switch");
  s->SetText(text);
  s->SetIsOnWithoutNotify(on);
  return s;
}

void BuildMatch(Device& device, const std::string& sceneName, bool hostCalled) {
  Element* canvas = Element::Create(sceneName, ElementKind::Container);
  canvas->SetStyle(hostCalled ? "scene match host-called" : "scene match");
  PlayerChoices::StyleRoot(canvas, PlayerChoices::LargeNumbers(device));

  // Controllers first, so that every later component finds them when it wakes.
  Element* managers = Box(canvas, "Managers", "hidden");
  managers->AddComponent<GameStateManager>();
  auto* audio = managers->AddComponent<GameplayAudioManager>();
  audio->UseBuiltClips(PlayerChoices::Voice(device));
  audio->m_numberAudiosrc = Player(managers, "NumberVoice");
  audio->sfx = Player(managers, "Effects");
  audio->m_Voice_src = Player(managers, "PrizeVoice");
  SetMatchEffects(audio, PlayerChoices::EffectsOn(device));
  auto* gui = managers->AddComponent<GameplayUIcontroller>();
  auto* cm = managers->AddComponent<CoinManager>();
  cm->m_win = PrizeRowTemplate();
  auto* rn = managers->AddComponent<RandomNumber>();
  rn->NumberImageEntity = StripEntryTemplate();
  auto* fair = managers->AddComponent<FairDraw>();
  auto* screens = managers->AddComponent<screenManager>();
  screens->IsGamePlay = true;

  // Top bar: who, what they hold, what is still open.
  Element* top = Box(canvas, "TopBar", "match-top");
  Element* me = Box(top, "Me", "match-me");
  gui->m_usericon = Element::Create("PlayerIcon", ElementKind::Image, me);
  gui->m_usericon->SetStyle("avatar");
  gui->m_username = Label(me, "PlayerName", "", "match-name");
  gui->m_usercoins = Label(me, "PlayerCoins", "0", "match-coins");
  Element* counts = Box(top, "Counts", "match-counts");
  gui->m_TotalNumberofplayer = Label(counts, "PlayerCount", "0Players", "match-count");
  gui->m_TicketNumberText = Label(counts, "TicketCount", "0 Tickets", "match-count");
  gui->m_ClaimTickets = Label(counts, "ClaimCount", "0 prizes left", "match-count");
  Element* actions = Box(top, "Actions", "match-actions");
  Button(actions, "DetailButton", "Prizes", "small")->AddOnClick([gui] { gui->OnShowDetail(); });
  // Leaving loses the tickets: the button asks first, with the exit pop-up.
  Button(actions, "LeaveButton", "Leave", "small danger")->AddOnClick([] {
    if (auto* s = screenManager::Instance()) s->ShowScreenOnly("ExitGamePopup");
  });

  // The strip of recent numbers, newest first.
  rn->NumberImageParent = Box(canvas, "RecentNumbers", "recent recent-strip");
  Label(canvas, "CallAnnouncer", "", "live sr-only")->AddComponent<CallAnnouncer>()->numbers = rn;
  auto* words = managers->AddComponent<CallWords>();
  words->numbers = rn;
  words->voice = PlayerChoices::Voice(device);
  words->captions.push_back(Label(canvas, "CallWords", "", "caption center call-words"));
  // The check's verdict once the seed is shown (the commitment itself is in the details).
  fair->m_Verdicts.push_back(Label(canvas, "DrawVerdict", "", "caption center fair-draw"));

  // The table: every player's name, with its reactions over it.
  auto* reactions = managers->AddComponent<Reactions>();
  reactions->m_Shown = PlayerChoices::ReactionsShown(device);
  reactions->m_Seats = Box(canvas, "Seats", "seats");

  // Host-called mode: the host's controls, spawned into this row.
  if (hostCalled) {
    Element* controls = Box(canvas, "HostControls", "host-controls");
    // On the canvas, not the row: a guest hides the row and must still hear a host switch.
    canvas->AddComponent<KVDManager>()->m_Parent = controls;
    auto* speed = canvas->AddComponent<CallSpeed>();
    speed->m_InMatch = true;
    speed->m_Step = Button(controls, "SpeedButton", "", "small call-speed-step");
    speed->m_Label = Label(canvas, "CallSpeedText", "", "caption center call-speed");
    RoomService& rs = RoomService::Of(device);
    rs.RegisterTemplate("NextButton", NextButtonTemplate());
    rs.RegisterTemplate("PauseButton", PauseButtonTemplate());
  }

  // The panel that slides between the tickets and the board of 90.
  Element* main = Box(canvas, "MainGamePanel", "main-panel");
  gui->m_MainGamePanel = main;
  Element* ticketsPage = Box(main, "TicketsPage", "page tickets-page");
  Element* viewport = Box(ticketsPage, "TicketViewport", "ticket-viewport");
  Element* area = Box(viewport, "TicketArea", "ticket-area");
  // The area's anchor sits 684 px above its top; it rests there with any number of tickets.
  area->SetLocalPosition({0, -684, 0});
  gui->m_TicketParent = area;
  Element* boardPage = Box(main, "BoardPage", "page board-page");
  Label(boardPage, "BoardTitle", "Numbers called", "board-title");
  gui->m_sidenumberspanel = Box(boardPage, "Board", "board");
  BuildBoard90(gui->m_sidenumberspanel);

  Element* bottom = Box(canvas, "BottomBar", "match-bottom");
  Button(bottom, "UpButton", "Up", "small")->AddOnClick([gui] { gui->UpClick(); });
  gui->m_ShowNumber_btn = Button(bottom, "ShowNumbers", "Tickets / Board", "primary");
  gui->m_ShowNumber_btn->AddOnClick([gui] { gui->AllNumber(); });
  Button(bottom, "DownButton", "Down", "small")->AddOnClick([gui] { gui->DownClick(); });
  // The six reactions open over the bottom bar and close once one is sent.
  Element* reactionBar = Box(canvas, "ReactionBar", "reaction-bar");
  reactionBar->SetActive(false);
  Button(bottom, "ReactButton", "\xF0\x9F\x99\x82", "small react-opener")->AddOnClick([reactionBar] {
    reactionBar->SetActive(!reactionBar->activeSelf());
  });
  for (std::size_t i = 0; i < protocol::kReactionEmoji.size(); ++i) {
    Element* b = Button(reactionBar, "React " + std::to_string(i), std::string(protocol::kReactionEmoji[i]), "reaction");
    b->AddOnClick([reactionBar] { reactionBar->SetActive(false); });
    reactions->m_Buttons.push_back(b);
  }

  // The details page: players, tickets and the prize list.
  Element* details = Panel(canvas, "DetailsPage", "panel popup details-page");
  details->SetActive(false);
  gui->m_detailpage = details;
  Label(details, "Title", "This match", "title");
  gui->m_DetailsTotalNumberPlayer = Label(details, "DetailsPlayerCount", "0Players", "details-count");
  gui->m_TicketNumberText2 = Label(details, "DetailsTicketCount", "0 Tickets", "details-count");
  cm->m_Detailspage = Box(details, "Prizes", "prize-list");
  fair->m_Sealed = Label(details, "DrawSeal", "", "caption draw-seal");
  // The player's choices, reachable without leaving the match; kept for the next ones.
  Element* choices = Box(details, "Choices", "column match-choices");
  Switch(choices, "MatchSound", "Sound", PlayerChoices::EffectsOn(device))->AddOnValueChanged([audio](bool on) {
    PlayerChoices::SetEffectsOn(Device::Current(), on);
    SetMatchEffects(audio, on);
  });
  Switch(choices, "MatchReactions", "Show reactions", PlayerChoices::ReactionsShown(device))
      ->AddOnValueChanged([reactions](bool on) {
        PlayerChoices::SetReactionsShown(Device::Current(), on);
        reactions->m_Shown = on;
      });
  Switch(choices, "MatchLargeNumbers", "Large numbers", PlayerChoices::LargeNumbers(device))
      ->AddOnValueChanged([canvas](bool on) {
        PlayerChoices::SetLargeNumbers(Device::Current(), on);
        PlayerChoices::StyleRoot(canvas, on);
      });
  Button(details, "CloseDetails", "Close", "primary")->AddOnClick([gui] { gui->OncloseDetail(); });

  if (hostCalled) {
    Element* mode = Panel(canvas, "Details", "panel popup mode-details");
    Label(mode, "Title", "Host calls the numbers", "title");
    Label(mode, "Text", "The host can call the next number at once or pause the calling.", "");
    Button(mode, "CloseButton", "Got it", "primary")->AddOnClick([rn] { rn->CloseButton(); });
    rn->Details = mode;
  }

  // Notices.
  Element* disconnect = Panel(canvas, "DisconnectPanel", "panel popup");
  disconnect->SetActive(false);
  gui->m_Disconnectpanel = disconnect;
  Label(disconnect, "Title", "Connection lost", "title");
  Button(disconnect, "ReconnectButton", "Reconnect", "primary")->AddOnClick([gui] { gui->ReconnectButtonPressed(); });

  Element* claimDetails = Panel(canvas, "ClaimDetails", "panel popup claim-details");
  claimDetails->SetActive(false);
  gui->m_detailsclaims = claimDetails;
  gui->m_playername = Label(claimDetails, "PlayerName", "", "title");
  gui->m_PlayerCoins = Label(claimDetails, "PlayerCoins", "", "");
  gui->m_playerClaims = Label(claimDetails, "PlayerClaims", "", "");
  gui->m_allclaims = Label(claimDetails, "AllClaims", "", "all-claims");
  Button(claimDetails, "CloseClaimDetails", "Close", "primary")->AddOnClick([gui] { gui->OnHideClaimDetails(); });

  // The managed screens.
  auto screen = [&](const std::string& name, const std::string& style) {
    Element* p = Panel(canvas, name, style);
    p->SetActive(false);
    screens->Screens.push_back(p);
    return p;
  };
  Element* winner = screen("WinnerPanel", "panel popup winner-panel");
  gui->m_message = Label(winner, "Message", "", "winner-message");
  Element* winAmount = Label(winner, "WinAmount", "", "winner-amount");
  Element* winTicket = Box(winner, "WinningTicket", "sample-ticket winning-ticket");
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 9; ++c)
      Label(winTicket, "Cell " + std::to_string(r) + " " + std::to_string(c), "", "sample-cell blank");
  winTicket->SetActive(false);

  Element* lose = screen("LosePanel", "panel popup lose-panel");
  Label(lose, "Title", "All your tickets are out", "title");
  Button(lose, "Watch", "Keep watching", "")->AddOnClick([] {
    if (auto* s = screenManager::Instance()) s->HideScreen("LosePanel");
  });
  Button(lose, "Leave", "Leave", "primary")->AddOnClick([gui] { gui->OnLeaveButtonClicked(); });

  // The results: the players ranked, each prize with its winner, and the roads on from here.
  Element* board = screen("ScoreBoard", "panel screen score-board");
  Label(board, "Title", "Results", "title");
  Element* headline = Label(board, "Headline", "", "result-headline");
  fair->m_Verdicts.push_back(Label(board, "DrawVerdict", "", "caption center fair-draw"));
  auto* score = board->AddComponent<Score>();
  score->ScoreBoard = board;
  score->ScoreboardEntity = ScoreRowTemplate();
  score->Parent = Box(board, "Rows", "score-rows");
  Element* leftTitle = Label(board, "LeftTitle", "Left during the match", "subtitle result-section-title");
  leftTitle->SetActive(false);
  Element* leftRows = Box(board, "LeftRows", "score-rows left-rows");
  Label(board, "RankRule", "Ranked by coins won, then by prizes won; players level on both share a place.",
        "caption center result-rule");
  Label(board, "PrizesTitle", "Prizes", "subtitle result-section-title");
  Element* prizeList = Box(board, "ResultPrizes", "result-prizes");
  Element* roads = Box(board, "ResultActions", "result-actions");
  auto* results = managers->AddComponent<MatchResults>();
  results->score = score;
  results->coins = cm;
  results->leftList = leftRows;
  results->leftTitle = leftTitle;
  results->prizeList = prizeList;
  results->headline = headline;
  Button(roads, "PlayAgain", "Play again", "primary")->AddOnClick([results] { results->PlayAgain(); });
  Button(roads, "ShareResult", "Share", "")->AddOnClick([results] { results->Share(); });
  Button(roads, "Refresh", "Refresh", "small")->AddOnClick([score] {
    score->clearlist();
    score->OnScoreButtonClick();
  });
  // The match is over: the seat goes with the player.
  Button(roads, "Leave", "Back to menu", "")->AddOnClick([gui] { gui->OnLeaveButtonClicked(false); });

  Element* exit = screen("ExitGamePopup", "panel popup exit-popup");
  Element* exitTitle = Label(exit, "Title", "All 90 numbers are called", "title");
  fair->m_Verdicts.push_back(Label(exit, "DrawVerdict", "", "caption center fair-draw"));
  // During a match the seat is held a while for a player who comes back; after it, it goes.
  Button(exit, "Leave", "Back to menu", "primary")->AddOnClick([gui] {
    auto* state = GameStateManager::Instance();
    auto* screens = screenManager::Instance();
    const bool over = (state && state->Gamestates == GamestatesEnum::Gameover) || (screens && screens->IsShown("ScoreBoard"));
    gui->OnLeaveButtonClicked(!over);
  });
  Button(exit, "Stay", "Stay", "")->AddOnClick([] {
    if (auto* s = screenManager::Instance()) s->HideScreen("ExitGamePopup");
  });

  // The party scoreboard, shown at game over in a party: the players, and their results.
  Element* party = Panel(canvas, "PartyScoreBoard", "panel popup party-board");
  party->SetActive(false);
  cm->m_scoreboard = party;
  Label(party, "Title", "Party players", "title");
  fair->m_Verdicts.push_back(Label(party, "DrawVerdict", "", "caption center fair-draw"));
  Element* names = Box(party, "Names", "score-rows");
  names->AddComponent<ScoreBoard>()->ScoreboardEntity = ScoreRowTemplate();
  Button(party, "Results", "Results", "primary")->AddOnClick([score, party] {
    party->SetActive(false);
    score->clearlist();
    score->OnScoreButtonClick();
  });

  // The back key asks before it leaves, with the pop-up of the game's end.
  auto* exitTitling = exit->AddComponent<ExitTitle>();
  exitTitling->title = exitTitle;
  OnBackKey(managers, [] {
    if (auto* s = screenManager::Instance()) s->ShowScreenOnly("ExitGamePopup");
  });

  // The claim board last: it deals the tickets as it wakes, when everything above exists.
  auto* marks = managers->AddComponent<CallMarks>();
  marks->numbers = rn;
  marks->tickets = area;
  marks->board = gui->m_sidenumberspanel;
  auto* board90 = area->AddComponent<TicketOverview>();
  board90->TicketOverviewEntity = TicketTemplate();
  board90->TicketOverviewParent = area;
  auto* moment = managers->AddComponent<WinnerMoment>();
  moment->board = board90;
  moment->coins = cm;
  moment->amount = winAmount;
  moment->message = gui->m_message;
  moment->ticket = winTicket;
  results->board = board90;
}

}  // namespace

void BuildGame(Device& device) { BuildMatch(device, "Game", false); }
void BuildKelvado(Device& device) { BuildMatch(device, "Kelvado", true); }

}  // namespace quorlani::scenes
