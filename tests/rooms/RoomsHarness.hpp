/*
 * Runs room clients against an in-process room engine in virtual time and keeps what they hear as
 * plain text lines. A step first advances the engine and then gives the phones a frame, so a test
 * decides exactly how much time passes. Service callbacks go to a phone's log and remote calls to
 * its journal; tests wait on a condition, then read and empty these lists. The two transports at
 * the end take the place of the engine's own connection, to record outgoing frames or to feed in
 * prepared events.
 */
#pragma once
// Devices that talk to a room service, and components that write down what they hear.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "inprocess/InProcessService.hpp"
#include "platform/Runtime.hpp"
#include "platform/headless/Headless.hpp"
#include "protocol/RoomProtocol.hpp"
#include "rooms/RoomService.hpp"
#include "rooms/ServiceCallbacks.hpp"

namespace quorlani::roomstest {

inline std::string codeName(int code) { return std::string(wire::toString(static_cast<wire::ErrorCode>(code))); }

// The separator depends on whether anything has been written yet, not on the index: {"a", "b"}
// gives "a,b", while a leading empty part leaves no separator behind it. An empty list gives an
// empty string.
inline std::string joined(const std::vector<std::string>& parts, const char* sep = ",") {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : sep) + p;
  return out;
}

// Writes every callback of the service as one line; lives across scenes.
struct CallbackLog : ServiceCallbacks {
  std::vector<std::string> lines;
  void put(std::string line) { lines.push_back(std::move(line)); }
  // Compares whole lines, so a caller must spell out the suffixes too, as in
  // "OnPlayerPropertiesUpdate:2:IsPlayerReady". Lines stay until Take, so an event from an earlier
  // phase still counts unless the log was emptied first.
  bool Saw(const std::string& line) const {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }
  // Hands the lines over and leaves the log empty, so the next check starts from nothing.
  std::vector<std::string> Take() { return std::exchange(lines, {}); }

  void OnConnectedToMaster() override { put("OnConnectedToMaster"); }
  void OnDisconnected(DisconnectCause cause) override { put("OnDisconnected:" + std::string(toString(cause))); }
  void OnJoinedLobby() override { put("OnJoinedLobby"); }
  void OnLeftLobby() override { put("OnLeftLobby"); }
  // Flags are written only when they differ from a plain open, visible room. A closed room "a"
  // with 1 of 4 players becomes "a closed 1/4", and several rooms are parted by semicolons.
  void OnRoomListUpdate(const std::vector<RoomListEntry>& list) override {
    std::vector<std::string> rooms;
    for (const auto& r : list)
      rooms.push_back(r.name + (r.removedFromList ? " removed" : "") + (r.isOpen ? "" : " closed") +
                      (r.isVisible ? "" : " hidden") + " " + std::to_string(r.playerCount) + "/" +
                      std::to_string(r.maxPlayers));
    put("OnRoomListUpdate:" + joined(rooms, ";"));
  }
  void OnCreatedRoom() override { put("OnCreatedRoom"); }
  // The message text is dropped and the code is logged by name, so expectations do not depend on
  // wording.
  void OnCreateRoomFailed(int code, const std::string&) override { put("OnCreateRoomFailed:" + codeName(code)); }
  void OnJoinRoomFailed(int code, const std::string&) override { put("OnJoinRoomFailed:" + codeName(code)); }
  void OnJoinRandomFailed(int code, const std::string&) override { put("OnJoinRandomFailed:" + codeName(code)); }
  void OnJoinedRoom() override { put("OnJoinedRoom"); }
  void OnLeftRoom() override { put("OnLeftRoom"); }
  void OnPlayerEnteredRoom(const Player& p) override { put("OnPlayerEnteredRoom:" + std::to_string(p.number())); }
  void OnPlayerLeftRoom(const Player& p) override {
    put("OnPlayerLeftRoom:" + std::to_string(p.number()) + (p.inactive() ? " inactive" : ""));
  }
  void OnMasterClientSwitched(const Player& p) override { put("OnMasterClientSwitched:" + std::to_string(p.number())); }
  // Logs which keys changed but not their values; a test that needs a value reads it from the
  // player.
  void OnPlayerPropertiesUpdate(const Player& p, const PropertyTable& changed) override {
    put("OnPlayerPropertiesUpdate:" + std::to_string(p.number()) + ":" + joined(changed.keys()));
  }
};

