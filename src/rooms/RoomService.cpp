/*
 * Keeps this device's picture of the room service, meaning connection, room, players and
 * properties, and turns messages from the service into component callbacks. Each frame Pump polls
 * the transport, queues the decoded events and delivers them in order; a scene load sets holding_,
 * which stops delivery until the scene has changed. Requests go out once the transport has opened,
 * and a create, join or rejoin has to be answered before another is accepted. During a match, the
 * recorded sequence numbers and the count of own calls without an echo decide, at a rejoin,
 * whether the match goes on or is rebuilt from the service's log.
 */
#include "rooms/RoomService.hpp"

#include <algorithm>

#include "platform/Device.hpp"
#include "protocol/RoomProtocol.hpp"
#include "rooms/ServiceCallbacks.hpp"

namespace quorlani {

using wire::ErrorCode;

// ---- PropertyTable

const PropertyValue* PropertyTable::Find(std::string_view key) const {
  auto it = map_.find(key);
  // A stored monostate stands for a removed property, so it reads the same as an absent key.
  if (it == map_.end() || std::holds_alternative<std::monostate>(it->second)) return nullptr;
  return &it->second;
}

std::optional<bool> PropertyTable::GetBool(std::string_view key) const {
  const auto* v = Find(key);
  // A value of another type gives nullopt; nothing is converted.
  if (const bool* b = v ? std::get_if<bool>(v) : nullptr) return *b;
  return std::nullopt;
}

std::optional<std::int32_t> PropertyTable::GetInt(std::string_view key) const {
  const auto* v = Find(key);
  if (const auto* i = v ? std::get_if<std::int32_t>(v) : nullptr) return *i;
  return std::nullopt;
}

std::optional<std::string> PropertyTable::GetString(std::string_view key) const {
  const auto* v = Find(key);
  if (const auto* s = v ? std::get_if<std::string>(v) : nullptr) return *s;
  return std::nullopt;
}

void PropertyTable::Remove(std::string_view key) {
  auto it = map_.find(key);
  if (it != map_.end()) map_.erase(it);
}

// A monostate in the update deletes the key here. For example {a: 1, b: 2} merged with {b:
// monostate, c: 3} leaves {a: 1, c: 3}.
void PropertyTable::Merge(const PropertyTable& update) {
  for (const auto& [key, value] : update) {
    if (std::holds_alternative<std::monostate>(value)) Remove(key);
    else map_[key] = value;
  }
}

std::vector<std::string> PropertyTable::keys() const {
  std::vector<std::string> out;
  out.reserve(map_.size());
  for (const auto& [key, value] : map_) out.push_back(key);
  return out;
}

PropertyTable PropertyTable::FromWire(const wire::Properties& props) {
  PropertyTable t;
  // Monostate entries are kept, so a later Merge of this table can still carry out the removals.
  for (const auto& [key, value] : props) t.map_[key] = value;
  return t;
}

wire::Properties PropertyTable::ToWire() const {
  return wire::Properties(map_.begin(), map_.end());  // already in ascending key order
}

// ---- Room

const Player* Room::player(int number) const {
  auto it = members_.find(number);
  return it == members_.end() ? nullptr : it->second;
}

std::vector<const Player*> Room::players() const {
  std::vector<const Player*> out;
  out.reserve(members_.size());
  for (const auto& [number, p] : members_) out.push_back(p);
  return out;
}

std::string_view toString(DisconnectCause cause) {
  switch (cause) {
    case DisconnectCause::None: return "None";
    case DisconnectCause::ClientDisconnect: return "ClientDisconnect";
    case DisconnectCause::ConnectFailed: return "ConnectFailed";
    case DisconnectCause::ConnectionLost: return "ConnectionLost";
    case DisconnectCause::ClosedByService: return "ClosedByService";
    case DisconnectCause::NoTransport: return "NoTransport";
  }
  return "None";
}

// ---- construction

RoomService::RoomService(Device& device, std::unique_ptr<MultiplayerTransport> transport, std::string address)
    : device_(device), transport_(std::move(transport)), alive_(std::make_shared<bool>(true)),
      address_(std::move(address)) {
  local_.local_ = true;
  // The device may keep the frame hook longer than this object lives; the weak flag makes the hook
  // do nothing then, instead of using a dead this.
  std::weak_ptr<bool> alive = alive_;
  device_.AddBeforeUpdate([alive, this] {
    if (!alive.expired()) Pump();
  });
}

RoomService::~RoomService() {
  alive_.reset();
  if (transport_) transport_->Close();
}

RoomService& RoomService::Install(Device& device, std::unique_ptr<MultiplayerTransport> transport,
                                  std::string address) {
  auto fresh = std::make_unique<RoomService>(device, std::move(transport), std::move(address));
  // What components set on a client made before this one (settings, local entries, templates)
  // carries over; its connection does not.
  if (RoomService* old = device.Get<RoomService>()) {
    fresh->SetPlayerName(old->playerName_);
    fresh->gameVersion_ = old->gameVersion_;
    fresh->syncScene_ = old->syncScene_;
    if (fresh->address_.empty()) fresh->address_ = old->address_;
    fresh->local_.props_ = old->local_.props_;
    fresh->templates_ = old->templates_;
    // Keys published to the old room belong to that room, so they are taken out and the device's
    // own entries remain.
    if (old->room_) {
      for (const auto& key : old->roomKeys_) fresh->local_.props_.Remove(key);
    }
  }
  return device.Provide(std::move(fresh));
}

// Creates a service without a transport on first use, so callers get an object in either case;
// Connect on such a service ends in a NoTransport disconnect.
RoomService& RoomService::Of(Device& device) {
  if (auto* s = device.Get<RoomService>()) return *s;
  return Install(device, nullptr);
}

RoomService& RoomService::Current() { return Of(Device::Current()); }

void RoomService::Warn(std::string line) { device_.log().Write(LogLevel::Warning, std::move(line)); }

// True means the message was handed to the transport, not that it arrived. Before the transport
// has opened the message is refused, and it is not kept for later.
bool RoomService::Send(const wire::ClientMessage& message) {
  if (!transport_ || !opened_) return false;
  transport_->Send(wire::encode(message));
  return true;
}

// ---- callbacks

template <class F>
void RoomService::Notify(F&& f) {
  auto scope = device_.Enter();
  // By index: components created by a callback hear the later ones; ended ones are nulled.
  const auto& list = device_.behaviours();
  // The size is read once, so components added during the loop are not visited in this round; the
  // second test in the loop covers a list that became shorter.
  const std::size_t n = list.size();
  for (std::size_t i = 0; i < n && i < list.size(); ++i) {
    Behaviour* b = list[i];
    if (!b || !b->isActiveAndEnabled()) continue;
    if (auto* cb = dynamic_cast<ServiceCallbacks*>(b)) f(*cb);
  }
}

// Unlike Notify, this does not ask whether the component is active, so a disabled shared object
// can still receive calls. If two components share a name, the first in the device's list is
// taken.
ServiceCallbacks* RoomService::FindShared(std::string_view object) const {
  if (object.empty()) return nullptr;
  for (Behaviour* b : device_.behaviours()) {
    if (!b || !b->element() || b->element()->destroyed()) continue;
    if (auto* cb = dynamic_cast<ServiceCallbacks*>(b); cb && cb->sharedName() == object) return cb;
  }
  return nullptr;
}

// ---- connection

bool RoomService::IsConnectedAndIdle() const {
  // A create, join or rejoin still waiting for its answer counts as busy, and so does a leave the
  // service has not confirmed.
  return connected_ && !inLobby_ && !room_ && pending_ == Pending::None && !leaving_;
}

// Common start of Connect and ReconnectAndRejoin. The rest follows from events: OnOpened sends the
// hello, with the token if useToken_ is set, and OnWelcome sends the rejoin if rejoinAfterWelcome_
// is set.
bool RoomService::StartConnect(bool rejoin) {
  if (connecting_ || connected_) {
    Warn("Already connected or connecting to the room service");
    return false;
  }
  cause_ = DisconnectCause::None;
  causeMessage_.clear();
  lastError_.reset();
  rejoinAfterWelcome_ = rejoin;
  useToken_ = rejoin;
  if (!transport_) {
    cause_ = DisconnectCause::NoTransport;
    causeMessage_ = "this device has no connection to a room service";
    // Queued rather than announced here, so listeners hear of it from Pump and not in the middle
    // of the caller's own Connect.
    queue_.push_back(Item{Item::Kind::Disconnected, {}, {}, false, {}, cause_, {}});
    return false;
  }
  connecting_ = true;
  opened_ = false;
  transport_->Open(address_);
  return true;
}

bool RoomService::Connect() { return StartConnect(false); }

// Works from three states: connected sends the rejoin at once, connecting leaves it to OnWelcome,
// and disconnected opens a connection first. True means the attempt is under way; its outcome
// comes later through OnJoinedRoom, OnJoinRoomFailed or OnDisconnected.
bool RoomService::ReconnectAndRejoin() {
  if (token_.empty()) {
    Warn("Cannot rejoin: this device was never in a room of the service");
    return false;
  }
  if (room_) return false;
  if (connected_) {
    if (pending_ != Pending::None) return false;
    pending_ = Pending::Rejoin;
    return Send(wire::Rejoin{});
  }
  if (connecting_) {
    // Connect() in the same breath: the hello is not out yet, so it can still carry the token.
    if (!opened_) useToken_ = true;
    rejoinAfterWelcome_ = true;
    return true;
  }
  return StartConnect(true);
}

void RoomService::Disconnect() {
  if (!connecting_ && !connected_) return;
  if (transport_) transport_->Close();
  // What had not been delivered belongs to the connection that is gone.
  queue_.clear();
  // This lowers both connection flags, so a Closed event the transport still reports is dropped by
  // OnClosed and does not announce the disconnect a second time.
  ResetConnection();
  cause_ = DisconnectCause::ClientDisconnect;
  causeMessage_.clear();
  queue_.push_back(Item{Item::Kind::Disconnected, {}, {}, false, {}, cause_, {}});
}

// Leaves token_, lastRoom_ and the match record untouched, because OnJoined compares them with the
// room's state after a rejoin.
void RoomService::ResetConnection() {
  connecting_ = connected_ = opened_ = false;
  inLobby_ = false;
  rejoinAfterWelcome_ = false;
  holding_ = false;
  if (room_) LeaveRoomLocally();  // the spawned objects stay known: a rejoin finds them in place
  pending_ = Pending::None;
  leaving_ = false;
}

bool RoomService::NeedConnected(std::string_view what) {
  if (connected_) return true;
  Warn(std::string(what) + " needs a connection to the room service");
  return false;
}

// ---- lobby and rooms

bool RoomService::JoinLobby() {
  if (!NeedConnected("Joining the lobby")) return false;
  if (room_) {
    Warn("Joining the lobby: leave the room first");
    return false;
  }
  // inLobby_ changes when the service's answer is handled, not here.
  return Send(wire::JoinLobby{});
}

bool RoomService::LeaveLobby() {
  if (!NeedConnected("Leaving the lobby")) return false;
  return Send(wire::LeaveLobby{});
}

bool RoomService::JoinRandomRoom(std::optional<std::string> pool) {
  if (!NeedConnected("Joining a random room")) return false;
  if (room_ || pending_ != Pending::None) {
    Warn("Joining a random room: already in a room or joining one");
    return false;
  }
  // Blocks further create and join requests until OnJoined, the matching refusal in OnError or the
  // end of the connection clears it.
  pending_ = Pending::Random;
  return Send(wire::JoinRandom{std::move(pool)});
}

bool RoomService::CreateRoom(std::string name, RoomOptions options) {
  if (!NeedConnected("Creating a room")) return false;
  if (room_ || pending_ != Pending::None) {
    Warn("Creating a room: already in a room or joining one");
    return false;
  }
  pending_ = Pending::Create;
  return Send(wire::CreateRoom{std::move(name), options.maxPlayers, options.isOpen, options.isVisible,
                               std::move(options.pool)});
}

bool RoomService::JoinRoom(std::string name) {
  if (!NeedConnected("Joining a room")) return false;
  if (room_ || pending_ != Pending::None) {
    Warn("Joining a room: already in a room or joining one");
    return false;
  }
  pending_ = Pending::Join;
  return Send(wire::JoinRoom{std::move(name)});
}

// The room stays in place until the service confirms with LeftRoom. Meanwhile leaving_ blocks a
// second leave and makes OnCall and OnSceneLoad ignore the room; a refused leave resets it in
// OnError.
bool RoomService::LeaveRoom(bool becomeInactive) {
  if (!room_ || leaving_) return false;
  leaving_ = true;
  return Send(wire::LeaveRoom{becomeInactive});
}

void RoomService::SetRoomFlags(std::optional<bool> open, std::optional<bool> visible) {
  if (!room_) return Warn("Changing the room: not in a room");
  if (!IsMasterClient()) return Warn("Changing the room: only the room's host does");
  if (!open && !visible) return;
  // Applied here at once so the host sees its own change; a later RoomFlags message overwrites
  // both values with the service's. A flag passed as nullopt stays as it is.
  if (open) room_->open_ = *open;
  if (visible) room_->visible_ = *visible;
  Send(wire::SetRoom{open, visible});
}

std::vector<const Player*> RoomService::PlayerList() const {
  return room_ ? room_->players() : std::vector<const Player*>{};
}

Player* RoomService::FindPlayer(int number) {
  // The local number is 0 after a room is left, so without the first test a lookup of 0 would
  // return the local player.
  if (number != 0 && number == local_.number_) return &local_;
  auto it = others_.find(number);
  return it == others_.end() ? nullptr : it->second.get();
}

// The players' host flags are copies derived from room_->host_, so this has to run after a change
// of host, of members or of the local number.
void RoomService::RefreshHostFlags() {
  const int host = room_ ? room_->host_ : 0;
  local_.host_ = room_ && host == local_.number_;
  for (auto& [number, p] : others_) p->host_ = number == host;
}

// ---- properties

namespace {
// A monostate fits each of these types because it asks for the property's removal.
bool valueFits(const PropertyValue& v, protocol::ValueType type) {
  switch (type) {
    case protocol::ValueType::Bool: return std::holds_alternative<bool>(v) || std::holds_alternative<std::monostate>(v);
    case protocol::ValueType::Integer:
      return std::holds_alternative<std::int32_t>(v) || std::holds_alternative<std::monostate>(v);
    case protocol::ValueType::String:
      return std::holds_alternative<std::string>(v) || std::holds_alternative<std::monostate>(v);
  }
  return false;
}
}  // namespace

// Entries are judged one by one: an unknown key or a wrong type is skipped with a warning and the
// others still apply. Accepted values take effect on this device at once; the published ones are
// then sent together, provided there is a room.
void RoomService::SetPlayerProperties(const PropertyTable& props) {
  PropertyTable publish;
  for (const auto& [key, value] : props) {
    const auto* policy = protocol::findProperty(key);
    if (!policy) {
      Warn("Player property \"" + key + "\" is not a property of the game: not set");
      continue;
    }
    if (!valueFits(value, policy->type)) {
      Warn("Player property \"" + key + "\" has the wrong type: not set");
      continue;
    }
    // Merge rather than Set, so a monostate value removes the key instead of being stored.
    local_.props_.Merge(PropertyTable{{key, value}});
    if (!policy->published) continue;  // a local-only entry stays on this device
    publish.Set(key, value);
  }
  if (publish.empty()) return;
  if (!room_) {
    Warn("Player properties set outside a room stay on this device");
    return;
  }
  for (const auto& [key, value] : publish) {
    // Counts the echoes still to come for this key. OnPropertiesUpdated uses the count to hold off
    // older values of our own while a newer one is on its way.
    ++pendingOwn_[key];
    roomKeys_.insert(key);
  }
  Send(wire::SetProperties{publish.ToWire()});
}

// Skips the policy check and sends nothing, whatever the key.
void RoomService::SetLocalProperty(std::string key, PropertyValue value) {
  if (std::holds_alternative<std::monostate>(value)) local_.props_.Remove(key);
  else local_.props_.Set(std::move(key), std::move(value));
}

void RoomService::ReplaceLocalProperties(PropertyTable table) { local_.props_ = std::move(table); }

// ---- scenes and spawning

void RoomService::LoadLevel(const std::string& scene) {
  // The host's load is passed on to the room; a call by another member changes the scene on its
  // own device alone.
  if (room_ && IsMasterClient()) Send(wire::LoadScene{scene});
  device_.scenes().LoadScene(scene);
  if (room_) {
    // Delivery waits until the scene has changed, so that calls meant for the match do not run
    // against the objects of the scene being left.
    holding_ = true;
    matchScene_ = scene;
    StartMatchRecord();
    matchReturn_ = MatchReturn::None;
  }
}

// Empties what the rejoin logic relies on. It has to run when a match scene is entered or rebuilt:
// numbers left over would make Replay skip calls, and a leftover count would force a needless
// rebuild.
void RoomService::StartMatchRecord() {
  matchSeqs_.clear();
  ownUnechoed_ = 0;
}

void RoomService::SetTokenKeeper(std::unique_ptr<TokenKeeper> keeper) {
  tokenKeeper_ = std::move(keeper);
  // A token already received in a welcome takes precedence over the stored one.
  if (tokenKeeper_ && token_.empty()) token_ = tokenKeeper_->Load();
}

// Prepares a device that no longer holds its match to take it back from the log. If the next join
// is a rejoin of this room with a match scene and a log, OnJoined chooses Restored where it would
// otherwise answer Unfit. Without a token there is no seat to return to, so it refuses.
bool RoomService::ExpectMatchIn(std::string room) {
  if (token_.empty() || room.empty()) return false;
  expectedMatchRoom_ = room;
  lastRoom_ = std::move(room);
  return true;
}

void RoomService::NoteSeq(std::uint64_t seq) {
  // Zero is not a place in the log, so it is not recorded; outside a match there is no log to
  // compare with.
  if (!matchScene_.empty() && seq != 0) matchSeqs_.insert(seq);
}

// Runs the log entries this device has not seen. With 4 and 5 recorded and a log of 4, 5, 6, just
// 6 runs. skipOwn is true when a match goes on, as plain own calls already ran when they were
// sent, and false when it is rebuilt from nothing.
void RoomService::Replay(const std::vector<wire::CallEvent>& calls, bool skipOwn) {
  const bool outer = std::exchange(replaying_, true);
  for (const auto& c : calls) {
    if (!room_) break;  // a handler left the room
    if (matchSeqs_.count(c.seq)) continue;
    NoteSeq(c.seq);
    // Ran here when it was sent; an ordered one runs only at its echo, which this is.
    if (skipOwn && c.sender == local_.number_ && !IsOrdered(c.method)) continue;
    RunLocal(FindShared(c.object), c.object, c.method, c.arg, FindPlayer(c.sender));
  }
  replaying_ = outer;
}

void RoomService::RegisterTemplate(std::string name, Template templ) { templates_[std::move(name)] = std::move(templ); }

Element* RoomService::InstantiateTemplate(const std::string& name) {
  auto it = templates_.find(name);
  if (it == templates_.end()) {
    Warn("No template named \"" + name + "\" to spawn");
    return nullptr;
  }
  auto scope = device_.Enter();
  Template templ = it->second;  // the template may register others while it runs
  return Instantiate(templ, nullptr);
}

// The element appears here at once, before the service has given it an id. ownSpawns_ remembers
// the template and the element until the Spawned message or a refusal settles the request.
Element* RoomService::Spawn(const std::string& templateName) {
  if (!room_) {
    Warn("Spawning \"" + templateName + "\": not in a room");
    return nullptr;
  }
  if (!HasTemplate(templateName)) {
    Warn("No template named \"" + templateName + "\" to spawn");
    return nullptr;
  }
  Send(wire::Spawn{templateName});
  Element* e = InstantiateTemplate(templateName);
  // Recorded with id 0 even if the template made nothing, so the service's answer still finds its
  // entry and does not trigger another attempt.
  ownSpawns_.emplace_back(templateName, e ? e->id() : 0);
  return e;
}

// An own object is tied to the element Spawn already made, and a known id with a living element
// needs nothing; otherwise the template is instantiated. Two own spawns of one template are
// matched in the order they were sent.
void RoomService::OnSpawned(const wire::SpawnedObject& object) {
  if (object.owner == local_.number_ && object.owner != 0) {
    auto it = std::find_if(ownSpawns_.begin(), ownSpawns_.end(),
                           [&](const auto& s) { return s.first == object.templateName; });
    if (it != ownSpawns_.end()) {
      objects_[object.id] = it->second;
      ownSpawns_.erase(it);
      return;
    }
  }
  if (auto known = objects_.find(object.id); known != objects_.end()) {
    Element* e = device_.FindById(known->second);
    if (e && !e->destroyed()) return;
  }
  Element* e = InstantiateTemplate(object.templateName);
  objects_[object.id] = e ? e->id() : 0;
}

// Ids whose element is still alive are skipped, so a rejoin in the same scene makes no duplicates,
// while elements destroyed by a scene change are made again.
void RoomService::SpawnExisting(const std::vector<wire::SpawnedObject>& objects) {
  for (const auto& o : objects) {
    if (auto known = objects_.find(o.id); known != objects_.end()) {
      Element* e = device_.FindById(known->second);
      if (e && !e->destroyed()) continue;
    }
    Element* e = InstantiateTemplate(o.templateName);
    objects_[o.id] = e ? e->id() : 0;
  }
}

// ---- remote calls

namespace {
bool argFits(const wire::CallArg& arg, protocol::ArgType type) {
  switch (type) {
    // Here a monostate means no argument, so unlike in valueFits it does not pass for the other
    // types.
    case protocol::ArgType::None: return std::holds_alternative<std::monostate>(arg);
    case protocol::ArgType::Integer: return std::holds_alternative<std::int32_t>(arg);
    case protocol::ArgType::String: return std::holds_alternative<std::string>(arg);
  }
  return false;
}
}  // namespace

// Checks the call against the game's table, sends it, and then one of three things happens: a
// plain call runs here at once, an ordered one waits for its echo in OnCall, and one held for a
// later host does not run here on sending.
bool RoomService::Call(std::string_view object, std::string_view method, wire::CallArg arg) {
  const std::string what = "Remote call " + std::string(object) + "." + std::string(method);
  if (!room_) {
    Warn(what + ": not in a room");
    return false;
  }
  const auto* policy = protocol::findCall(method);
  if (!policy || !protocol::addressedTo(*policy, object)) {
    Warn(what + ": not a call of the game");
    return false;
  }
  if (!argFits(arg, policy->arg)) {
    Warn(what + ": wrong argument");
    return false;
  }
  if (policy->hostOnly && !IsMasterClient()) {
    Warn(what + ": only the room's host sends it");
    return false;
  }
  // The service writes the sender's own name into these; the local copy reads the same.
  if (policy->senderNamed) arg = local_.name_;
  const bool sent = Send(wire::Call{std::string(object), std::string(method), arg});
  // Kept by the service for a later host: no echo, and this device holds it already.
  if (policy->heldForHost) return sent;
  // Only what the match log keeps counts: the log rebuilds a match that missed one of those.
  if (sent && !matchScene_.empty() && !policy->transient) ++ownUnechoed_;
  if (policy->ordered) return sent;  // runs here when its echo comes back
  RunLocal(FindShared(object), object, method, arg, &local_);
  return true;
}

// Finds the method the target registered under this name and calls it if its stored signature
// takes the argument's type. An absent object, an unknown method or an argument that does not fit
// gives a warning and no call.
void RoomService::RunLocal(ServiceCallbacks* target, std::string_view object, std::string_view method,
                           const wire::CallArg& arg, const Player* sender) {
  if (!target) {
    Warn("No shared object \"" + std::string(object) + "\" on this device for " + std::string(method));
    return;
  }
  auto it = target->methods_.find(method);
  if (it == target->methods_.end()) {
    Warn("Shared object \"" + std::string(object) + "\" has no method " + std::string(method));
    return;
  }
  auto scope = device_.Enter();
  // The former sender is put back at the end, because a handler may itself make a call that runs
  // inside this one.
  const Player* outer = std::exchange(callSender_, sender);
  const auto& m = it->second;
  if (const auto* f0 = std::get_if<std::function<void()>>(&m); f0 && std::holds_alternative<std::monostate>(arg))
    (*f0)();
  else if (const auto* fi = std::get_if<std::function<void(std::int32_t)>>(&m);
           fi && std::holds_alternative<std::int32_t>(arg))
    (*fi)(std::get<std::int32_t>(arg));
  else if (const auto* fs = std::get_if<std::function<void(const std::string&)>>(&m);
           fs && std::holds_alternative<std::string>(arg))
    (*fs)(std::get<std::string>(arg));
  else
    Warn("Remote call " + std::string(object) + "." + std::string(method) + ": the argument does not fit the method");
  callSender_ = outer;
}

bool RoomService::IsOrdered(std::string_view method) {
  const auto* policy = protocol::findCall(method);
  return policy && policy->ordered;
}

void RoomService::OnCall(const wire::CallEvent& m) {
  // A device on its way out hears no more of the room: a start sent before the service saw the
  // leave must not pull the player into the match.
  if (!room_ || leaving_) return;
  // Own echoes are recorded too: OnJoined and Replay use these numbers to tell which part of the
  // log this device already has.
  NoteSeq(m.seq);
  // A call the service held for this device as the room's new host (seq 0): it never ran here as
  // such, even when this device sent it as an earlier host.
  const auto* policy = protocol::findCall(m.method);
  if (m.sender == local_.number_ && !(policy && policy->heldForHost)) {
    // The count restarts at zero with each match, so the echo of a call sent before that must not
    // push it below zero.
    if (ownUnechoed_ > 0 && !(policy && policy->transient)) --ownUnechoed_;
    // Ran at once when it was sent, unless it waits for its place in the room's order.
    if (!IsOrdered(m.method)) return;
  }
  // Null if the sender is no longer among the members; the call still runs.
  const Player* sender = FindPlayer(m.sender);
  RunLocal(FindShared(m.object), m.object, m.method, m.arg, sender);
}

void RoomService::RequestCounts() { Send(wire::GetCounts{}); }

// The result says just that the request went out; a refusal shows later as a higher botsRefused_.
bool RoomService::AddBots(int count) {
  if (!IsMasterClient() || count < 1) return false;
  return Send(wire::AddBots{count});
}

std::string Player::shownName() const { return protocol::shownName(name_, bot_); }

// While a remote call runs, its sender is tried first, so if two members bear the same name the
// sender's form is used. A name that nobody in the room bears comes back unchanged.
std::string RoomService::ShownNameOf(const std::string& name) const {
  if (callSender_ && callSender_->name() == name) return callSender_->shownName();
  for (const Player* p : PlayerList())
    if (p->name() == name) return p->shownName();
  return name;
}

// ---- the frame hook

void RoomService::Pump() {
  if (transport_) {
    polled_.clear();
    transport_->Poll(polled_);
    if (!polled_.empty()) heardAt_ = device_.time().unscaledTime();
    // Collecting goes on while delivery is held, so events wait in queue_ in the order they
    // arrived.
    for (auto& e : polled_) Enqueue(std::move(e));
  }
  WatchLine();
  if (holding_) {
    // The load requested for the room takes effect at the start of a frame, before this hook.
    if (!device_.scenes().pendingScene().empty()) return;
    holding_ = false;
  }
  // A delivered item can start a scene load, so holding_ is tested before each one and the rest
  // stay queued for a later frame.
  while (!queue_.empty() && !holding_) {
    // Moved out and popped before delivery, because a handler may add to queue_ or clear it while
    // the item is still in use.
    Item item = std::move(queue_.front());
    queue_.pop_front();
    Deliver(item);
  }
}

// Detects a connection that has gone silent without closing, but just while the match scene is
// active. Elsewhere both clocks are moved up to now, so a match starts with the full allowance.
void RoomService::WatchLine() {
  const double now = device_.time().unscaledTime();
  const auto& scenes = device_.scenes();
  const bool inMatch =
      lineWatch_ && connected_ && room_ && !matchScene_.empty() && scenes.activeScene() == matchScene_;
  if (!inMatch) {
    heardAt_ = pingedAt_ = now;
    return;
  }
  if (now - heardAt_ >= kMatchSilence) {
    Warn("No word from the room service for " + std::to_string(static_cast<int>(kMatchSilence)) +
         " s: the connection is taken as lost");
    if (transport_) transport_->Close();
    // Queued as an ordinary Closed event so the loss takes the same path as one reported by the
    // transport; OnClosed ignores whichever comes second.
    queue_.push_back(Item{Item::Kind::Closed, {}, "no answer from the room service", true, {}, {}, {}});
    // Restarts the clock, so the loss is not queued again on the next frame if this item is still
    // waiting.
    heardAt_ = now;
    return;
  }
  if (now - pingedAt_ >= kMatchPing) {
    pingedAt_ = now;
    // The answer needs no handler of its own, since any event polled from the transport refreshes
    // heardAt_.
    Send(wire::Ping{});
  }
}

void RoomService::Enqueue(TransportEvent event) {
  switch (event.kind) {
    case TransportEvent::Kind::Opened:
      queue_.push_back(Item{Item::Kind::Opened, {}, {}, false, {}, {}, {}});
      break;
    case TransportEvent::Kind::Closed:
      queue_.push_back(Item{Item::Kind::Closed, {}, std::move(event.text), event.failed, {}, {}, {}});
      break;
    case TransportEvent::Kind::Frame: {
      auto decoded = wire::decodeServer(event.text);
      // A frame that cannot be decoded is logged and dropped whole; the connection stays up.
      if (!decoded) {
        device_.log().Write(LogLevel::Error, "Dropped a frame from the room service: " +
                                                 std::string(wire::toString(decoded.error().code)) + ": " +
                                                 decoded.error().message);
        break;
      }
      // One frame can carry several messages. Each becomes its own item, so a scene load among
      // them holds back those that follow.
      for (auto& m : decoded.value()) queue_.push_back(Item{Item::Kind::Message, std::move(m), {}, false, {}, {}, {}});
      break;
    }
  }
}

void RoomService::Deliver(Item& item) {
  switch (item.kind) {
    case Item::Kind::Opened: return OnOpened();
    case Item::Kind::Closed: return OnClosed(std::move(item.text), item.failed);
    case Item::Kind::Message: return Handle(item.message);
    case Item::Kind::SpawnExisting: return SpawnExisting(item.objects);
    case Item::Kind::Replay: return Replay(item.calls, false);
    case Item::Kind::Disconnected: {
      const DisconnectCause cause = item.cause;
      return Notify([&](ServiceCallbacks& c) { c.OnDisconnected(cause); });
    }
  }
}

void RoomService::OnOpened() {
  // An opening that belongs to an attempt already given up gets no hello.
  if (!connecting_) return;
  // Has to come before the hello, because Send refuses messages until it is set.
  opened_ = true;
  Send(wire::Hello{wire::kProtocolVersion, playerName_, gameVersion_, useToken_ ? token_ : std::string()});
}

// Shared by a confirmed leave and a lost connection. It keeps objects_ and the match record, which
// a rejoin after a lost connection still needs.
void RoomService::LeaveRoomLocally() {
  // Published keys belong to the room; the local-only entries stay with the device.
  for (const auto& key : roomKeys_) local_.props_.Remove(key);
  roomKeys_.clear();
  pendingOwn_.clear();
  // The room holds plain pointers to the players owned by others_, so it goes before they do.
  room_.reset();
  others_.clear();
  local_.number_ = 0;
  local_.host_ = false;
  local_.inactive_ = false;
  leaving_ = false;
  pending_ = Pending::None;
  ownSpawns_.clear();
}

// Reached through a queued Closed event or straight from a refused hello. Whichever comes first
// does the work; a later one finds both flags down and returns.
void RoomService::OnClosed(std::string text, bool failed) {
  if (!connecting_ && !connected_) return;
  // Both values are read before ResetConnection clears the flags, since the choice of cause
  // depends on them.
  const bool wasUp = connected_;
  const bool reached = opened_;
  ResetConnection();
  // An error announced by the service comes first. Next is ConnectFailed, if the transport did not
  // open or failed before the welcome; anything else is ConnectionLost. So a transport that opened
  // and then closed normally without a welcome counts as ConnectionLost.
  if (lastError_) {
    cause_ = DisconnectCause::ClosedByService;
    causeMessage_ = std::string(wire::toString(lastError_->code)) + ": " + lastError_->message;
  } else if (!reached || (!wasUp && failed)) {
    cause_ = DisconnectCause::ConnectFailed;
    causeMessage_ = text;
  } else {
    cause_ = DisconnectCause::ConnectionLost;
    causeMessage_ = text;
  }
  lastError_.reset();
  // A callback may start a new connection, which resets cause_; the copy gives all listeners the
  // same value.
  const DisconnectCause cause = cause_;
  Notify([&](ServiceCallbacks& c) { c.OnDisconnected(cause); });
}

// ---- events

void RoomService::Handle(const wire::ServerMessage& message) {
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        // The branch is chosen at compile time by message type. A type without a branch would
        // compile and be ignored, so a new server message needs one added here.
        if constexpr (std::is_same_v<T, wire::Welcome>) OnWelcome(m);
        else if constexpr (std::is_same_v<T, wire::Error>) OnError(m);
        else if constexpr (std::is_same_v<T, wire::JoinedLobby>) {
          inLobby_ = true;
          Notify([](ServiceCallbacks& c) { c.OnJoinedLobby(); });
        } else if constexpr (std::is_same_v<T, wire::LeftLobby>) {
          inLobby_ = false;
          Notify([](ServiceCallbacks& c) { c.OnLeftLobby(); });
        } else if constexpr (std::is_same_v<T, wire::RoomList>) {
          std::vector<RoomListEntry> list;
          list.reserve(m.rooms.size());
          for (const auto& r : m.rooms) list.push_back({r.name, r.open, r.visible, r.removed, r.players, r.maxPlayers});
          Notify([&](ServiceCallbacks& c) { c.OnRoomListUpdate(list); });
        } else if constexpr (std::is_same_v<T, wire::RoomCreated>) {
          Notify([](ServiceCallbacks& c) { c.OnCreatedRoom(); });
        } else if constexpr (std::is_same_v<T, wire::Joined>) OnJoined(m);
        else if constexpr (std::is_same_v<T, wire::LeftRoom>) {
          if (!room_) return;
          LeaveRoomLocally();
          // A confirmed leave ends the match for this device, so the objects and the record that
          // outlive a lost connection are dropped here.
          objects_.clear();
          matchScene_.clear();
          matchSeqs_.clear();
          Notify([](ServiceCallbacks& c) { c.OnLeftRoom(); });
        } else if constexpr (std::is_same_v<T, wire::PlayerEntered>) OnPlayerEntered(m);
        else if constexpr (std::is_same_v<T, wire::PlayerLeft>) OnPlayerLeft(m);
        else if constexpr (std::is_same_v<T, wire::HostSwitched>) OnHostSwitched(m);
        else if constexpr (std::is_same_v<T, wire::RoomFlags>) {
          if (!room_) return;
          room_->open_ = m.open;
          room_->visible_ = m.visible;
        } else if constexpr (std::is_same_v<T, wire::PropertiesUpdated>) OnPropertiesUpdated(m);
        else if constexpr (std::is_same_v<T, wire::CallEvent>) OnCall(m);
        else if constexpr (std::is_same_v<T, wire::SceneLoad>) OnSceneLoad(m);
        else if constexpr (std::is_same_v<T, wire::Spawned>) {
          if (room_) OnSpawned(m.object);
        } else if constexpr (std::is_same_v<T, wire::Counts>) counts_ = m;
        else if constexpr (std::is_same_v<T, wire::Pong>) {
        }
      },
      message);
}

