#pragma once
// The one base of the components that hear the room service. An instance hears the callbacks
// while it is enabled and its element shown; a component that names a shared object (ShareAs)
// also receives the remote calls of that object, by method name, until it is destroyed.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/Runtime.hpp"  // a component of the game needs the whole runtime
#include "rooms/RoomService.hpp"

namespace quorlani {

class ServiceCallbacks : public Behaviour {
 public:
  virtual void OnConnectedToMaster() {}
  virtual void OnDisconnected(DisconnectCause /*cause*/) {}
  virtual void OnJoinedLobby() {}
  virtual void OnLeftLobby() {}
  // The rooms of the lobby that changed since the last update.
  virtual void OnRoomListUpdate(const std::vector<RoomListEntry>& /*roomList*/) {}
  virtual void OnCreatedRoom() {}
  virtual void OnCreateRoomFailed(int /*returnCode*/, const std::string& /*message*/) {}
  virtual void OnJoinRoomFailed(int /*returnCode*/, const std::string& /*message*/) {}
  virtual void OnJoinRandomFailed(int /*returnCode*/, const std::string& /*message*/) {}
  // The room, its players and their properties are ready.
  virtual void OnJoinedRoom() {}
  virtual void OnLeftRoom() {}
  virtual void OnPlayerEnteredRoom(const Player& /*newPlayer*/) {}
  virtual void OnPlayerLeftRoom(const Player& /*otherPlayer*/) {}
  virtual void OnMasterClientSwitched(const Player& /*newMasterClient*/) {}
  // Only the keys of the update; a key without a value was removed.
  virtual void OnPlayerPropertiesUpdate(const Player& /*targetPlayer*/, const PropertyTable& /*changedProps*/) {}

  // The shared-object identity of this component ("" when it receives no remote calls).
  const std::string& sharedName() const { return shared_; }

 protected:
  // Receives the remote calls addressed to `object` (the same name on every device).
  void ShareAs(std::string object) { shared_ = std::move(object); }

  // Registers a remote-call method: a member function or a callable taking nothing, an int or a
  // string.   RemoteMethod("OneTicket", &TicketOverview::OneTicket);
  template <class C, class R, class... A>
  void RemoteMethod(std::string method, R (C::*member)(A...)) {
    C* self = static_cast<C*>(this);
    RemoteMethod(std::move(method), [self, member](A... a) { (self->*member)(a...); });
  }
  template <class F, std::enable_if_t<!std::is_member_function_pointer_v<F>, int> = 0>
  void RemoteMethod(std::string method, F f) {
    if constexpr (std::is_invocable_v<F>)
      methods_[std::move(method)] = std::function<void()>(std::move(f));
    else if constexpr (std::is_invocable_v<F, std::int32_t>)
      methods_[std::move(method)] = std::function<void(std::int32_t)>(std::move(f));
    else {
      static_assert(std::is_invocable_v<F, const std::string&>, "a remote method takes nothing, an int or a string");
      methods_[std::move(method)] = std::function<void(const std::string&)>(std::move(f));
    }
  }

  // Remote calls from this object to all players of the room, this device included (at once).
  bool CallAll(std::string_view method) { return service().Call(shared_, method, {}); }
  bool CallAll(std::string_view method, std::int32_t arg) { return service().Call(shared_, method, arg); }
  bool CallAll(std::string_view method, std::string arg) { return service().Call(shared_, method, std::move(arg)); }
  bool CallAll(std::string_view method, const char* arg) { return CallAll(method, std::string(arg)); }

  RoomService& service() const { return RoomService::Of(device()); }

 private:
  friend class RoomService;
  using Method = std::variant<std::function<void()>, std::function<void(std::int32_t)>,
                              std::function<void(const std::string&)>>;
  std::string shared_;
  std::map<std::string, Method, std::less<>> methods_;
};

}  // namespace quorlani
