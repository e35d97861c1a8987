/*
 * Builds a match on a test device without joining a room, and gives tests short ways to its parts.
 * The constructor sets the options, loads the scene and runs a frame; the accessors then look
 * objects up afresh from the scene's controller, so they follow its present state.
 */
#pragma once
// The "Game" scene on one device that is in no room: the local side of a match.
#include <string>
#include <vector>

#include "prizes/CoinManager.hpp"
#include "profile/GameDataScriptable.hpp"
#include "rooms/RoomService.hpp"
#include "rules/GameStateManager.hpp"
#include "rules/GameplayUIcontroller.hpp"
#include "rules/RandomNumber.hpp"
#include "rules/Ticket.hpp"
#include "rules/TicketGenerator.hpp"
#include "rules/TicketOverview.hpp"
#include "scenes/Scenes.hpp"
#include "shell/screenManager.hpp"
#include "support/TestDevice.hpp"

namespace quorlani::rulestest {

struct OfflineMatch : testkit::TestDevice {
  explicit OfflineMatch(int tickets = 0, bool party = false, std::string scene = "Game") {
    // The options are set before the scene loads, so its objects find them in place. The party
    // flag is written even when false, so an earlier value does not carry over.
    GameDataScriptable::RunAsset().m_isParty = party;
    // Zero leaves the property unset rather than storing a zero.
    if (tickets) RoomService::Of(device()).SetLocalProperty("NumberOfTickets", tickets);
    RegisterScenes(device());
    device().scenes().LoadScene(scene);
    Frame();
  }
  // Needs a loaded scene that holds the controller; board and the ticket accessors depend on it
  // too.
  GameplayUIcontroller& gui() { return *GameplayUIcontroller::Instance(); }
  TicketOverview& board() { return *gui().m_TicketParent->GetComponent<TicketOverview>(); }
  std::vector<Ticket*> tickets() { return gui().m_TicketParent->GetComponentsInChildren<Ticket>(); }
  // The index is not checked, so it must be below the number of tickets present.
  Ticket& ticket(int i = 0) { return *tickets()[static_cast<std::size_t>(i)]; }
  headless::RecordingAudio& audio() { return headless().audio(); }
  bool Shown(const std::string& screen) { return screenManager::Instance()->IsShown(screen); }

  // The cells of a ticket that hold a number, in row-major order.
  static std::vector<Element*> NumberCells(Ticket& t) {
    // Blank cells are skipped, so an index into the result counts numbers, not grid positions.
    std::vector<Element*> out;
    for (Element* c : t.ttg->button)
      if (!c->text().empty()) out.push_back(c);
    return out;
  }
  // Gives null when the ticket has no button of that name.
  static Element* ClaimButton(Ticket& t, const std::string& name) {
    for (Element* b : t.m_Winbuttons)
      if (b->name() == name) return b;
    return nullptr;
  }
  static std::vector<std::string> ShownClaimButtons(Ticket& t) {
    // Names come in the order of m_Winbuttons, which a comparison with a fixed list must follow.
    std::vector<std::string> out;
    for (Element* b : t.m_Winbuttons)
      if (b->activeSelf()) out.push_back(b->name());
    return out;
  }
};

}  // namespace quorlani::rulestest