// Completes the connection: the seat's token is stored for later rejoins, components are told, and
// a rejoin asked for earlier is sent last.
void RoomService::OnWelcome(const wire::Welcome& m) {
  if (!connecting_) return;
  connecting_ = false;
  connected_ = true;
  if (!m.name.empty()) {
    // The name the service returns replaces the one asked for; an empty one leaves the present
    // name in place.
    playerName_ = m.name;
    local_.name_ = m.name;
  }
  token_ = m.token;
  tokenSeat_ = m.seat;
  if (tokenKeeper_) tokenKeeper_->Store(token_);
  counts_ = m.counts;
  botsOffered_ = m.bots;
  useToken_ = false;
  Notify([](ServiceCallbacks& c) { c.OnConnectedToMaster(); });
  // The state is tested again after the callbacks, since one of them may have disconnected or
  // begun another join; no rejoin is sent then.
  if (rejoinAfterWelcome_ && connected_) {
    rejoinAfterWelcome_ = false;
    if (!room_ && pending_ == Pending::None) {
      pending_ = Pending::Rejoin;
      Send(wire::Rejoin{});
    }
  }
}

// m.op names the request that was refused. Refused joins release pending_ and reach components as
// failure callbacks, a refused hello ends the attempt, and the others undo what the request had
// noted and leave a warning.
void RoomService::OnError(const wire::Error& m) {
  const int code = static_cast<int>(m.code);
  const std::string& op = m.op;
  // Releases the matching kind alone, so a late refusal does not free a different request still
  // waiting. It runs before the callback, so a handler can try again at once.
  auto failJoin = [&](Pending kind) {
    if (pending_ == kind) pending_ = Pending::None;
  };
  if (op == "createRoom") {
    failJoin(Pending::Create);
    Notify([&](ServiceCallbacks& c) { c.OnCreateRoomFailed(code, m.message); });
  } else if (op == "joinRoom") {
    failJoin(Pending::Join);
    Notify([&](ServiceCallbacks& c) { c.OnJoinRoomFailed(code, m.message); });
  } else if (op == "rejoin") {
    failJoin(Pending::Rejoin);
    Notify([&](ServiceCallbacks& c) { c.OnJoinRoomFailed(code, m.message); });
  } else if (op == "joinRandom") {
    failJoin(Pending::Random);
    Notify([&](ServiceCallbacks& c) { c.OnJoinRandomFailed(code, m.message); });
  } else if (op == "hello") {
    // The service will not take this player: end the attempt rather than wait for its timeout.
    Warn("The room service refused the connection: " + std::string(wire::toString(m.code)) + ": " + m.message);
    // Set before OnClosed, which turns it into the ClosedByService cause and its message.
    lastError_ = m;
    if (transport_) transport_->Close();
    OnClosed(m.message, true);
  } else {
    if (op == "setProps") pendingOwn_.clear();  // the refused values never echo
    // The oldest unanswered spawn is taken as the refused one. Left in the list, it would be
    // matched with the next spawn of the same template.
    if (op == "spawn" && !ownSpawns_.empty()) ownSpawns_.pop_front();
    if (op == "leaveRoom") leaving_ = false;
    if (op == "addBots") ++botsRefused_;
    // What the service says before it closes the connection.
    switch (m.code) {
      case ErrorCode::TooManyErrors:
      case ErrorCode::Replaced:
      case ErrorCode::HelloTimeout:
      case ErrorCode::ServerFull:
      // Remembered for the close that follows, so OnClosed reports the service's own reason rather
      // than a lost connection.
      case ErrorCode::UnsupportedProtocol: lastError_ = m; break;
      default: break;
    }
    Warn("Room service: " + std::string(wire::toString(m.code)) + ": " + m.message + (op.empty() ? "" : " (" + op + ")"));
  }
}

