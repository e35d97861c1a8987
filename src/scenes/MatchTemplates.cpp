/*
 * Builds the element trees for the pieces of a match screen. Apart from the board builder, which
 * fills its parent at once, the functions return a lambda that creates nothing until it is called
 * with a parent, and then hands back the root of the new subtree. Components are attached while
 * the tree is built and given pointers to the elements they work on. Click handlers capture those
 * component pointers raw, so a component has to live as long as the buttons that call it.
 */
#include "scenes/MatchTemplates.hpp"

#include <string>

#include "prizes/Score.hpp"
#include "protocol/PrizeKind.hpp"
#include "rules/KVDManager.hpp"
#include "rules/Ticket.hpp"
#include "rules/TicketGenerator.hpp"
#include "scenes/Scenes.hpp"

namespace quorlani::scenes {

Template TicketTemplate() {
  return [](Element* parent) {
    Element* root = Element::Create("Ticket", ElementKind::Container, parent);
    root->SetStyle("ticket-card");
    Element* grid = Element::Create("Grid", ElementKind::Container, root);
    grid->SetStyle("ticket");

    auto* gen = grid->AddComponent<TicketGenerator>();
    gen->m_minrange = kTicketColumnMin;
    gen->m_maxrange = kTicketColumnMax;
    // Must come before the loops, which index this list by column; without the nine entries the
    // first access would be out of bounds.
    gen->m_Coloums.resize(9);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 9; ++c) {
        Element* cell = Button(grid, "Cell " + std::to_string(r) + " " + std::to_string(c), "", "cell");
        Element* mark = Element::Create("Mark", ElementKind::Image, cell);
        mark->SetStyle("mark");
        // Marks start hidden, so a fresh ticket shows none.
        mark->SetActive(false);
        cell->AddComponent<ButtonPressed>();
        // Cells go in row by row, so the flat list holds cell (r, c) at index r * 9 + c: row 1,
        // column 4 is 13. The column groups receive the same cells top to bottom, so the index
        // within a group is the row.
        gen->button.push_back(cell);
        gen->m_Coloums[static_cast<std::size_t>(c)].ButtonGroup.push_back(cell);
      }
    }

    auto* ticket = root->AddComponent<Ticket>();
    ticket->ttg = gen;
    Element* opener = Button(root, "ClaimOpener", "Ticket\n1\nClaim", "claim-opener");
    opener->AddOnClick([ticket] { ticket->OnClaimTicketClick(); });
    ticket->m_Ticketnumber = opener;

    Element* bogey = Label(root, "Boggie", "Bogey! This ticket is out", "bogey-notice");
    bogey->SetActive(false);
    ticket->m_TicketBoggie_msg = bogey;

    Element* panel = Panel(root, "ClaimPanel", "claim-panel");
    panel->SetTag("ClaimTicket");
    ticket->m_ClaimTicketPanel = panel;
    Element* buttons = Element::Create("ClaimButtons", ElementKind::Container, panel);
    buttons->SetStyle("claim-buttons");
    // The loop order fixes both the layout of the buttons and their positions in m_Winbuttons, so
    // the two follow kindsInAmountOrder().
    for (PrizeKind kind : kindsInAmountOrder()) {
      const PrizeKindInfo& k = info(kind);
      Element* b = Button(buttons, std::string(k.claimButton), std::string(k.announcementText), "claim-button");
      // The kind is captured by value because the loop variable is gone by the time of a click.
      b->AddOnClick([ticket, kind] { ticket->Claim(kind); });
      ticket->m_Winbuttons.push_back(b);
    }
    Button(panel, "Back", "Back", "claim-back")->AddOnClick([ticket] { ticket->Back(); });
    return root;
  };
}

Template StripEntryTemplate() {
  return [](Element* parent) { return Label(parent, "RecentNumber", "", "recent-number"); };
}

Template PrizeRowTemplate() {
  return [](Element* parent) {
    Element* row = Element::Create("PrizeRow", ElementKind::Container, parent);
    row->SetStyle("prize-row");
    Element::Create("Icon", ElementKind::Image, row)->SetStyle("prize-icon");
    Label(row, "Name", "", "prize-name");
    Label(row, "Amount", "", "prize-amount");
    return row;
  };
}

Template ScoreRowTemplate() {
  return [](Element* parent) {
    Element* row = Element::Create("ScoreRow", ElementKind::Container, parent);
    row->SetStyle("score-row");
    auto* entity = row->AddComponent<ScoreBoardEntity>();
    Label(row, "Rank", "", "score-rank");
    // The entity keeps pointers to these three labels only; Rank, Won and Marks are left to be
    // found through the row.
    entity->NameText = Label(row, "Name", "", "score-name");
    entity->Claims = Label(row, "Claims", "0Claims", "score-claims");
    entity->Money = Label(row, "Money", "0Coins", "score-money");
    // The results' words for the two above, and what befell the player (filled by the results).
    Label(row, "Won", "", "score-won");
    Label(row, "Marks", "", "score-marks")->SetActive(false);
    Button(row, "Details", "Details", "score-details")->AddOnClick([entity] { entity->DetailButtonClicked(); });
    return row;
  };
}

Template NextButtonTemplate() {
  return [](Element* parent) {
    Element* b = Button(parent, "NextButton", "Next", "host-control next");
    b->AddComponent<NextNumber>();
    return b;
  };
}

Template PauseButtonTemplate() {
  return [](Element* parent) {
    Element* b = Element::Create("PauseButton", ElementKind::Button, parent);
    b->SetStyle("host-control pause");
    // The caption is a child label, not the button's own text as on the Next button, so changing
    // it means reaching "Label".
    Label(b, "Label", "Pause", "host-control-label");
    b->AddComponent<Pause>();
    return b;
  };
}

void BuildBoard90(Element* parent) {
  // Counting starts at 1 because k is also the text shown; the last cell is "Number 90".
  for (int k = 1; k <= 90; ++k) Label(parent, "Number " + std::to_string(k), std::to_string(k), "cell");
}

}  // namespace quorlani::scenes