// A shared object that answers every remote call the game addresses to it by writing
// "tag:Method(arg) from N" into its device's journal.
struct SharedProbe : ServiceCallbacks {
  std::string tag;
  // Borrowed from the phone. Record writes through it without a check, so it must be set and must
  // outlive the calls this object receives.
  std::vector<std::string>* journal = nullptr;
  // Optional reaction that runs after the call has been written to the journal.
  std::function<void(const std::string& method)> then;

  SharedProbe(std::string object, std::string t, std::vector<std::string>* j) : tag(std::move(t)), journal(j) {
    // Must come before the loop, which compares the policy table with sharedName().
    ShareAs(std::move(object));
    // Handlers are taken from the protocol's own table, so a call added there for this object is
    // journalled without a change here, as long as its argument type has a case below.
    for (const auto& call : protocol::kCallPolicies) {
      if (!protocol::addressedTo(call, sharedName())) continue;
      // An own copy of the name, which the handlers capture by value because they run long after
      // this loop has ended.
      std::string m(call.method);
      switch (call.arg) {
        case protocol::ArgType::None: RemoteMethod(m, [this, m] { Record(m, ""); }); break;
        case protocol::ArgType::Integer:
          RemoteMethod(m, [this, m](std::int32_t v) { Record(m, std::to_string(v)); });
          break;
        case protocol::ArgType::String: RemoteMethod(m, [this, m](const std::string& s) { Record(m, s); }); break;
      }
    }
  }
  RoomService& rs() { return service(); }
  void Record(const std::string& method, const std::string& arg) {
    // Without a known sender the line ends in "from ?". A call with 33 from player 1 reads
    // "game:RpcRandomTicketNumberGenerator(33) from 1"; one without an argument has empty
    // brackets.
    const Player* s = service().callSender();
    journal->push_back(tag + ":" + method + "(" + arg + ") from " + (s ? std::to_string(s->number()) : "?"));
    // Kept last because the reaction may load another scene, as the menu's NetworkManager does.
    if (then) then(method);
  }
};

// One phone: a headless device with a room client, a callback log kept across scenes, and two
// scenes whose shared objects write into the phone's journal.
struct Phone {
  std::unique_ptr<headless::HeadlessDevice> h;
  RoomService* service = nullptr;
  CallbackLog* log = nullptr;
  std::vector<std::string> journal;  // remote calls received, by every scene's objects

  Device& device() { return h->device(); }
  RoomService& rs() { return *service; }

  Phone(const std::string& name, std::unique_ptr<MultiplayerTransport> transport, std::string address = {}) {
    headless::Options o;
    o.name = name;
    h = std::make_unique<headless::HeadlessDevice>(o);
    Device& d = device();
    // Held until the constructor returns, so installing the service, creating the log and loading
    // the first scene all happen inside this device's scope.
    auto scope = d.Enter();
    service = &RoomService::Install(d, std::move(transport), std::move(address));
    service->SetPlayerName(name);
    service->SetGameVersion(std::string(protocol::kGameVersion));
    // Lets a test call LoadLevel on the host alone and wait for the other phones to reach the same
    // scene.
    service->SetAutomaticallySyncScene(true);
    // Placed under the persistent root rather than in a scene, so a scene load does not take the
    // log and its lines away.
    log = Element::Create("ServiceLog", ElementKind::Container, &d.persistentRoot())->AddComponent<CallbackLog>();
    // The scene builders run again on later loads, after this constructor is gone, so they capture
    // the journal's address by value. The phone must therefore stay where it was built.
    auto* journalPtr = &journal;
    d.scenes().Register("MainMenu", [journalPtr](Device&) {
      Element* root = Element::Create("Menu");
      auto* nm = root->AddChild("NetworkManager")->AddComponent<SharedProbe>("NetworkManager", "menu", journalPtr);
      // Stands in for the game's reaction to the start call: the menu journals it and then moves
      // this phone to "Game".
      nm->then = [nm](const std::string& method) {
        if (method == protocol::kLoadGameScene) nm->rs().LoadLevel("Game");
      };
      root->AddChild("TicketOverview")->AddComponent<SharedProbe>("TicketOverview", "menu", journalPtr);
    });
    // TicketOverview is shared in both scenes under the same name, so the tag "game" or "menu"
    // shows which scene's object took a call.
    d.scenes().Register("Game", [journalPtr](Device& dev) {
      Element* root = Element::Create("Match");
      root->AddChild("TicketOverview")->AddComponent<SharedProbe>("TicketOverview", "game", journalPtr);
      root->AddChild("RandomNumber")->AddComponent<SharedProbe>("RandomNumber", "game", journalPtr);
      RoomService::Of(dev).RegisterTemplate("NextButton", [](Element* parent) {
        return Element::Create("NextButton", ElementKind::Button, parent);
      });
    });
    // Comes after both registrations, since the load needs the "MainMenu" builder.
    d.scenes().LoadScene("MainMenu");
  }