// The common end of create, join, random join and rejoin. It first decides what becomes of a
// match, then rebuilds the room and player tables, runs the missed calls of a resumed match and
// tells the components. What needs the room's scene is queued last.
void RoomService::OnJoined(const wire::Joined& m) {
  pending_ = Pending::None;
  leaving_ = false;
  const bool sameRoom = m.room.name == lastRoom_;
  // Object ids belong to one room; kept for another, they could make a new object look already
  // present.
  if (!sameRoom) objects_.clear();
  lastRoom_ = m.room.name;

  // Back in a held seat of a room whose match is under way: carry on with this device's match
  // when the service's log is of it, and never deal into a match begun while away.
  const auto& sceneNow = device_.scenes();
  // True when this device still has the room's current match: same room, same recorded scene, and
  // that scene active or about to be.
  const bool holdsMatch = sameRoom && !matchScene_.empty() && m.room.scene == matchScene_ &&
                          (sceneNow.activeScene() == matchScene_ || sceneNow.pendingScene() == matchScene_);
  bool loadScene = true;
  bool reloadScene = false;
  matchReturn_ = MatchReturn::None;
  // Taken and cleared in one step, so the expectation holds for this join alone.
  const std::string expected = std::exchange(expectedMatchRoom_, std::string());
  rejoined_ = m.rejoined;
  if (m.rejoined && !m.room.scene.empty()) {
    // The log is of this device's match if nothing was recorded yet or if its first call was seen
    // here. With 7 and 8 recorded, a log starting at 7 lets the match go on from 9, while one
    // starting at 20 is of another match and gives Unfit.
    if (holdsMatch && !m.replay.empty() && (matchSeqs_.empty() || matchSeqs_.count(m.replay.front().seq))) {
      matchReturn_ = MatchReturn::Resumed;
      if (ownUnechoed_ > 0) {
        // Some of what this device did never left it: build the match again from the log.
        Warn(std::to_string(ownUnechoed_) + " own calls never reached the room: the match is rebuilt from its log");
        matchReturn_ = MatchReturn::Restored;
        reloadScene = true;
      }
    } else if (holdsMatch) {
      // With an empty log the match goes on just if this device recorded nothing either. Calls
      // recorded here that the log does not know, or a log with an unseen start, mean the two do
      // not belong together.
      matchReturn_ = m.replay.empty() && matchSeqs_.empty() ? MatchReturn::Resumed : MatchReturn::Unfit;
    } else if (!m.replay.empty() && expected == m.room.name) {
      matchReturn_ = MatchReturn::Restored;
    } else {
      // There is no match here to continue and none was announced through ExpectMatchIn, so the
      // player is back in the room but its match scene is not loaded.
      matchReturn_ = m.replay.empty() ? MatchReturn::NotDealtIn : MatchReturn::Unfit;
      loadScene = false;
    }
  } else if (!holdsMatch) {
    // A fresh join, or a room without a match scene, gives nothing to continue, so the old record
    // must not be mistaken for this room's.
    matchScene_.clear();
    matchSeqs_.clear();
  }

  Room room;
  room.name_ = m.room.name;
  room.maxPlayers_ = m.room.maxPlayers;
  room.open_ = m.room.open;
  room.visible_ = m.room.visible;
  room.pool_ = m.room.pool;
  room.host_ = m.room.host;
  room_ = std::move(room);
  others_.clear();
  roomKeys_.clear();
  pendingOwn_.clear();
  local_.number_ = m.you;
  local_.inactive_ = false;
  for (const auto& p : m.players) {
    if (p.number == m.you) {
      if (!p.name.empty()) local_.name_ = p.name;
      local_.bot_ = p.bot;
      // The room's copy of this player's published keys joins the local-only entries.
      auto props = PropertyTable::FromWire(p.props);
      for (const auto& [key, value] : props) roomKeys_.insert(key);
      local_.props_.Merge(props);
      room_->members_[p.number] = &local_;
      continue;
    }
    auto other = std::make_unique<Player>();
    other->number_ = p.number;
    other->name_ = p.name;
    other->inactive_ = p.inactive;
    other->bot_ = p.bot;
    other->props_ = PropertyTable::FromWire(p.props);
    // The plain pointer is taken before ownership moves to others_; the player itself stays at the
    // same address.
    room_->members_[p.number] = other.get();
    others_[p.number] = std::move(other);
  }
  // Makes sure PlayerList includes the local player even if the service's list left it out.
  if (!room_->members_.count(m.you)) room_->members_[m.you] = &local_;
  RefreshHostFlags();
  counts_ = m.counts;

  // What was missed runs before anyone hears of the return, so they find the match rebuilt.
  if (matchReturn_ == MatchReturn::Resumed) Replay(m.replay, true);

  Notify([](ServiceCallbacks& c) { c.OnJoinedRoom(); });
  if (!room_) return;  // a callback left at once

  // Objects spawned before this device came, made next: in the room's scene when that loads first.
  if (!m.objects.empty()) queue_.push_front(Item{Item::Kind::SpawnExisting, {}, {}, false, m.objects, {}, {}});
  const auto& scenes = device_.scenes();
  const std::string& scene = m.room.scene;
  if (matchReturn_ == MatchReturn::Restored) {
    // The whole log, own calls included (this page never ran them), once the scene is built.
    queue_.push_front(Item{Item::Kind::Replay, {}, {}, false, {}, {}, m.replay});
  }
  // A scene already active or on its way is not loaded again, except when the match has to be
  // rebuilt: then the reload discards the partial state before the log runs.
  if (loadScene && syncScene_ && !scene.empty() &&
      (reloadScene || (scene != scenes.activeScene() && scene != scenes.pendingScene()))) {
    matchScene_ = scene;
    // Clears the recorded numbers, which would otherwise make Replay pass over those parts of the
    // log.
    StartMatchRecord();
    device_.scenes().LoadScene(scene);
    holding_ = true;
  }
}

