/*
 * Stores a running match, or the room before it, as JSON under one settings key each, and uses it
 * to take the seat back after a reload. Each Capture reads the live state and hands it to Save;
 * each Load parses the text again and yields nothing when it is absent, malformed or out of range.
 * RejoinIfSaved prefers the match record to the room record and sets the mode flags in the run
 * data before it connects.
 */
#include "rules/MatchRecord.hpp"

#include <algorithm>
#include <set>

#include "platform/Json.hpp"
#include "prizes/CoinManager.hpp"
#include "profile/GameDataScriptable.hpp"
#include "protocol/RoomProtocol.hpp"
#include "rooms/RoomService.hpp"
#include "rules/GameplayUIcontroller.hpp"
#include "rules/Ticket.hpp"
#include "rules/TicketGenerator.hpp"
#include "rules/TicketOverview.hpp"

namespace quorlani {

// Marks and out must be as long as cells, since index i means the same ticket in all three.
// Claims, paid and charged are not checked.
bool MatchRecord::Fits() const {
  if (room.empty() || scene.empty() || cells.empty() || cells.size() > 3) return false;
  if (marks.size() != cells.size() || out.size() != cells.size()) return false;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].size() != 27) return false;
    // Blanks stay out of the set and repeats collapse in it, so its size counts distinct numbers:
    // 15 filled cells with 42 in two of them give 14, and the record is refused.
    std::set<std::int32_t> numbers;
    for (std::int32_t v : cells[i]) {
      if (v < 0 || v > 90) return false;
      if (v != 0) numbers.insert(v);
    }
    if (numbers.size() != 15) return false;
    // A mark of 0 fails as well, because blanks never entered the set; the same mark twice passes.
    for (std::int32_t m : marks[i])
      if (!numbers.count(m)) return false;
  }
  return true;
}

std::string MatchRecord::ToText() const {
  Json j = Json::object();
  j["room"] = room;
  j["scene"] = scene;
  j["party"] = party;
  j["hostCalled"] = hostCalled;
  j["charged"] = charged;
  j["cells"] = cells;
  j["marks"] = marks;
  j["out"] = out;
  j["claims"] = claims;
  j["paid"] = paid;
  j["claimText"] = claimText;
  return j.dump();
}

std::optional<MatchRecord> MatchRecord::FromText(const std::string& text) {
  auto j = ParseJson(text);
  if (!j || !j->is_object()) return std::nullopt;
  MatchRecord r;
  // A missing key takes the default given here, while a value of the wrong type throws. Missing
  // cells therefore parse but fail in Fits below; missing claims just read as 0.
  try {
    r.room = j->value("room", std::string());
    r.scene = j->value("scene", std::string());
    r.party = j->value("party", false);
    r.hostCalled = j->value("hostCalled", false);
    r.charged = j->value("charged", 0);
    r.cells = j->value("cells", std::vector<std::vector<std::int32_t>>{});
    r.marks = j->value("marks", std::vector<std::vector<std::int32_t>>{});
    r.out = j->value("out", std::vector<bool>{});
    r.claims = j->value("claims", 0);
    r.paid = j->value("paid", std::vector<std::int32_t>{});
    r.claimText = j->value("claimText", std::string());
  } catch (const std::exception&) {
    return std::nullopt;  // a record of the wrong shape is no record
  }
  if (!r.Fits()) return std::nullopt;
  return r;
}

std::optional<MatchRecord> MatchRecord::Load(SettingsStore& store) {
  if (!store.HasKey(kKey)) return std::nullopt;
  return FromText(store.GetString(kKey));
}

void MatchRecord::Clear(SettingsStore& store) {
  if (!store.HasKey(kKey)) return;
  store.DeleteKey(kKey);
  store.Save();
}

void MatchRecord::Save(SettingsStore& store) const {
  store.SetString(kKey, ToText());
  store.Save();
}