  // Names of the open scene's top elements.
  std::vector<std::string> sceneTop() {
    std::vector<std::string> out;
    // A destroyed element can still be among the children, so those are left out.
    for (Element* e : device().sceneRoot().children())
      if (!e->destroyed()) out.push_back(e->name());
    return out;
  }
  std::vector<std::string> TakeJournal() { return std::exchange(journal, {}); }
};

// Several phones and one room engine on one virtual clock.
class Table {
 public:
  explicit Table(server::Settings settings = {}) : service_(std::move(settings)) {}

  Phone& Add(const std::string& name, std::function<std::unique_ptr<MultiplayerTransport>(
                                           std::unique_ptr<MultiplayerTransport>)> wrap = {}) {
    // The optional wrap receives the engine's transport and returns the one the phone will use,
    // either around it or instead of it.
    auto t = service_.NewTransport();
    if (wrap) t = wrap(std::move(t));
    phones_.push_back(std::make_unique<Phone>(name, std::move(t)));
    // Gives the new phone its first frame alone; the engine's clock and the other phones do not
    // move.
    phones_.back()->h->Frame(kStep);
    return *phones_.back();
  }

  // One frame of every phone, in the order they were added, after the engine's clock.
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      // The engine goes first so that the phones' frames see it at the new time.
      service_.Advance(kStep);
      for (auto& p : phones_) p->h->Frame(kStep);
    }
  }
  // Long enough for any answer of the engine to reach every phone.
  void Settle() { Step(3); }
  // Virtual time, so the limit is frames, not a wall-clock wait.
  bool StepUntil(const std::function<bool()>& done, double seconds = 10) {
    // The condition is tested before a step, so one that already holds costs no frame, and once
    // more after the last step. Ten seconds at 1/30 is about 300 steps.
    for (int i = 0; i < static_cast<int>(seconds / kStep); ++i) {
      if (done()) return true;
      Step();
    }
    return done();
  }
  void ConnectAll() {
    // Connections are started together and then awaited together, so they proceed in the same
    // frames.
    for (auto& p : phones_) p->rs().Connect();
    StepUntil([&] {
      for (auto& p : phones_)
        if (!p->rs().IsConnectedAndReady()) return false;
      return true;
    });
  }
  inprocess::InProcessService& service() { return service_; }
  Phone& operator[](std::size_t i) { return *phones_[i]; }

  static constexpr double kStep = 1.0 / 30;

 private:
  // Declared before the phones so that it is destroyed after them, while their transports may
  // still refer to it.
  inprocess::InProcessService service_;
  std::vector<std::unique_ptr<Phone>> phones_;
};

// Keeps every frame a device sends, for tests of what leaves the device.
class RecordingTransport final : public MultiplayerTransport {
 public:
  // Owns the inner transport but borrows the list, which must outlive it.
  RecordingTransport(std::unique_ptr<MultiplayerTransport> inner, std::vector<std::string>* sent)
      : inner_(std::move(inner)), sent_(sent) {}
  void Open(const std::string& address) override { inner_->Open(address); }
  void Send(std::string text) override {
    // Copied before the next line moves the text away.
    sent_->push_back(text);
    inner_->Send(std::move(text));
  }
  void Close() override { inner_->Close(); }
  void Poll(std::vector<TransportEvent>& out) override { inner_->Poll(out); }

 private:
  std::unique_ptr<MultiplayerTransport> inner_;
  std::vector<std::string>* sent_;
};

// A service that says what the test scripts, for frames no real service sends.
class ScriptedTransport final : public MultiplayerTransport {
 public:
  explicit ScriptedTransport(std::vector<TransportEvent>* script) : script_(script) {}
  void Open(const std::string&) override { opened = true; }
  void Send(std::string) override {}
  void Close() override { opened = false; }
  void Poll(std::vector<TransportEvent>& out) override {
    // Before Open and after Close the script is left untouched, so events prepared early wait for
    // the connection.
    if (!opened) return;
    for (auto& e : *script_) out.push_back(std::move(e));
    // The events above were moved from, so clearing delivers them once and lets the test refill
    // the same list.
    script_->clear();
  }
  bool opened = false;

 private:
  std::vector<TransportEvent>* script_;
};

}  // namespace quorlani::roomstest