void RoomService::OnPlayerEntered(const wire::PlayerEntered& m) {
  if (!room_ || m.player.number == local_.number_) return;
  // The entry of a known number is reused, so a player returning to a held seat keeps its address
  // and pointers to it stay valid.
  auto& slot = others_[m.player.number];
  if (!slot) slot = std::make_unique<Player>();
  Player& p = *slot;
  p.number_ = m.player.number;
  p.name_ = m.player.name;
  p.inactive_ = false;
  p.bot_ = m.player.bot;
  p.props_ = PropertyTable::FromWire(m.player.props);
  room_->members_[p.number_] = &p;
  RefreshHostFlags();
  Notify([&](ServiceCallbacks& c) { c.OnPlayerEnteredRoom(p); });
  // Tested again because a callback may have left the room.
  if (room_) RequestCounts();
}

// A held seat keeps its player in the tables, marked inactive; otherwise the player is removed.
// Both cases reach OnPlayerLeftRoom, where inactive() tells them apart.
void RoomService::OnPlayerLeft(const wire::PlayerLeft& m) {
  if (!room_ || m.number == local_.number_) return;
  auto it = others_.find(m.number);
  if (it == others_.end()) return;
  std::unique_ptr<Player> gone;
  if (m.inactive) {
    it->second->inactive_ = true;
  } else {
    // Kept alive through the callbacks, which receive it.
    gone = std::move(it->second);
    gone->inactive_ = false;  // gone for good, no longer held
    others_.erase(it);
    room_->members_.erase(m.number);
  }
  const Player& p = gone ? *gone : *others_.at(m.number);
  Notify([&](ServiceCallbacks& c) { c.OnPlayerLeftRoom(p); });
  if (room_) RequestCounts();
}