void MatchRecord::Capture(Device& device) {
  auto scope = device.Enter();
  RoomService& rs = RoomService::Of(device);
  auto* gui = GameplayUIcontroller::Instance();
  const Room* room = rs.CurrentRoom();
  if (!gui || !gui->m_TicketParent || !room) return;
  auto* board = gui->m_TicketParent->GetComponent<TicketOverview>();
  MatchRecord r;
  r.room = room->name();
  r.scene = device.scenes().activeScene();
  const GameDataScriptable& data = GameDataScriptable::RunAsset();
  r.party = data.m_isParty;
  r.hostCalled = data.m_isnumberGenerator;
  r.charged = board ? board->m_Charged : 0;
  // Paid kinds are stored as indexes in the order of kPrizeKinds, not in the order they were won.
  // With no board the list stays empty and the charge is 0.
  if (board)
    for (const auto& k : kPrizeKinds)
      if (board->IsPaid(k.kind)) r.paid.push_back(static_cast<std::int32_t>(prizeIndex(k.kind)));
  // One pass fills all three lists, which keeps them parallel as Fits demands.
  for (Ticket* t : gui->m_TicketParent->GetComponentsInChildren<Ticket>()) {
    r.cells.push_back(t->grid());
    r.marks.push_back(t->m_TicketNumbers);
    r.out.push_back(t->out());
  }
  if (auto* cm = CoinManager::Instance()) {
    r.claims = cm->m_Claims;
  }
  // A scene with no tickets yet does not fit, so nothing is written and an earlier record stays as
  // it was.
  if (r.Fits()) r.Save(device.settings());
}

bool MatchRecord::RejoinIfSaved(Device& device, RoomService& rs) {
  GameDataScriptable& data = GameDataScriptable::RunAsset();
  // A match record that is present but unreadable counts as none, and the room record is tried
  // next. One that loads but whose room is not expected ends the attempt at once.
  if (auto r = Load(device.settings())) {
    if (!rs.ExpectMatchIn(r->room)) return false;  // no token of this tab: not its match
    data.m_isParty = r->party;
    data.m_isnumberGenerator = r->hostCalled;
  } else if (auto room = RoomRecord::Load(device.settings())) {
    if (!rs.ExpectMatchIn(room->room)) return false;
    data.m_isParty = room->party;
    data.m_isnumberGenerator = room->hostCalled;
    // Puts the ticket count back into the local player's properties, where RoomRecord::Capture
    // reads it; 0 means none was chosen, so nothing is set.
    if (room->tickets > 0) rs.SetLocalProperty(std::string(protocol::kNumberOfTickets), room->tickets);
  } else {
    return false;
  }
  rs.SetAutomaticallySyncScene(true);
  if (!rs.IsConnected()) rs.Connect();
  return rs.ReconnectAndRejoin();
}

std::optional<RoomRecord> RoomRecord::Load(SettingsStore& store) {
  if (!store.HasKey(kKey)) return std::nullopt;
  auto j = ParseJson(store.GetString(kKey));
  if (!j || !j->is_object()) return std::nullopt;
  RoomRecord r;
  try {
    r.room = j->value("room", std::string());
    r.party = j->value("party", false);
    r.hostCalled = j->value("hostCalled", false);
    r.tickets = j->value("tickets", 0);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // A count of 0 is valid here, unlike in a match record, which needs at least one ticket.
  if (r.room.empty() || r.tickets < 0 || r.tickets > 3) return std::nullopt;
  return r;
}

void RoomRecord::Clear(SettingsStore& store) {
  if (!store.HasKey(kKey)) return;
  store.DeleteKey(kKey);
  store.Save();
}

void RoomRecord::Save(SettingsStore& store) const {
  Json j = Json::object();
  j["room"] = room;
  j["party"] = party;
  j["hostCalled"] = hostCalled;
  j["tickets"] = tickets;
  store.SetString(kKey, j.dump());
  store.Save();
}

void RoomRecord::Capture(Device& device) {
  auto scope = device.Enter();
  RoomService& rs = RoomService::Of(device);
  const Room* room = rs.CurrentRoom();
  if (!room) return;
  RoomRecord r;
  r.room = room->name();
  const GameDataScriptable& data = GameDataScriptable::RunAsset();
  r.party = data.m_isParty;
  r.hostCalled = data.m_isnumberGenerator;
  // With no count set yet this stores 0, which Load accepts and RejoinIfSaved skips.
  r.tickets = rs.LocalPlayer().properties().GetInt(protocol::kNumberOfTickets).value_or(0);
  r.Save(device.settings());
}

}  // namespace quorlani
