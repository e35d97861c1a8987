/*
 * Sends the player's emoji to the room and shows arriving ones in a bubble over the sender's seat.
 * A button press goes through SendIndex and Send into a remote call; React handles it on arrival,
 * records it and, when the sender is this player, starts the pace for the next one. Update does
 * the rest by polling: it matches the seats to the player list, hides bubbles whose time is up and
 * keeps the buttons disabled while CanSend says no.
 */
#include "rules/Reactions.hpp"

#include <algorithm>

#include "protocol/RoomProtocol.hpp"

namespace quorlani {

namespace {
bool Known(std::string_view emoji) {
  return std::find(protocol::kReactionEmoji.begin(), protocol::kReactionEmoji.end(), emoji) !=
         protocol::kReactionEmoji.end();
}
}  // namespace

Reactions::Reactions() {
  ShareAs(std::string(protocol::kReactions));
  RemoteMethod(std::string(protocol::kReact), &Reactions::React);
}

void Reactions::Awake() {
  Instance = this;
  for (std::size_t i = 0; i < m_Buttons.size(); ++i)
    m_Buttons[i]->AddOnClick([this, i] { SendIndex(static_cast<int>(i)); });
}

void Reactions::OnDestroy() {
  if (Instance() == this) Instance = nullptr;
}

double Reactions::Now() const { return device().time().unscaledTime(); }

// While a call is unanswered the wait runs from sentAt_: sent at 10 s with no echo, the next may
// go at 15 s. An echo at 10.3 s ends that wait and sets nextAt_ to 12.3 s instead.
bool Reactions::CanSend() const {
  if (!service().InRoom()) return false;
  const double now = Now();
  if (awaitingEcho_) return now - sentAt_ >= kEchoWaitSeconds;
  return now >= nextAt_;
}

bool Reactions::Send(std::string_view emoji) {
  if (!Known(emoji) || !CanSend()) return false;
  // A call that could not go out leaves the pace state untouched, so the player may try again at
  // once.
  if (!CallAll(protocol::kReact, std::string(emoji))) return false;
  awaitingEcho_ = true;
  sentAt_ = Now();
  return true;
}

bool Reactions::SendIndex(int index) {
  if (index < 0 || index >= static_cast<int>(protocol::kReactionEmoji.size())) return false;
  return Send(protocol::kReactionEmoji[static_cast<std::size_t>(index)]);
}

void Reactions::React(const std::string& emoji) {
  const Player* sender = service().callSender();
  if (!sender || !Known(emoji)) return;
  if (sender->isLocal()) {
    // The service took it now: the next one may follow after the pace.
    awaitingEcho_ = false;
    nextAt_ = Now() + kPaceSeconds;
  }
  // Recorded before the m_Shown test, so a phone that hides reactions still keeps the list.
  m_Received.push_back({sender->number(), emoji});
  if (!m_Shown) return;
  SyncSeats();
  Element* seat = Seat(sender->number());
  Element* bubble = seat ? seat->FindChild("Bubble") : nullptr;
  if (!bubble) return;
  bubble->SetText(emoji);
  bubble->SetActive(true);
  // A newer reaction from the same player overwrites the time, so the bubble gets its full span
  // again.
  hideAt_[sender->number()] = Now() + kShownSeconds;
}

std::string Reactions::BubbleOf(int number) const {
  Element* seat = Seat(number);
  Element* bubble = seat ? seat->FindChild("Bubble") : nullptr;
  return bubble && bubble->activeSelf() ? bubble->text() : std::string();
}

Element* Reactions::Seat(int number) const {
  return m_Seats ? m_Seats->FindChild("Seat " + std::to_string(number)) : nullptr;
}

// One seat per active player of the room, by number, rebuilt only when the table changes.
void Reactions::SyncSeats() {
  if (!m_Seats) return;
  std::string key;
  std::vector<const Player*> seated;
  for (const Player* p : service().PlayerList())
    if (!p->inactive()) {
      seated.push_back(p);
      key += std::to_string(p->number()) + ":" + p->name() + ";";
    }
  // Two players give a key such as "1:Ana;2:Ben;". A join, a leave or a rename changes it; an
  // equal key ends the work here.
  if (key == seatsKey_) return;
  seatsKey_ = key;
  const std::vector<Element*> kids = m_Seats->children();  // a copy: destroying changes the list
  for (Element* old : kids)
    if (old->name().rfind("Seat ", 0) == 0) {
      // A seat whose player is still present is kept, and with it a bubble that is showing now.
      bool stays = false;
      for (const Player* p : seated) stays = stays || old->name() == "Seat " + std::to_string(p->number());
      if (!stays) Element::Destroy(old);
    }
  for (const Player* p : seated) {
    Element* seat = Seat(p->number());
    if (!seat) {
      seat = Element::Create("Seat " + std::to_string(p->number()), ElementKind::Container, m_Seats);
      seat->SetStyle("seat");
      Element* bubble = Element::Create("Bubble", ElementKind::Label, seat);
      bubble->SetStyle("reaction-bubble");
      bubble->SetActive(false);
      Element::Create("Name", ElementKind::Label, seat)->SetStyle("seat-name");
    }
    if (Element* name = seat->FindChild("Name"); name && name->text() != p->name()) name->SetText(p->name());
  }
}

void Reactions::Update() {
  SyncSeats();
  const double now = Now();
  for (auto it = hideAt_.begin(); it != hideAt_.end();) {
    if (now < it->second) {
      ++it;
      continue;
    }
    if (Element* seat = Seat(it->first))
      if (Element* bubble = seat->FindChild("Bubble")) bubble->SetActive(false);
    // The entry goes even when the seat no longer exists; erase returns the next iterator, so this
    // branch must not advance it again.
    it = hideAt_.erase(it);
  }
  const bool ready = CanSend();
  for (Element* b : m_Buttons)
    if (b->interactable() != ready) b->SetInteractable(ready);
}

}  // namespace quorlani