void RoomService::OnHostSwitched(const wire::HostSwitched& m) {
  if (!room_) return;
  room_->host_ = m.host;
  RefreshHostFlags();
  // The host flags are refreshed before this, so callbacks find them up to date. A number that
  // matches no known player changes the room's host without a callback.
  if (const Player* host = FindPlayer(m.host)) Notify([&](ServiceCallbacks& c) { c.OnMasterClientSwitched(*host); });
}

void RoomService::OnPropertiesUpdated(const wire::PropertiesUpdated& m) {
  if (!room_) return;
  Player* p = FindPlayer(m.number);
  if (!p) return;
  auto changed = PropertyTable::FromWire(m.props);
  if (p == &local_) {
    // A newer value of our own is already in place until its own echo comes back.
    PropertyTable apply;
    for (const auto& [key, value] : changed) {
      auto it = pendingOwn_.find(key);
      if (it != pendingOwn_.end()) {
        // If ready is set to true and then false before any echo, the count is 2. The echo of true
        // lowers it to 1 and is skipped; the echo of false brings it to 0 and is applied. Without
        // the count, the first echo would briefly bring back the older value.
        if (--it->second > 0) continue;
        pendingOwn_.erase(it);
      }
      apply.Set(key, value);
      // Noted as the room's key, so that LeaveRoomLocally takes it out again.
      roomKeys_.insert(key);
    }
    local_.props_.Merge(apply);
  } else {
    p->props_.Merge(changed);
  }
  // The changed table holds all that the service sent, including own values skipped above, so a
  // listener that wants the current value reads it from the player.
  Notify([&](ServiceCallbacks& c) { c.OnPlayerPropertiesUpdate(*p, changed); });
}

void RoomService::OnSceneLoad(const wire::SceneLoad& m) {
  if (!room_ || leaving_) return;  // as for the calls
  if (!syncScene_) {
    device_.log().Write(LogLevel::Info, "The room's host loaded scene " + m.scene + "; scene sync is off here");
    return;
  }
  // A device whose own handler already loads it (the start call of the menus) loads it once.
  const auto& scenes = device_.scenes();
  // Recorded before the early return below, because the match starts here even when the scene is
  // already loading.
  matchScene_ = m.scene;
  StartMatchRecord();
  matchReturn_ = MatchReturn::None;
  // The active scene counts just when nothing is pending: with another scene on its way, the
  // active one is about to be left and has to be requested again.
  if (m.scene == scenes.pendingScene() || (scenes.pendingScene().empty() && m.scene == scenes.activeScene())) return;
  device_.scenes().LoadScene(m.scene);
  holding_ = true;
}

}  // namespace quorlani
